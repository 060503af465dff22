/*
 * Makes marker templates and markers available to scripts by filling the member tables that
 * LuaSetUpFamily hands to a callback. A script handle carries an ID or serial, which the family's
 * lookups turn back into an object, giving null when it belongs to another kind. Meshes, textures
 * and animations pass through push and assign helpers, and the collision radius, width and length
 * go through template methods. The remaining numbers and the collision flag are bound straight to
 * fields.
 */
#include "bindings/bind_marker.h"

#include "script/bind_kinds.h"
#include "bindings/bind_particle.h"
#include "bindings/resource_setters.h"
#include "script/handle_names.h"
#include "script/point_args.h"

GMarkerObject* MarkerFamily::FindObject(uint32_t id)
{
    GMapObjectBase* o = LuaFindMapObject(id);
    return o ? o->AsMarker() : nullptr;
}

GMarkerObjectTemplate* MarkerFamily::FindTemplate(uint32_t serial)
{
    // dynamic_cast passes null through, so a failed lookup and a template of another class both
    // come back as null.
    return dynamic_cast<GMarkerObjectTemplate*>(GMapObjectBaseTemplate::FindBySerial(serial));
}

int LuaPushMesh(LuaState* L, GMesh* mesh) { return LuaPushResource(L, lua_type::Mesh, mesh); }
int LuaPushAnimation(LuaState* L, GAnimation* animation) { return LuaPushResource(L, lua_type::Animation, animation); }

namespace {

using T = GMarkerObjectTemplate;
using O = GMarkerObject;

// A write-only shape setter: the template method keeps the shape consistent.
template <void (T::*Set)(float)>
class CollisionSetter : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T*, const char* key, const char* type_name) const override
    {
        RaiseWriteOnlyMemberError(L, key, type_name);
    }
    void Assign(LuaState* L, T* t, const char*, const char*) const override
    {
        // There is no type error here: assigning a string, a table or nil calls the setter with 0.
        const LuaValue& v = LuaAssignedValue(L);
        (t->*Set)(v.IsNumber() ? v.n : 0.0f);
    }
};

void PushMesh(LuaState* L, T* t) { LuaPushMesh(L, t->Mesh); }
// The address of the slot is passed so that the helper can replace the pointer the template holds.
void AssignMesh(LuaState* L, T* t) { LuaSetMeshFromValue(L, &t->Mesh); }
void PushTexture(LuaState* L, T* t) { LuaPushTexture(L, t->Texture); }
void AssignTexture(LuaState* L, T* t) { LuaSetTextureFromValue(L, &t->Texture); }
void PushAnimation(LuaState* L, T* t) { LuaPushAnimation(L, t->Animation); }
void AssignAnimation(LuaState* L, T* t) { LuaSetAnimationFromValue(L, &t->Animation); }
void PushDefaultScale(LuaState* L, T* t) { LuaPushPoint3D(L, t->DefaultScale); }
void AssignDefaultScale(LuaState* L, T* t) { LuaAssignedPoint3D(L, t->DefaultScale); }

} // namespace

void LuaSetUp_Marker(LuaState* L)
{
    LuaSetUpFamily<MarkerFamily>(L, [](auto& t) {
        LUA_BIND(t.templates, Mesh, CLuaBind_Accessor<T, PushMesh, AssignMesh>);
        LUA_BIND(t.templates, Texture, CLuaBind_Accessor<T, PushTexture, AssignTexture>);
        LUA_BIND(t.templates, Animation, CLuaBind_Accessor<T, PushAnimation, AssignAnimation>);
        LUA_BIND(t.templates, HasCollision, LuaBindFlag<T, &T::HasCollision>);
        LUA_BIND(t.templates, CollisionRadius, CollisionSetter<&T::SetCollisionRadius>);
        LUA_BIND(t.templates, CollisionWidth, CollisionSetter<&T::SetCollisionWidth>);
        LUA_BIND(t.templates, CollisionLength, CollisionSetter<&T::SetCollisionLength>);
        // Scripts may read this but not assign it, the reverse of the three members above.
        LUA_BIND(t.templates, CollisionQuickRadius, LuaBindNumber<T, &T::CollisionQuickRadius, LuaReadOnly>);
        LUA_BIND(t.templates, CollisionHeight, LuaBindNumber<T, &T::CollisionHeight>);
        LUA_BIND(t.templates, View, LuaBindNumber<T, &T::View>);
        LUA_BIND(t.templates, Player, LuaBindNumber<T, &T::Player>);
        LUA_BIND(t.templates, DefaultScale, CLuaBind_Accessor<T, PushDefaultScale, AssignDefaultScale>);
        // These are bound to the marker's own fields, so a write here changes one marker and not
        // its template.
        LUA_BIND(t.objects, View, LuaBindNumber<O, &O::View>);
        LUA_BIND(t.objects, Player, LuaBindNumber<O, &O::Player>);
    });
    L->RegisterFunction("NewMarkerObjectTemplate", LuaNewObjectTemplate<MarkerFamily>);
}
