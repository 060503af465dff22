#include "bindings/bind_creature.h"

#include "bindings/bind_creature_combat.h"
#include "bindings/bind_static_modeled.h"
#include "bindings/bind_weapon.h"
#include "script/handle_names.h"

namespace {

using T = GUnitCreatureTemplate;
using O = GUnitCreature;

O* CheckSelf(LuaState* L) { return LuaCheckSelfOfType<O>(L, lua_type::CreatureObject, CreatureFamily::FindObject); }

// A stance actioner: stores its stance in the unit it is applied to.
template <int32_t Stance>
int SetStance(LuaState* L)
{
    if (O* o = CreatureFamily::FindObject(L->Slot(1) ? static_cast<uint32_t>(L->Slot(1)->u) : 0))
        o->Stance = Stance;
    return 0;
}

CLuaObjectRef FunctionRef(LuaState* L, LuaCFunction f)
{
    L->PushCFunction(f);
    CLuaObjectRef ref = L->g->MakeObjectRef(*L->Slot(-1));
    L->SetTop(L->GetTop() - 1);
    return ref;
}

void AssignStance(LuaState* L, O* o)
{
    const int32_t v = LuaAssignedInt(L);
    if (v < STANCE_PASSIVE || v > STANCE_AGGRESSIVE)
        L->RaiseError("Creature Stance set to bad value");
    o->Stance = v;
}
void PushStance(LuaState* L, O* o) { L->PushNumber(static_cast<float>(o->Stance)); }

// Move orders: WalkTo / RunTo (x, y[, level]) with attack on sight or not.
template <bool Run, bool AttackOnSight>
int Script_Move(LuaState* L)
{
    O* o = CheckSelf(L);
    if (L->GetTop() != 4)
        L->CheckArgCount(3, 2);
    for (int n = 1; n <= 2; ++n)
        if (!L->IsNumber(n + 1))
            L->ArgTypeError(n, n, "Number");
    const int32_t level = L->GetTop() >= 4 && L->IsNumber(4) ? L->ToInteger(4) : static_cast<int32_t>(o->MapLevel);
    L->PushBoolean(o->MoveTo(L, L->ToNumber(2), L->ToNumber(3), level, Run, AttackOnSight, 0));
    return 1;
}

int Script_Idle(LuaState* L)
{
    CheckSelf(L)->SetIdle(L);
    return 0;
}

template <uint32_t Types>
int Script_IsIn(LuaState* L)
{
    L->PushBoolean((CheckSelf(L)->Action.Type & Types) != 0);
    return 1;
}

int Script_IsRunning(LuaState* L)
{
    const O* o = CheckSelf(L);
    L->PushBoolean((o->Action.Type & action_moving) && (o->Action.Flags & GCreatureAction::Run));
    return 1;
}

void RegisterTemplate(LuaInterfacePropertyManager<T>& t)
{
    LUA_BIND(t, RangeHeightBonus, LuaBindNumber<T, &T::RangeHeightBonus>);
    LUA_BIND(t, WalkSpeed, LuaBindNumber<T, &T::WalkSpeed>);
    LUA_BIND(t, RunSpeed, LuaBindNumber<T, &T::RunSpeed>);
    LUA_BIND(t, Stance, LuaBindNumber<T, &T::Stance>);
    LUA_BIND(t, FatigueCap, LuaBindNumber<T, &T::FatigueCap>);
    LUA_BIND(t, FatigueUseRate, LuaBindNumber<T, &T::FatigueUseRate>);
    LUA_BIND(t, FatigueRechargeRate, LuaBindNumber<T, &T::FatigueRechargeRate>);
    LUA_BIND(t, PathingRadius, LuaBindNumber<T, &T::PathingRadius>);
    LUA_BIND(t, FollowingDistance, LuaBindNumber<T, &T::FollowingDistance>);
    LUA_BIND(t, TurnSpeed, LuaBindNumber<T, &T::TurnSpeed>);
    LUA_BIND(t, FriendlyCollision, LuaBindFlag<T, &T::FriendlyCollision>);
    LUA_BIND(t, Parry, LuaBindNumber<T, &T::Parry>);
    LUA_BIND(t, CounterParry, LuaBindNumber<T, &T::CounterParry>);
    LUA_BIND(t, ExperienceCapFactor, LuaBindNumber<T, &T::ExperienceCapFactor>);
    LUA_BIND(t, ExperienceGainedPerStrike, LuaBindNumber<T, &T::ExperienceGainedPerStrike>);
    LUA_BIND(t, Strength, LuaBindNumber<T, &T::Strength>);
    LUA_BIND(t, Intelligence, LuaBindNumber<T, &T::Intelligence>);
    LUA_BIND(t, Agility, LuaBindNumber<T, &T::Agility>);
    LUA_BIND(t, Fortitude, LuaBindNumber<T, &T::Fortitude>);
    LUA_BIND(t, Will, LuaBindNumber<T, &T::Will>);
    LUA_BIND(t, Initiative, LuaBindNumber<T, &T::Initiative>);
    LUA_BIND(t, HeavyWeight, LuaBindFlag<T, &T::HeavyWeight>);
    LUA_BIND(t, Taskable, LuaBindFlag<T, &T::Taskable>);
    LUA_BIND(t, FormationSpacing, LuaBindNumber<T, &T::FormationSpacing>);
    LUA_BIND(t, Hack_ShouldRecalcPathOnObstructionInCombat,
             LuaBindFlag<T, &T::Hack_ShouldRecalcPathOnObstructionInCombat>);
    LUA_BIND(t, Hack_ShouldIgnoreObstructionsInCombat, LuaBindFlag<T, &T::Hack_ShouldIgnoreObstructionsInCombat>);
    LUA_BIND(t, MassSelectionPriority, LuaBindNumber<T, &T::MassSelectionPriority>);
    LUA_BIND(t, OnLevelUp, LuaBindHeld<T, &T::OnLevelUp>);
    LUA_BIND(t, OnIdle, LuaBindHeld<T, &T::OnIdle>);
    LUA_BIND(t, OnWalk, LuaBindHeld<T, &T::OnWalk>);
    LUA_BIND(t, OnRun, LuaBindHeld<T, &T::OnRun>);
    LUA_BIND(t, OnDefend, LuaBindHeld<T, &T::OnDefend>);
    LUA_BIND(t, OnWound, LuaBindHeld<T, &T::OnWound>);
    LUA_BIND(t, OnAttack, LuaBindHeld<T, &T::OnAttack>);
    LUA_BIND(t, OnAttackEnd, LuaBindHeld<T, &T::OnAttackEnd>);
    LUA_BIND(t, OnAttackReady, LuaBindHeld<T, &T::OnAttackReady>);
    LUA_BIND(t, OnKnockDown, LuaBindHeld<T, &T::OnKnockDown>);
    LUA_BIND(t, OnCharge, LuaBindHeld<T, &T::OnCharge>);
    LUA_BIND(t, OnEmote, LuaBindHeld<T, &T::OnEmote>);
    LUA_BIND(t, OnSwim, LuaBindHeld<T, &T::OnSwim>);
    LUA_BIND(t, OnClimb, LuaBindHeld<T, &T::OnClimb>);
    LUA_BIND(t, OnStuck, LuaBindHeld<T, &T::OnStuck>);
}

void RegisterObject(LuaInterfacePropertyManager<O>& o)
{
    LUA_BIND(o, WalkSpeed, LuaBindNumber<O, &O::WalkSpeed>);
    LUA_BIND(o, RunSpeed, LuaBindNumber<O, &O::RunSpeed>);
    LUA_BIND(o, Fatigue, LuaBindNumber<O, &O::Fatigue>);
    LUA_BIND(o, FatigueCap, LuaBindNumber<O, &O::FatigueCap>);
    LUA_BIND(o, Agility, LuaBindNumber<O, &O::Agility>);
    LUA_BIND(o, Fortitude, LuaBindNumber<O, &O::Fortitude>);
    LUA_BIND(o, Will, LuaBindNumber<O, &O::Will>);
    LUA_BIND(o, Initiative, LuaBindNumber<O, &O::Initiative>);
    LUA_BIND(o, Parry, LuaBindNumber<O, &O::Parry>);
    LUA_BIND(o, CounterParry, LuaBindNumber<O, &O::CounterParry>);
    LUA_BIND(o, Level, LuaBindNumber<O, &O::Level>);
    LUA_BIND(o, Experience, LuaBindNumber<O, &O::Experience>);
    LUA_BIND(o, Skill, LuaBindNumber<O, &O::Skill>);
    LUA_BIND(o, Stance, CLuaBind_Accessor<O, PushStance, AssignStance>);
    LUA_BIND(o, Idle, CLuaBind_Method<O, Script_Idle>);
    LUA_BIND(o, WalkTo, CLuaBind_Method<O, Script_Move<false, false>>);
    LUA_BIND(o, RunTo, CLuaBind_Method<O, Script_Move<true, false>>);
    LUA_BIND(o, WalkToAttackOnSight, CLuaBind_Method<O, Script_Move<false, true>>);
    LUA_BIND(o, RunToAttackOnSight, CLuaBind_Method<O, Script_Move<true, true>>);
    LUA_BIND(o, IsIdle, CLuaBind_Method<O, Script_IsIn<ACTION_IDLE>>);
    LUA_BIND(o, IsMoving, CLuaBind_Method<O, Script_IsIn<action_moving>>);
    LUA_BIND(o, IsInCombat, CLuaBind_Method<O, Script_IsIn<ACTION_CHARGE | ACTION_ATTACK | ACTION_ATTACK_READY>>);
    LUA_BIND(o, IsRunning, CLuaBind_Method<O, Script_IsRunning>);
}

} // namespace

