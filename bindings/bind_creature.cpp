/*
 * Binds creature templates and live creatures to Lua. The set-up function hands the family's two
 * tables to the registrars, which tie each script name to a field, to a pair of push and assign
 * functions, or to a method. Names that belong to weapon 1, such as Range and HitRating, are
 * forwarded to the first entry of the receiver's weapon list. Template methods get their receiver
 * through a resolver that also takes battalion templates. The stance constants are published as a
 * global table, and four native functions that set a stance are handed out as references.
 */
#include "bindings/bind_creature.h"

#include "bindings/bind_static_modeled.h"
#include "bindings/bind_weapon.h"
#include "game/battalion.h"
#include "script/handle_names.h"
#include "script/point_args.h"

#include <vector>

namespace {

using T = GUnitCreatureTemplate;
using O = GUnitCreature;

// A stance actioner: stores its stance in the creature it is applied to.
template <int32_t Stance>
int SetStance(LuaState* L)
{
    // The creature is the first argument. The stance needs no range test here because it is fixed
    // when the template is instantiated, unlike the value that AssignStance receives.
    LuaArgs a(L);
    a.Read<GUnitCreature*>()->Stance = Stance;
    return 0;
}

CLuaObjectRef FunctionRef(LuaState* L, LuaCFunction f) { return L->MakeObjectRef(LuaValue::CFunction(f)); }

// --- weapon 1: both lists always hold at least one entry once made by a template ---

template <class R>
auto* FirstWeapon(R* receiver)
{
    // The pointer goes into the vector's storage, so it is good only until the list grows or is
    // replaced. The callers use it at once and never keep it.
    return receiver->Weapon.empty() ? nullptr : &receiver->Weapon.front();
}

// A number of the receiver's weapon 1 with the lenient conversions.
template <class R, auto Member>
class LuaBindFirstWeapon : public CLuaBind_Value<R> {
public:
    // R may be a template or a creature. The entry types differ, but a WeaponData member can be
    // reached through both, so one class serves both tables.
    void Push(LuaState* L, R* receiver, const char*, const char*) const override
    {
        if (auto* w = FirstWeapon(receiver))
            luabind_detail::PushField(L, w->*Member);
        else
            L->PushNil();
    }
    void Assign(LuaState* L, R* receiver, const char* key, const char*) const override
    {
        // With an empty list the assignment has no target and is dropped without an error, just as
        // a read gives nil.
        if (auto* w = FirstWeapon(receiver))
            luabind_detail::AssignField(L, key, w->*Member, LuaConversion::lenient);
    }
};

// A handler of the template's weapon 1.
template <CLuaObjectRef GCreatureWeapon::*Member>
class LuaBindFirstWeaponHandler : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* t, const char*, const char*) const override
    {
        GCreatureWeapon* w = FirstWeapon(t);
        // The casts make both arms void, because the conditional operator needs a common type and
        // only the push itself matters here.
        w ? static_cast<void>(L->PushObjectRef(w->*Member)) : static_cast<void>(L->PushNil());
    }
    void Assign(LuaState* L, T* t, const char*, const char*) const override
    {
        GCreatureWeapon* w = FirstWeapon(t);
        if (!w)
            return;
        // Nil releases the handler. Any other value is turned into a held reference, with no test
        // here that it is a function.
        const LuaValue& v = LuaAssignedValue(L);
        if (v.tag == LUA_TNIL)
            (w->*Member).Reset();
        else
            w->*Member = L->MakeObjectRef(v);
    }
};

// A weapon index kept from 0 and shown from 1; a non-number stores -1.
template <class R, int32_t R::*Member>
void PushIndex(LuaState* L, R* r)
{
    // A stored 0 reads as 1, and the -1 kept for a non-number reads as 0, which a script can tell
    // from every real position.
    L->PushNumber(static_cast<float>(r->*Member + 1));
}
template <class R, int32_t R::*Member>
void AssignIndex(LuaState* L, R* r)
{
    r->*Member = LuaAssignedValue(L).IsNumber() ? LuaAssignedIndex(L) : -1;
}

// --- template names ---

void PushSelectionPriority(LuaState* L, T* t)
{
    // Going through uint32_t makes a negative priority read as a large positive one: -1 becomes
    // 4294967295, which rounds to 4294967296 as a float.
    L->PushNumber(static_cast<float>(static_cast<uint32_t>(t->MassSelectionPriority)));
}
void AssignSelectionPriority(LuaState* L, T* t) { t->MassSelectionPriority = LuaAssignedInt(L); }
void PushAmbient(LuaState* L, T* t) { LuaPushPoint3D(L, t->AmbientMultiplier); }
void AssignAmbient(LuaState* L, T* t) { LuaAssignedPoint3D(L, t->AmbientMultiplier); }

