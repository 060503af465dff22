/*
 * Exposes corpses to Lua scripts through one handle type whose get and set handlers turn the
 * handle's ID into a live object on every access. Member names are looked up in a property table
 * shared by all Lua states, and reads and writes take different paths when that table has no
 * match. Method calls find their receiver through the LuaSelf specialization instead, using the
 * same ID lookup. LuaSetUp_Dead fills the table on its first call and installs the handlers on the
 * state it is given.
 */
#include "bindings/bind_dead.h"

#include "bindings/bind_child.h"

#include "bindings/bind_static_modeled.h"
#include "render/animation.h"
#include "scenario/ai_map.h"
#include "script/point_args.h"

#include <limits>

namespace {

using D = GDeadObject;

D* FindCorpse(uint32_t id);

LuaInterfacePropertyManager<D>& DeadTable()
{
    // Built on first use and kept for the whole process, so it holds nothing that belongs to a
    // single Lua state.
    static LuaInterfacePropertyManager<D> table;
    return table;
}



// The corpse is resolved first because each later step reads through it. An unknown name ends as
// nil rather than an error, so a script can probe for members.
int DeadGet(LuaState* L)
{
    D* d = LuaBind_Resolve(L, FindCorpse(LuaMemberHandleKey(L)), "DeadObject");
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (DeadTable().Get(L, d, key.name, key.hash, "DeadObject") == 1)
        return 1;
    // The template itself is the receiver here, so these values are shared with whatever else uses
    // that template. Without one, the lookup goes straight on to the custom properties.
    if (GUnitBITemplate* t = d->BITemplate())
        if (LuaFamilyTables<BIFamily>().templates.Get(L, t, key.name, key.hash, "DeadObject") == 1)
            return 1;
    if (d->CustomProperties.GetCustomProperty(L) == 1)
        return 1;
    return (L->PushNil()), 1;
}

// Unlike a read, a write has no template step, so a script cannot change the template through a
// corpse.
int DeadSet(LuaState* L)
{
    D* d = LuaBind_Resolve(L, FindCorpse(LuaMemberHandleKey(L)), "DeadObject");
    return LuaBind_SetOrRaise(L, DeadTable(), d, "DeadObject", &d->CustomProperties);
}


void PushScale(LuaState* L, D* d) { LuaPushPoint3D(L, d->Scale); }
void AssignScale(LuaState* L, D* d) { LuaAssignedPoint3D(L, d->Scale); }
// Getter for the short key members such as cmsh and cpmk: they can be assigned, but read as nil.
void PushNil(LuaState* L, D*) { L->PushNil(); }
GUnitObjectTemplate* UnitOf(const D* d) { return d->Template ? d->Template->AsUnit() : nullptr; }
// The key is an index into the unit template's own textures, so the template must be in place
// before this is assigned. Without a unit template the mask is cleared.
void AssignPlayerMaskKey(LuaState* L, D* d)
{
    GUnitObjectTemplate* t = UnitOf(d);
    d->CurPlayerMask = t ? GResourceEntry(t->Textures, LuaAssignedInt(L)) : nullptr;
}
void PushPoseCount(LuaState* L, D* d) { L->PushNumber(static_cast<float>(d->DeathPoseWaitCount)); }
void AssignPoseCount(LuaState* L, D* d)
{
    const int32_t v = LuaAssignedInt(L);
    // The count never goes below 1: -3, 0 and 1 all store 1, while 2 stays 2.
    d->DeathPoseWaitCount = v < 2 ? 1 : v;
}

// An ID that belongs to another class of map object gives null, just like an ID that is gone.
D* FindCorpse(uint32_t id) { return dynamic_cast<D*>(LuaFindMapObject(id)); }

} // namespace

// The receiver of a corpse method: a live "DeadObject".
template <>
struct LuaSelf<GDeadObject> {
    // The specialization must stand at global scope and before the first use of
    // LuaSelf<GDeadObject>, so the unnamed namespace closes and reopens around it.
    static GDeadObject* Get(LuaState* L) { return LuaCheckSelfOfType<D>(L, "DeadObject", FindCorpse); }
};