void LuaSetUp_Creature(LuaState* L)
{
    LuaSetUpFamily<CreatureFamily>(L, [](auto& tables) {
        RegisterTemplate(tables.templates);
        RegisterObject(tables.objects);
        RegisterCreatureCombatTemplate(tables.templates);
        RegisterCreatureCombatObject(tables.objects);
    });
    L->RegisterFunction("NewUnitCreatureTemplate", LuaNewObjectTemplate<CreatureFamily>);
    L->RegisterFunction("NewCreatureTemplate", LuaNewObjectTemplate<CreatureFamily>);
    L->PushCString("CombatStance");
    L->PushNewTable()
        .SetNumber("Passive", STANCE_PASSIVE)
        .SetNumber("StandGround", STANCE_STAND_GROUND)
        .SetNumber("Defensive", STANCE_DEFENSIVE)
        .SetNumber("Aggressive", STANCE_AGGRESSIVE);
    L->SetGlobal();
    // Native functions: the references outlive any one script state safely.
    stance_functions() = {FunctionRef(L, SetStance<STANCE_AGGRESSIVE>), FunctionRef(L, SetStance<STANCE_DEFENSIVE>),
             FunctionRef(L, SetStance<STANCE_STAND_GROUND>), FunctionRef(L, SetStance<STANCE_PASSIVE>)};
    LuaSetUp_WeaponLists(L);
    LuaSetUp_Weapon(L);
}