// SetAttackAttachPoint(key, x1, y1, ...): the points replace the entry of the
// key, a Number in the numeric table, a String in the text-keyed one.
int Script_SetAttackAttachPoint(LuaState*, T& t, LuaArgs& a)
{
    // The minimum is the key and one full x, y pair.
    a.CountAtLeast(3);
    std::vector<GAttachPoint> points;
    // Reading starts after the key and stops when fewer than two values remain, so a key followed
    // by five numbers gives two points and the fifth number is ignored.
    for (a.At(2); a.Remaining() >= 2;) {
        // The two declarators are evaluated left to right, so x takes the earlier argument.
        // Passing both reads as arguments of one function call would lose that guarantee.
        const float x = a.ToNumber(), y = a.ToNumber();
        points.push_back({x, y});
    }
    // The cursor goes back to the key only now, after the points are collected. A key that is
    // neither a Number nor a String stores nothing and raises no error.
    if (a.At(1).IsNumber())
        t.AttachPointsBySubType[a.ToInteger()] = std::move(points);
    else if (a.IsString())
        t.AttachPointsByName[a.ToString()] = std::move(points);
    return 0;
}

void RegisterTemplate(LuaInterfacePropertyManager<T>& t)
{
    // Range, HitRating and the two strike handlers are kept in weapon 1 and not in the template,
    // hence the FirstWeapon bindings among the plain fields.
    LUA_BIND(t, Range, LuaBindFirstWeapon<T, &WeaponData::Range>);
    LUA_BIND(t, RangeHeightBonus, LuaBindNumber<T, &T::RangeHeightBonus>);
    LUA_BIND(t, WalkSpeed, LuaBindNumber<T, &T::WalkSpeed>);
    LUA_BIND(t, RunSpeed, LuaBindNumber<T, &T::RunSpeed>);
    LUA_BIND(t, FatigueCap, LuaBindNumber<T, &T::FatigueCap>);
    LUA_BIND(t, FatigueUseRate, LuaBindNumber<T, &T::FatigueUseRate>);
    LUA_BIND(t, FatigueRechargeRate, LuaBindNumber<T, &T::FatigueRechargeRate>);
    LUA_BIND(t, HitRating, LuaBindFirstWeapon<T, &WeaponData::HitRating>);
    LUA_BIND(t, Stance, LuaBindNumber<T, &T::Stance>);
    LUA_BIND(t, Strength, LuaBindNumber<T, &T::Strength>);
    LUA_BIND(t, Intelligence, LuaBindNumber<T, &T::Intelligence>);
    LUA_BIND(t, Agility, LuaBindNumber<T, &T::Agility>);
    LUA_BIND(t, Fortitude, LuaBindNumber<T, &T::Fortitude>);
    LUA_BIND(t, Will, LuaBindNumber<T, &T::Will>);
    LUA_BIND(t, Initiative, LuaBindNumber<T, &T::Initiative>);
    LUA_BIND(t, CounterParry, LuaBindNumber<T, &T::CounterParry>);
    LUA_BIND(t, Parry, LuaBindNumber<T, &T::Parry>);
    LUA_BIND(t, ExperienceCapFactor, LuaBindNumber<T, &T::ExperienceCapFactor>);
    LUA_BIND(t, ExperienceGainedPerStrike, LuaBindNumber<T, &T::ExperienceGainedPerStrike>);
    LUA_BIND(t, HeavyWeight, LuaBindFlag<T, &T::HeavyWeight>);
    LUA_BIND(t, Taskable, LuaBindFlag<T, &T::Taskable>);
    LUA_BIND(t, FormationSpacing, LuaBindNumber<T, &T::FormationSpacing>);
    LUA_BIND(t, DefaultWeapon,
             CLuaBind_Accessor<T, PushIndex<T, &T::DefaultWeapon>, AssignIndex<T, &T::DefaultWeapon>>);
    LUA_BIND(t, MassSelectionPriority, CLuaBind_Accessor<T, PushSelectionPriority, AssignSelectionPriority>);
    LUA_BIND(t, Hack_ShouldRecalcPathOnObstructionInCombat,
             LuaBindFlag<T, &T::Hack_ShouldRecalcPathOnObstructionInCombat>);
    LUA_BIND(t, Hack_ShouldIgnoreObstructionsInCombat, LuaBindFlag<T, &T::Hack_ShouldIgnoreObstructionsInCombat>);
    LUA_BIND(t, PathingRadius, LuaBindNumber<T, &T::PathingRadius>);
    LUA_BIND(t, FollowingDistance, LuaBindNumber<T, &T::FollowingDistance>);
    LUA_BIND(t, TurnSpeed, LuaBindNumber<T, &T::TurnSpeed>);
    LUA_BIND(t, FriendlyCollision, LuaBindFlag<T, &T::FriendlyCollision>);
    LUA_BIND(t, AmbientMultiplier, CLuaBind_Accessor<T, PushAmbient, AssignAmbient>);
    // The script name and the field differ here: OnAttemptStrike is held in the weapon's OnStrike.
    LUA_BIND(t, OnAttemptStrike, LuaBindFirstWeaponHandler<&GCreatureWeapon::OnStrike>);
    LUA_BIND(t, OnProjectileHit, LuaBindFirstWeaponHandler<&GCreatureWeapon::OnProjectileHit>);
    LUA_BIND(t, OnLevelUp, LuaBindHeld<T, &T::OnLevelUp>);
    LUA_BIND(t, OnIdle, LuaBindHeld<T, &T::OnIdle>);
    LUA_BIND(t, OnWalk, LuaBindHeld<T, &T::OnWalk>);
    LUA_BIND(t, OnDefend, LuaBindHeld<T, &T::OnDefend>);
    LUA_BIND(t, OnWound, LuaBindHeld<T, &T::OnWound>);
    LUA_BIND(t, OnAttack, LuaBindHeld<T, &T::OnAttack>);
    LUA_BIND(t, OnAttackEnd, LuaBindHeld<T, &T::OnAttackEnd>);
    LUA_BIND(t, OnAttackReady, LuaBindHeld<T, &T::OnAttackReady>);
    LUA_BIND(t, OnKnockDown, LuaBindHeld<T, &T::OnKnockDown>);
    LUA_BIND(t, OnCharge, LuaBindHeld<T, &T::OnCharge>);
    LUA_BIND(t, OnRun, LuaBindHeld<T, &T::OnRun>);
    LUA_BIND(t, OnEmote, LuaBindHeld<T, &T::OnEmote>);
    LUA_BIND(t, OnSwim, LuaBindHeld<T, &T::OnSwim>);
    LUA_BIND(t, OnClimb, LuaBindHeld<T, &T::OnClimb>);
    LUA_BIND(t, OnStuck, LuaBindHeld<T, &T::OnStuck>);
    LUA_BIND(t, SetAttackAttachPoint, CLuaBind_Method<T, Script_SetAttackAttachPoint>);
}

