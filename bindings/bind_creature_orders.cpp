// Creature orders and state tests: idle, walk and run, walk to an object,
// animations, turning into loot, the nearest drop-off. Orders the creature
// refuses return nothing all the same.
#include "bindings/arg_helpers.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_static_modeled.h"
#include "scenario/ai_map.h"

namespace {

using O = GUnitCreature;

int Script_Idle(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    o.SetIdle(L);
    return 0;
}

// WalkTo / RunTo (x, y[, level[, value]]) store the value in the order;
// the attack-on-sight forms take (x, y[, level]).
template <bool Run, bool AttackOnSight>
int Script_Move(LuaState* L, O& o, LuaArgs& a)
{
    if constexpr (AttackOnSight)
        a.CountEither(2, 3);
    else
        a.CountAtLeast(2);
    const float x = a.Number(), y = a.Number();
    const int32_t level = a.OptInt() >= 1 ? 1 : 0;
    const uint32_t value = AttackOnSight ? 0 : static_cast<uint32_t>(a.OptHandle());
    o.MoveTo(L, x, y, level, Run, AttackOnSight, value);
    return 0;
}

int Script_WalkToObject(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(1);
    const GMapObjectBase* target = a.Read<GMapObjectBase*>();
    o.MoveTo(L, target->X, target->Y, static_cast<int32_t>(target->MapLevel), false, false, 0);
    return 0;
}

// Patrol(a, b) checks its two objects and orders nothing.
int Script_Patrol(LuaState*, O&, LuaArgs& a)
{
    a.Count(2);
    a.Read<GMapObjectBase*>();
    a.Read<GMapObjectBase*>();
    return 0;
}

// Perform(animation, speed, count).
int Script_Perform(LuaState*, O& o, LuaArgs& a)
{
    LuaCheckNumberArgs(a, 3);
    const int32_t animation = a.ToInteger();
    const float speed = a.ToNumber();
    const int32_t count = a.ToInteger();
    o.PerformAnimation(animation, static_cast<float>(count), speed);
    return 0;
}

int Script_TurnLootable(LuaState*, O& o, LuaArgs& a)
{
    a.Count(0);
    o.Flags |= GMapObjectBase::Lootable;
    o.HitPoints = -1;
    return 0;
}

// FindNearestDropOff(n): the player's nearest unit that takes resource n (1 to 16).
int Script_FindNearestDropOff(LuaState* L, O& o, LuaArgs& a)
{
    LuaCheckNumberArgs(a, 1);
    const int32_t n = a.ToInteger();
    GUnitBI* found = nullptr;
    if (o.Map && n >= 1 && n <= GUnitBITemplate::resource_count)
        found = o.Map->FindNearest(o.X, o.Y, -1.0f, o.Player, n - 1);
    if (found)
        return found->PushScriptValue(L);
    return (L->PushNil()), 1;
}

template <uint32_t A, uint32_t B = A, uint32_t C = A>
int Script_IsAction(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    const uint32_t type = o.Action.Type;
    L->PushBoolean(type == A || type == B || type == C);
    return 1;
}

int Script_IsRunning(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    L->PushBoolean((o.Action.Flags & GCreatureAction::Run) != 0);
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