namespace {

GModeledObject* ChildParent(LuaState* L) { return LuaSelf<GDeadObject>::Get(L); }

int Script_AddSinkModifier(LuaState*, D& d, LuaArgs& a)
{
    LuaAddHeightModifier(a, d, false);
    return 0;
}

int Script_SetScale(LuaState*, D& d, LuaArgs& a)
{
    // Checked before the loop, which overwrites the scale one component at a time.
    LuaCheckNumberArgs(a, 3);
    for (float& v : d.Scale)
        v = a.ToNumber();
    return 0;
}

} // namespace

void LuaSetUp_Dead(LuaState* L)
{
    static bool set_up = false;
    if (!set_up) {
        auto& o = DeadTable();
        // The general map-object members go in first, then the corpse's own. This runs only once,
        // so that family's table has to be filled before the first call.
        o.CopyFrom(LuaFamilyTables<MapObjectFamily>().objects);
        LUA_BIND(o, CurMesh, LuaBindResource<D, &D::CurMesh, lua_type::Mesh>);
        LUA_BIND(o, CurTexture, LuaBindResource<D, &D::CurTexture, lua_type::Texture>);
        LUA_BIND(o, CurNormalMap, LuaBindResource<D, &D::CurNormalMap, lua_type::Texture>);
        LUA_BIND(o, CurOverlay, LuaBindResource<D, &D::CurOverlay, lua_type::Texture>);
        LUA_BIND(o, CurAnimation, CLuaBind_Accessor<D, LuaPushCurAnimation, LuaAssignCurAnimation>);
        LUA_BIND(o, AnimationSpeed, LuaBindNumber<D, &D::AnimationSpeed>);
        LUA_BIND(o, AnimationEnd, LuaBindWriteOnly<D, LuaAssignAnimationEndFrames>);
        LUA_BIND(o, Transparency, LuaBindNumber<D, &D::Transparency>);
        LUA_BIND(o, InitialTransparency, LuaBindNumber<D, &D::InitialTransparency>);
        LUA_BIND(o, Mode, LuaBindNumber<D, &D::Mode>);
        LUA_BIND(o, Scale, CLuaBind_Accessor<D, PushScale, AssignScale>);
        LUA_BIND(o, cmsh, CLuaBind_Accessor<D, PushNil, LuaAssignMeshKey>);
        LUA_BIND(o, ctxt, CLuaBind_Accessor<D, PushNil, LuaAssignCurTextureKey>);
        LUA_BIND(o, cnrm, CLuaBind_Accessor<D, PushNil, LuaAssignCurNormalMapKey>);
        LUA_BIND(o, cani, CLuaBind_Accessor<D, PushNil, LuaAssignAnimationKey>);
        LUA_BIND(o, cpmk, CLuaBind_Accessor<D, PushNil, AssignPlayerMaskKey>);
        LUA_BIND(o, DeathPoseWaitCount, CLuaBind_Accessor<D, PushPoseCount, AssignPoseCount>);
        using Parent = LuaChildParent<ChildParent>;
        LUA_BIND(o, NewChildObject, CLuaBind_Method<D, LuaNewChildObject, Parent>);
        LUA_BIND(o, GetChildObject, CLuaBind_Method<D, LuaGetChildObject, Parent>);
        LUA_BIND(o, DestroyChildObject, CLuaBind_Method<D, LuaDestroyChildObject, Parent>);
        LUA_BIND(o, AddSinkModifier, CLuaBind_Method<D, Script_AddSinkModifier>);
        LUA_BIND(o, SetScale, CLuaBind_Method<D, Script_SetScale>);
        set_up = true;
    }
    // Outside the guard because handle types belong to a state: each new state needs its own
    // registration even when the table is already built.
    LuaHandleType& type = L->RegisterHandleType("DeadObject");
    type.get = DeadGet;
    type.set = DeadSet;
}