// --- object names ---

void PushFatiguePercent(LuaState* L, O* o)
{
    // The result is a fraction, not a value out of 100: a Fatigue of 30 with a cap of 120 gives
    // 0.25. A cap of zero or less gives 0 and avoids the division.
    L->PushNumber(o->FatigueCap > 0.0f ? o->Fatigue / o->FatigueCap : 0.0f);
}

void PushStance(LuaState* L, O* o) { L->PushNumber(static_cast<float>(o->Stance)); }
void AssignStance(LuaState* L, O* o)
{
    // The test relies on STANCE_PASSIVE being the lowest stance and STANCE_AGGRESSIVE the highest.
    // A bad value raises before the store, so the creature keeps its old stance.
    const int32_t v = LuaAssignedInt(L);
    if (v < STANCE_PASSIVE || v > STANCE_AGGRESSIVE)
        L->RaiseError("Creature Stance set to bad value");
    o->Stance = v;
}

// The lock is read straight from the Static flag, but a write goes through SetPathLock and does
// not touch the bit here.
void PushPathLock(LuaState* L, O* o) { L->PushBoolean((o->Flags & GMapObjectBase::Static) != 0); }
void AssignPathLock(LuaState* L, O* o) { o->SetPathLock(LuaIsTrue(LuaAssignedValue(L))); }

void PushBattalion(LuaState* L, O* o)
{
    // Nil covers two cases: the creature has no battalion, or the Battalion handle type is not
    // registered in this state and its tag is negative. The handle carries the battalion's ID, not
    // its address.
    const GBattalion* b = o->GetBattalion();
    const int tag = LuaFindHandleTag(L, lua_type::Battalion);
    b && tag >= 0 ? static_cast<void>(L->PushHandle(b->ID, tag)) : static_cast<void>(L->PushNil());
}

