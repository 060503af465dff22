// The names every map object and object template share, the static-model
// family built on them, and the generic template constructor of every
// map-object family.
#pragma once

#include "bindings/arg_helpers.h"
#include "script/bind_family.h"
#include "game/map_object_base.h"
#include "game/template_registry.h"
#include "game/unit_object.h"

#include <memory>
#include <string>

// The shared tables: no handle types of its own; every map-object family copies them.
struct MapObjectFamily {
    using Base = LuaNoBaseFamily;
    using Template = GMapObjectBaseTemplate;
    using Object = GMapObjectBase;
    static constexpr const char* TemplateTypeName = "MapObjectBaseTemplate";
    static constexpr const char* ObjectTypeName = "MapObjectBase";
    static constexpr const char* Kind = "MapObject";
    static Object* FindObject(uint32_t id) { return LuaFindMapObject(id); }
    static Template* FindTemplate(uint32_t serial) { return GMapObjectBaseTemplate::FindBySerial(serial); }
    static Template* TemplateOf(Object* object) { return object->Template; }
    static const CLuaObjectRef* CustomPropertiesOf(Object* object) { return &object->CustomProperties; }
};

struct StaticModelFamily {
    using Base = MapObjectFamily;
    using Template = GUnitObjectTemplate;
    using Object = GUnitObject;
    static constexpr const char* TemplateTypeName = "SMObjectTemplate";
    static constexpr const char* ObjectTypeName = "SMObject";
    static constexpr const char* Kind = "SMObject";
    static Object* FindObject(uint32_t id) { return dynamic_cast<GUnitObject*>(LuaFindMapObject(id)); }
    static Template* FindTemplate(uint32_t serial)
    {
        return dynamic_cast<GUnitObjectTemplate*>(GMapObjectBaseTemplate::FindBySerial(serial));
    }
    static Template* TemplateOf(Object* object) { return object->UnitTemplate(); }
    static const CLuaObjectRef* CustomPropertiesOf(Object* object) { return &object->CustomProperties; }
};

// A template's sounds are keyed by the decimal text of the script's key: a
// number truncated, anything else 0.
std::string LuaSfxKey(const LuaValue& key);
// The effect a "SoundEffect" handle names (template serial, key), or null.
GSoundEffect* LuaSoundEffectOf(LuaState* L, const LuaValue& v);

// The receiver of a method common to all map objects: a live object of any
// of the nine map-object types, else the self-parameter error naming "MapObjectBase".
GMapObjectBase* LuaCheckSelfMapObject(LuaState* L);
template <>
struct LuaSelf<GMapObjectBase> {
    static GMapObjectBase* Get(LuaState* L) { return LuaCheckSelfMapObject(L); }
};

// Registers a template made by a script constructor: its source file is the
// calling chunk; pushes its handle.
int LuaRegisterNewTemplate(LuaState* L, std::shared_ptr<GMapObjectBaseTemplate> t);

// New<X>ObjectTemplate(name) for the template class of family F.
template <LuaObjectFamily F>
int LuaNewObjectTemplate(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string name = a.CString();
    LuaCheckTemplateNameFree(L, name);
    return LuaRegisterNewTemplate(L, std::make_shared<typename F::Template>(name));
}

// The circle searches of objects and maps around (x, y): the radius is the
// argument at the cursor, the player the next one, the filters every one after.
int LuaSearchCircleAt(LuaState* L, LuaArgs& a, GAIMap* map, float x, float y, bool sorted);

// Returns a stack object's pop function and the stack (at index stack), as
// the searches do, so that a generic for loop pops the entries.
int LuaReturnPopAndStack(LuaState* L, int stack);

void LuaSetUp_MapObjectBase(LuaState* L);
void LuaSetUp_StaticModeled(LuaState* L);
