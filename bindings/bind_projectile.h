// The projectile family: projectile templates and projectiles in flight.
// Objects do not read through to their template; the template's flight
// constants that a projectile keeps are its own names.
#pragma once

#include "bindings/bind_map_object.h"
#include "game/projectile_object.h"

struct ProjectileFamily {
    using Base = MapObjectFamily;
    using Template = GProjectileObjectTemplate;
    using Object = GProjectileObject;
    static constexpr const char* TemplateTypeName = "ProjectileObjectTemplate";
    static constexpr const char* ObjectTypeName = "ProjectileObject";
    static constexpr const char* Kind = "Projectile";
    static Object* FindObject(uint32_t id)
    {
        GMapObjectBase* o = LuaFindMapObject(id);
        return o ? o->AsProjectile() : nullptr;
    }
    static Template* FindTemplate(uint32_t serial)
    {
        GMapObjectBaseTemplate* t = GMapObjectBaseTemplate::FindBySerial(serial);
        return t && t->IsProjectile() ? static_cast<GProjectileObjectTemplate*>(t) : nullptr;
    }
    // No read-through: an object's unknown name goes straight to its custom properties.
    static Template* TemplateOf(Object*) { return nullptr; }
    static const CLuaObjectRef* CustomPropertiesOf(Object* object) { return &object->CustomProperties; }
};

void LuaSetUp_Projectile(LuaState* L);
