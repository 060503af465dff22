// Creature orders and state tests: idle, walk and run, walk to an object,
// animations, turning into loot, the nearest drop-off. Orders the creature
// refuses return nothing all the same.
#include "bindings/arg_helpers.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_static_modeled.h"
#include "scenario/ai_map.h"

namespace {

using O = GUnitCreature;

// The receiver and no arguments.
O* CheckSelfAlone(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    L->CheckArgCount(1, 0);
    return o;
}

int Script_Idle(LuaState* L)
{
    CheckSelfAlone(L)->SetIdle(L);
    return 0;
}

// WalkTo / RunTo (x, y[, level[, value]]) store the value in the order;
// the attack-on-sight forms take (x, y[, level]).
template <bool Run, bool AttackOnSight>
int Script_Move(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    if constexpr (AttackOnSight)
        L->CheckArgCountEither(3, 2, 4, 3);
    else
        L->CheckArgCountAtLeast(3, 2);
    for (int n = 1; n <= 2; ++n)
        if (!L->IsNumber(n + 1))
            L->ArgTypeError(n, n, "Number");
    const int32_t level = LuaOptIntArg(L, 3, 3) >= 1 ? 1 : 0;
    const uint32_t value = AttackOnSight ? 0 : static_cast<uint32_t>(L->OptHandleArg());
    o->MoveTo(L, L->ToNumber(2), L->ToNumber(3), level, Run, AttackOnSight, value);
    return 0;
}

int Script_WalkToObject(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    L->CheckArgCount(2, 1);
    const GMapObjectBase* target = LuaCheckMapObjectArg(L, 1, 1);
    o->MoveTo(L, target->X, target->Y, static_cast<int32_t>(target->MapLevel), false, false, 0);
    return 0;
}

// Patrol(a, b) checks its two objects and orders nothing.
int Script_Patrol(LuaState* L)
{
    LuaCheckSelfCreatureObject(L);
    L->CheckArgCount(3, 2);
    LuaCheckMapObjectArg(L, 1, 1);
    LuaCheckMapObjectArg(L, 2, 2);
    return 0;
}

// Perform(animation, speed, count).
int Script_Perform(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    LuaCheckNumberArgs(L, 3);
    o->PerformAnimation(L->ToInteger(2), static_cast<float>(L->ToInteger(4)), L->ToNumber(3));
    return 0;
}

int Script_TurnLootable(LuaState* L)
{
    O* o = CheckSelfAlone(L);
    o->Flags |= GMapObjectBase::Lootable;
    o->HitPoints = -1;
    return 0;
}

// FindNearestDropOff(n): the player's nearest unit that takes resource n (1 to 16).
int Script_FindNearestDropOff(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    LuaCheckNumberArgs(L, 1);
    const int32_t n = L->ToInteger(2);
    GUnitBI* found = nullptr;
    if (o->Map && n >= 1 && n <= GUnitBITemplate::resource_count)
        found = o->Map->FindNearest(o->X, o->Y, -1.0f, o->Player, n - 1);
    if (found)
        return found->PushScriptValue(L);
    return (L->PushNil()), 1;
}

template <uint32_t A, uint32_t B = A, uint32_t C = A>
int Script_IsAction(LuaState* L)
{
    const uint32_t type = CheckSelfAlone(L)->Action.Type;
    L->PushBoolean(type == A || type == B || type == C);
    return 1;
}

int Script_IsRunning(LuaState* L)
{
    L->PushBoolean((CheckSelfAlone(L)->Action.Flags & GCreatureAction::Run) != 0);
    return 1;
}

} // namespace

void RegisterCreatureOrders(LuaInterfacePropertyManager<O>& o)
{
    LUA_BIND(o, Idle, CLuaBind_Method<O, Script_Idle>);
    LUA_BIND(o, WalkTo, CLuaBind_Method<O, Script_Move<false, false>>);
    LUA_BIND(o, WalkToObject, CLuaBind_Method<O, Script_WalkToObject>);
    LUA_BIND(o, RunTo, CLuaBind_Method<O, Script_Move<true, false>>);
    LUA_BIND(o, WalkToAttackOnSight, CLuaBind_Method<O, Script_Move<false, true>>);
    LUA_BIND(o, RunToAttackOnSight, CLuaBind_Method<O, Script_Move<true, true>>);
    LUA_BIND(o, Patrol, CLuaBind_Method<O, Script_Patrol>);
    LUA_BIND(o, IsIdle, CLuaBind_Method<O, Script_IsAction<ACTION_IDLE>>);
    LUA_BIND(o, IsMoving, CLuaBind_Method<O, Script_IsAction<ACTION_MOVE, ACTION_MOVE_TO_TARGET, ACTION_CHARGE>>);
    LUA_BIND(o, IsRunning, CLuaBind_Method<O, Script_IsRunning>);
    LUA_BIND(o, IsInCombat, CLuaBind_Method<O, Script_IsAction<ACTION_ATTACK, ACTION_ATTACK_READY>>);
    LUA_BIND(o, Perform, CLuaBind_Method<O, Script_Perform>);
    LUA_BIND(o, FindNearestDropOff, CLuaBind_Method<O, Script_FindNearestDropOff>);
    LUA_BIND(o, TurnLootable, CLuaBind_Method<O, Script_TurnLootable>);
}
