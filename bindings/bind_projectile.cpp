/*
 * Projectile templates and projectiles become script objects here: RegisterNames ties each script
 * name to a pair of push and assign functions, a field binder or a method, and LuaSetUp_Projectile
 * hands those tables to the family set-up. A read goes through a Push function that leaves one
 * value on the Lua stack; a write takes the assigned value from the state and stores it in the
 * template or the object. Template resources are assigned through the shared setters, while a
 * projectile's current resources take the pointer straight from the handle. Methods read their
 * arguments in order through LuaArgs after checking the count.
 */
#include "bindings/bind_projectile.h"

#include "bindings/bind_child.h"

#include "script/bind_kinds.h"
#include "bindings/bind_point_view.h"
#include "bindings/resource_setters.h"
#include "game/unit_bi.h"
#include "game/weapon.h"
#include "script/handle_names.h"
#include "script/table.h"

#include <cmath>
#include <cstdint>
#include <string>

// The receiver of a projectile method: a live "ProjectileObject".
template <>
struct LuaSelf<GProjectileObject> : LuaFamilySelf<ProjectileFamily> {};

namespace {

using T = GProjectileObjectTemplate;
using O = GProjectileObject;

// --- resources: handles carry the resource ---
template <class R>
void PushResource(LuaState* L, const char* type_name, R* resource)
{
    // The tag is looked up by name on each push, so a handle type that is not registered in this
    // state reads as nil, just as an empty slot does.
    const int tag = LuaFindHandleTag(L, type_name);
    if (!resource || tag < 0) {
        L->PushNil();
        return;
    }
    // The handle is made with a zero payload, then its pointer member is set to the resource;
    // AssignResource reads the same member back, so the two must agree on where the pointer lives.
    LuaValue v = LuaValue::Handle(0, tag);
    v.p = resource;
    L->Push(v);
}

// The resource of an assigned handle as it is (no use taken), or the property type error.
template <class R>
void AssignResource(LuaState* L, const char* property, const char* type_name, const char* wanted, R*& slot)
{
    // Nil clears the slot, a handle of the named type replaces it, and anything else ends in the
    // type error with the slot unchanged. The type name check is what makes the cast to R valid,
    // so type_name and R have to match at each call.
    const LuaValue& v = LuaAssignedValue(L);
    if (v.tag == LUA_TNIL)
        slot = nullptr;
    else if (LuaIsHandleTypeNamed(L, v.tag, type_name))
        slot = static_cast<R*>(v.p);
    else
        L->PropertyTypeError(property, wanted);
}

// The three template setters receive the slot's address and the Lua state, so they take the
// assigned value and change the slot themselves; nothing here looks at the result.
void PushMesh(LuaState* L, T* t) { PushResource(L, lua_type::Mesh, t->Mesh); }
void AssignMesh(LuaState* L, T* t) { LuaSetMeshFromValue(L, &t->Mesh); }
void PushTexture(LuaState* L, T* t) { PushResource(L, lua_type::Texture, t->Texture); }
void AssignTexture(LuaState* L, T* t) { LuaSetTextureFromValue(L, &t->Texture); }
void PushAnimation(LuaState* L, T* t) { PushResource(L, lua_type::Animation, t->Animation); }
void AssignAnimation(LuaState* L, T* t) { LuaSetAnimationFromValue(L, &t->Animation); }

template <class R, auto Member>
void PushPoint(LuaState* L, R* r)
{
    LuaPushPoint3D(L, r->*Member);
}
template <class R, auto Member>
void AssignPoint(LuaState* L, R* r)
{
    LuaAssignedPoint3D(L, r->*Member);
}

// Converts toward zero and saturates, because casting a float outside the int32 range is undefined
// in C++. For example 3.9 gives 3, -3.9 gives -3 and 1e10 gives INT32_MAX.
int32_t Truncated(float x)
{
    // NaN fails every ordered comparison below, so without this test it would reach the cast.
    if (std::isnan(x))
        return 0;
    // The literal rounds to 2147483648 as a float, so the test catches everything from 2^31 up,
    // and the largest float below it still converts exactly.
    if (x >= 2147483647.0f)
        return INT32_MAX;
    if (x <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

// --- hittable tables: assignments add to the sets; "all except" sets the flag ---
void AddHittable(LuaState* L, GObjectFilter& f, const LuaValue& v, bool nested)
{
    // Numbers become subtypes and strings become normalised template names; a table is opened one
    // level deep. So {"all except", 3, {5, "Tree"}} sets exclude mode, puts 3 and 5 in SubTypes
    // and the normalised "Tree" in Names. The mode belongs to the whole filter, so the position of
    // "all except" among the entries does not matter.
    if (v.tag == LUA_TNUMBER) {
        f.SubTypes.insert(Truncated(v.n));
    } else if (v.tag == LUA_TSTRING) {
        // Inside a nested table "all except" has no special meaning and is stored as a name like
        // any other string.
        const std::string text(v.s->bytes, v.s->length);
        if (!nested && text == "all except")
            f.Mode = GObjectFilter::exclude;
        else
            f.Names.insert(NormalTemplateName(text));
    } else if (v.tag == LUA_TTABLE && !nested) {
        LuaValue key, value;
        while (v.t->Next(key, value))
            AddHittable(L, f, value, true);
    } else {
        // Reached for other value types, including nil and booleans, and for a table within a
        // nested table.
        L->RaiseError("Bad type given to HittableTable");
    }
}

template <GObjectFilter GProjectileObjectTemplate::*Filter>
void AssignHittable(LuaState* L, T* t)
{
    // The mode starts again at include on each assignment, but the sets keep their entries.
    // Assigning {1} and then {"all except", 2} leaves subtypes 1 and 2 in exclude mode.
    GObjectFilter& f = t->*Filter;
    f.Mode = GObjectFilter::include;
    const LuaValue& v = LuaAssignedValue(L);
    if (v.tag != LUA_TTABLE)
        return; // only a table adds entries
    LuaValue key, value;
    while (v.t->Next(key, value))
        AddHittable(L, f, value, false);
}

template <GObjectFilter GProjectileObjectTemplate::*Filter>
class LuaBindHittable : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T*, const char* key, const char* type_name) const override
    {
        // The filter's sets are not turned back into a table, so reading one of these names raises
        // an error instead of returning a value.
        RaiseWriteOnlyMemberError(L, key, type_name);
    }
    void Assign(LuaState* L, T* t, const char*, const char*) const override { AssignHittable<Filter>(L, t); }
};

// --- object properties ---
void PushName(LuaState* L, O* o) { o->Template ? L->PushString(o->Template->Name) : L->PushNil(); }
void PushCurMesh(LuaState* L, O* o) { PushResource(L, lua_type::Mesh, o->CurMesh); }
void AssignCurMesh(LuaState* L, O* o) { AssignResource(L, "CurMesh", lua_type::Mesh, "Mesh or Nil", o->CurMesh); }
void PushCurTexture(LuaState* L, O* o) { PushResource(L, lua_type::Texture, o->CurTexture); }
void AssignCurTexture(LuaState* L, O* o)
{
    AssignResource(L, "CurTexture", lua_type::Texture, "Texture or Nil", o->CurTexture);
}
void PushCurAnimation(LuaState* L, O* o) { PushResource(L, lua_type::Animation, o->CurAnimation); }
void AssignCurAnimation(LuaState* L, O* o)
{
    AssignResource(L, "CurAnimation", lua_type::Animation, "Animation or Nil", o->CurAnimation);
}
void PushPrevAnimation(LuaState* L, O* o) { PushResource(L, lua_type::Animation, o->PrevAnimation); }
void AssignPrevAnimation(LuaState* L, O* o)
{
    AssignResource(L, "PrevAnimation", lua_type::Animation, "Animation or Nil", o->PrevAnimation);
}
void PushPlayer(LuaState* L, O* o) { L->PushNumber(static_cast<float>(o->Player)); }
// Writes go through SetPlayer, not the field, so whatever the object does on a change of player
// also happens for scripts.
void AssignPlayer(LuaState* L, O* o) { o->SetPlayer(LuaAssignedInt(L)); }

// --- methods ---
int Script_CheckHit(LuaState* L, O& p, LuaArgs& a)
{
    a.Count(3);
    GUnitBI* target = a.Read<GUnitBI*>();
    // The declarators are evaluated left to right, so the second script argument is the defence
    // and the third the attack; swapping them would swap their meaning for scripts.
    const int32_t defence = a.Integer(), attack = a.Integer();
    // A tie counts as a hit. With HitRating 5, attack 0, DefenceRating 3, defence 2 and a
    // projectile bonus of 1, the right side is 22, so a roll of 17 or more hits.
    const int32_t roll = p.RandomInRange(0, 31);
    L->PushBoolean(roll + p.HitRating + attack >=
                   target->DefenceRating + defence + target->DefenceBonus[ATTACK_PROJECTILE] + 16);
    return 1;
}

int Script_SetAge(LuaState*, O& p, LuaArgs& a)
{
    a.Count(1);
    p.SetAge(a.Integer());
    return 0;
}

// Gives the shared child-object methods their parent: the receiver is resolved as a projectile and
// returned as its GModeledObject base.
GModeledObject* ChildParent(LuaState* L) { return LuaSelf<GProjectileObject>::Get(L); }

void RegisterNames(luabind_detail::family_tables<ProjectileFamily>& tables)
{
    auto& t = tables.templates;
    LUA_BIND(t, Mesh, CLuaBind_Accessor<T, PushMesh, AssignMesh>);
    LUA_BIND(t, Texture, CLuaBind_Accessor<T, PushTexture, AssignTexture>);
    LUA_BIND(t, Animation, CLuaBind_Accessor<T, PushAnimation, AssignAnimation>);
    // A template's Scale uses the plain point functions, since the view binder used for objects
    // below packs an object ID into its handle.
    LUA_BIND(t, Scale, CLuaBind_Accessor<T, PushPoint<T, &T::Scale>, AssignPoint<T, &T::Scale>>);
    LUA_BIND(t, Speed, LuaBindNumber<T, &T::Speed>);
    LUA_BIND(t, MinSpeed, LuaBindNumber<T, &T::MinSpeed>);
    LUA_BIND(t, ArcSizeModifier, LuaBindNumber<T, &T::ArcSizeModifier>);
    LUA_BIND(t, UseBiggerAngle, LuaBindFlag<T, &T::UseBiggerAngle>);
    LUA_BIND(t, MinDistanceBeforeBiggerAngle, LuaBindNumber<T, &T::MinDistanceBeforeBiggerAngle>);
    LUA_BIND(t, Gravity, LuaBindNumber<T, &T::Gravity>);
    LUA_BIND(t, MaxErrorFactor, LuaBindNumber<T, &T::MaxErrorFactor>);
    LUA_BIND(t, MaxAdjustAngle, LuaBindNumber<T, &T::MaxAdjustAngle>);
    LUA_BIND(t, HittableAlliedTypes, LuaBindHittable<&T::HittableAllied>);
    LUA_BIND(t, HittableNeutralTypes, LuaBindHittable<&T::HittableNeutral>);
    LUA_BIND(t, HittableEnemyTypes, LuaBindHittable<&T::HittableEnemy>);
    LUA_BIND(t, OnLaunch, LuaBindHeld<T, &T::OnLaunch>);
    LUA_BIND(t, OnHit, LuaBindHeld<T, &T::OnHit>);

    auto& o = tables.objects;
    // Name has no assign function: it comes from the template and reads as nil when the projectile
    // has none.
    LUA_BIND(o, Name, CLuaBind_Accessor<O, PushName>);
    LUA_BIND(o, CurMesh, CLuaBind_Accessor<O, PushCurMesh, AssignCurMesh>);
    LUA_BIND(o, CurTexture, CLuaBind_Accessor<O, PushCurTexture, AssignCurTexture>);
    LUA_BIND(o, CurAnimation, CLuaBind_Accessor<O, PushCurAnimation, AssignCurAnimation>);
    LUA_BIND(o, PrevAnimation, CLuaBind_Accessor<O, PushPrevAnimation, AssignPrevAnimation>);
    LUA_BIND(o, Transparency, LuaBindNumber<O, &O::Transparency>);
    // Reads give a view that names the projectile by ID, so writing a member of a Scale that was
    // read earlier changes the projectile itself, and raises once it is gone.
    LUA_BIND(o, Scale, LuaBindPoint<ProjectileFamily, &O::Scale>);
    LUA_BIND(o, Player, CLuaBind_Accessor<O, PushPlayer, AssignPlayer>);
    LUA_BIND(o, Gravity, LuaBindNumber<O, &O::Gravity>);
    LUA_BIND(o, InitialPosition, LuaBindPoint<ProjectileFamily, &O::InitialPosition>);
    LUA_BIND(o, InitialVelocity, LuaBindPoint<ProjectileFamily, &O::InitialVelocity>);
    LUA_BIND(o, HitRating, LuaBindNumber<O, &O::HitRating>);
    LUA_BIND(o, AnimationPosition, LuaBindNumber<O, &O::AnimationPosition>);
    LUA_BIND(o, CheckHit, CLuaBind_Method<O, Script_CheckHit>);
    LUA_BIND(o, SetAge, CLuaBind_Method<O, Script_SetAge>);
    using Parent = LuaChildParent<ChildParent>;
    // The Parent argument makes these shared methods resolve their receiver through ChildParent
    // above.
    LUA_BIND(o, NewChildObject, CLuaBind_Method<O, LuaNewChildObject, Parent>);
    LUA_BIND(o, GetChildObject, CLuaBind_Method<O, LuaGetChildObject, Parent>);
    LUA_BIND(o, DestroyChildObject, CLuaBind_Method<O, LuaDestroyChildObject, Parent>);
    LUA_BIND(o, NewChildObjectSaved, CLuaBind_Method<O, LuaNewChildObjectSaved, Parent>);
}

} // namespace

void LuaSetUp_Projectile(LuaState* L)
{
    LuaSetUpFamily<ProjectileFamily>(L, RegisterNames);
    L->RegisterFunction("NewProjectileObjectTemplate", LuaNewObjectTemplate<ProjectileFamily>);
}