void RegisterObject(LuaInterfacePropertyManager<O>& o)
{
    LUA_BIND(o, Experience, LuaBindNumber<O, &O::Experience>);
    LUA_BIND(o, Range, LuaBindFirstWeapon<O, &WeaponData::Range>);
    LUA_BIND(o, RangeHeightBonus, LuaBindNumber<O, &O::RangeHeightBonus>);
    LUA_BIND(o, WalkSpeed, LuaBindNumber<O, &O::WalkSpeed>);
    LUA_BIND(o, RunSpeed, LuaBindNumber<O, &O::RunSpeed>);
    LUA_BIND(o, Fatigue, LuaBindNumber<O, &O::Fatigue>);
    LUA_BIND(o, FatigueCap, LuaBindNumber<O, &O::FatigueCap>);
    // FatiguePercent is computed on each read and Battalion is looked up, so both are bound with a
    // push function only.
    LUA_BIND(o, FatiguePercent, CLuaBind_Accessor<O, PushFatiguePercent>);
    LUA_BIND(o, Agility, LuaBindNumber<O, &O::Agility>);
    LUA_BIND(o, Fortitude, LuaBindNumber<O, &O::Fortitude>);
    LUA_BIND(o, Will, LuaBindNumber<O, &O::Will>);
    LUA_BIND(o, Initiative, LuaBindNumber<O, &O::Initiative>);
    LUA_BIND(o, CounterParry, LuaBindNumber<O, &O::CounterParry>);
    LUA_BIND(o, Parry, LuaBindNumber<O, &O::Parry>);
    LUA_BIND(o, HitRating, LuaBindFirstWeapon<O, &WeaponData::HitRating>);
    LUA_BIND(o, Level, LuaBindNumber<O, &O::Level>);
    LUA_BIND(o, Stance, CLuaBind_Accessor<O, PushStance, AssignStance>);
    // Shares the index helpers with the template's DefaultWeapon, so both names count from 1 in
    // scripts and from 0 in the fields.
    LUA_BIND(o, CurWeapon, CLuaBind_Accessor<O, PushIndex<O, &O::CurWeapon>, AssignIndex<O, &O::CurWeapon>>);
    LUA_BIND(o, HideFromEnemies, LuaBindObjectFlag<O, GMapObjectBase::HideFromEnemies>);
    LUA_BIND(o, Skill, LuaBindNumber<O, &O::Skill>);
    LUA_BIND(o, PathLock, CLuaBind_Accessor<O, PushPathLock, AssignPathLock>);
    LUA_BIND(o, Battalion, CLuaBind_Accessor<O, PushBattalion>);
}

} // namespace

// Either handle type leads to the same lookup by serial. FindTemplate casts dynamically, so a
// serial whose template is not a GUnitCreatureTemplate comes back as null.
GUnitCreatureTemplate* LuaSelf<GUnitCreatureTemplate>::Get(LuaState* L)
{
    return LuaResolveSelf<T>(
        L, CreatureFamily::TemplateErrorName,
        [](LuaState* S, int tag) {
            return LuaIsHandleTypeNamed(S, tag, CreatureFamily::TemplateTypeName) ||
                   LuaIsHandleTypeNamed(S, tag, "BattalionTemplate");
        },
        [](uint64_t serial) { return CreatureFamily::FindTemplate(static_cast<uint32_t>(serial)); });
}

void LuaSetUp_Creature(LuaState* L)
{
    // All registrars fill the same two tables. The combat registrar takes both because the Weapon
    // name exists on templates and on creatures.
    LuaSetUpFamily<CreatureFamily>(L, [](auto& tables) {
        RegisterTemplate(tables.templates);
        RegisterObject(tables.objects);
        RegisterCreatureOrders(tables.objects);
        RegisterCreatureRestoreSetters(tables.objects);
        RegisterCreatureCombatMethods(tables.templates, tables.objects);
    });
    // Both constructor names run the same function, so scripts may use either one.
    L->RegisterFunction("NewUnitCreatureTemplate", LuaNewObjectTemplate<CreatureFamily>);
    L->RegisterFunction("NewCreatureTemplate", LuaNewObjectTemplate<CreatureFamily>);
    // The name goes on the stack before the table because SetGlobal takes both from there. The
    // keys mirror the constants that AssignStance accepts.
    L->PushCString("CombatStance");
    L->PushNewTable()
        .SetNumber("Passive", STANCE_PASSIVE)
        .SetNumber("StandGround", STANCE_STAND_GROUND)
        .SetNumber("Defensive", STANCE_DEFENSIVE)
        .SetNumber("Aggressive", STANCE_AGGRESSIVE);
    L->SetGlobal();
    LuaSetUp_Weapon(L);
}

// The references fill GStanceFunctions by position, from aggressive down to passive, the reverse
// of the CombatStance table. All four have the same type, so the compiler would not notice a
// swapped pair.
GStanceFunctions LuaStanceActioners(LuaState* L)
{
    // Native functions: the references outlive any one script state safely.
    return {FunctionRef(L, SetStance<STANCE_AGGRESSIVE>), FunctionRef(L, SetStance<STANCE_DEFENSIVE>),
            FunctionRef(L, SetStance<STANCE_STAND_GROUND>), FunctionRef(L, SetStance<STANCE_PASSIVE>)};
}
