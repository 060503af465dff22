// The setters the saved creature statements call ("O:SetPE(", "O:SetPath(",
// "O:SetAction2(" ...): each puts back exactly the value the save wrote.
//
// Target IDs are stored as they come: the saved "_TargetedCount" lines put
// the targets' counts back, whatever order the objects load in.
#include "bindings/arg_helpers.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_static_modeled.h"
#include "game/step.h"
#include "scenario/ai_map.h"
#include "script/lib_internal.h"

#include <algorithm>

namespace {

using O = GUnitCreature;

// Four bytes from the cursor on, low byte first.
uint32_t IDFromBytes(LuaArgs& a)
{
    uint32_t id = 0;
    for (int shift = 0; shift < 32; shift += 8)
        id |= static_cast<uint32_t>(static_cast<uint8_t>(a.ToInteger())) << shift;
    return id;
}

// Two 16-bit halves from the cursor on, low half first.
uint32_t FromHalves(LuaArgs& a)
{
    const int32_t low = a.ToInteger(), high = a.ToInteger();
    return static_cast<uint32_t>(high) * 65536u + static_cast<uint32_t>(low);
}

int Script_SetPE(LuaState*, O& o, LuaArgs& a)
{
    LuaCheckNumberArgs(a, 2);
    const float x = a.ToNumber(), y = a.ToNumber();
    if (o.Map && x >= 0.0f && y >= 0.0f && x < o.Map->WorldWidth && y < o.Map->WorldHeight) {
        o.PositionEnd[0] = x;
        o.PositionEnd[1] = y;
    }
    return 0;
}

int Script_SetDest(LuaState*, O& o, LuaArgs& a)
{
    LuaCheckNumberArgs(a, 3);
    const float x = a.ToNumber(), y = a.ToNumber();
    const int32_t level = std::clamp(a.ToInteger(), 0, 1);
    if (o.Dest && o.Map)
        o.Dest->MoveTo(*o.Map, x, y, level, &o);
    return 0;
}

// Entry i of a table as a number (0 when it is none).
float TableNumber(const LuaTable* table, int i)
{
    const LuaValue& v = table->GetAny(LuaValue::Number(static_cast<float>(i)));
    return v.IsNumber() ? v.n : 0.0f;
}

bool TableHas(const LuaTable* table, int i)
{
    return !table->GetAny(LuaValue::Number(static_cast<float>(i))).IsNil();
}

int32_t TableInteger(const LuaTable* table, int i)
{
    return lualib::TruncateToInt(TableNumber(table, i));
}

// The portal owner's ID bytes and the wait (in seconds) of entry i, when it is a table.
void ReadPortal(const LuaTable* table, int i, GCreaturePathNode& node)
{
    const LuaValue& entry = table->GetAny(LuaValue::Number(static_cast<float>(i)));
    if (!entry.IsTable())
        return;
    const LuaTable* portal = entry.t;
    uint32_t id = 0;
    for (int b = 4; b >= 1; --b)
        id = (id << 8) | static_cast<uint8_t>(TableInteger(portal, b));
    node.owner = id;
    node.wait = static_cast<uint32_t>(lualib::TruncateToInt(TableNumber(portal, 5) * steps_per_second));
}

// SetPath(count, [start,] {kind, x, y, level, portal or nil, ...}): nodes before start are skipped.
int Script_SetPath(LuaState*, O& o, LuaArgs& a)
{
    a.CountEither(2, 3);
    const int args = a.Size();
    for (int n = 1; n < args; ++n)
        if (!a.At(n).IsNumber())
            a.TypeError("Number");
    const LuaTable* table = a.At(args).Table();
    o.Path.clear();
    const int32_t count = a.At(1).ToInteger();
    const int32_t start = args == 3 ? a.ToInteger() : 0;
    // The nodes end where the table does, whatever count a damaged save gives.
    for (int32_t i = std::max(start, 0); i < count; ++i) {
        const int first = 5 * i + 1;
        bool any = false;
        for (int k = 0; k < 5 && !any; ++k)
            any = TableHas(table, first + k);
        if (!any)
            break;
        GCreaturePathNode node;
        node.kind = TableInteger(table, first);
        node.x = TableNumber(table, first + 1);
        node.y = TableNumber(table, first + 2);
        node.level = TableInteger(table, first + 3);
        ReadPortal(table, first + 4, node);
        o.Path.push_back(node);
    }
    return 0;
}

int Script_SetTurnInfo(LuaState*, O&, LuaArgs& a)
{
    LuaCheckNumberArgs(a, 9);
    return 0;
}

int Script_SetForID(LuaState*, O& o, LuaArgs& a)
{
    LuaCheckNumberArgs(a, 4);
    o.FormationID = IDFromBytes(a);
    return 0;
}

// The action types of older saves.
uint32_t ActionFromOldCode(int32_t code)
{
    switch (code) {
    case 2: case 8: case 16: case 32: return ACTION_MOVE;
    case 4: case 64: return ACTION_CHARGE;
    case 128: return ACTION_ATTACK;
    case 256: return ACTION_ATTACK_READY;
    case 512: return ACTION_PERFORM;
    case 1024: return ACTION_REACT;
    case 2048: return ACTION_REACT_RESTORED;
    case 8192: return ACTION_STUCK;
    default: return ACTION_IDLE;
    }
}

// SetAction(type, x, y, level, b1, b2, b3, b4) with an old type code.
template <GCreatureAction O::*Record>
int Script_SetAction(LuaState*, O& o, LuaArgs& a)
{
    LuaCheckNumberArgs(a, 8);
    GCreatureAction& action = o.*Record;
    action.Type = ActionFromOldCode(a.ToInteger());
    action.Location[0] = a.ToNumber();
    action.Location[1] = a.ToNumber();
    action.Level = a.ToInteger();
    action.TargetID = IDFromBytes(a);
    return 0;
}

// SetAction2(type, x, y, level, lo, hi, target x, target y, target level,
// running, flag2, delay lo, delay hi): the record as the save wrote it.
template <GCreatureAction O::*Record>
int Script_SetAction2(LuaState*, O& o, LuaArgs& a)
{
    a.Count(13);
    for (int n = 1; n <= 13; ++n) {
        const bool flag = n == 10 || n == 11;
        if (flag ? !a.At(n).IsBoolean() : !a.At(n).IsNumber())
            a.TypeError(flag ? "Boolean" : "Number");
    }
    a.At(1);
    GCreatureAction& action = o.*Record;
    action.Type = static_cast<uint32_t>(a.ToInteger());
    action.Location[0] = a.ToNumber();
    action.Location[1] = a.ToNumber();
    action.Level = a.ToInteger();
    action.TargetID = FromHalves(a);
    action.TargetLocation[0] = a.ToNumber();
    action.TargetLocation[1] = a.ToNumber();
    action.TargetLevel = a.ToInteger();
    const bool running = a.ToBoolean(), manual = a.ToBoolean();
    const uint32_t bits = (running ? GCreatureAction::Run : 0) | (manual ? GCreatureAction::Manual : 0);
    action.Flags = (action.Flags & ~(GCreatureAction::Run | GCreatureAction::Manual)) | bits;
    action.AutoAttackDelay = static_cast<int32_t>(FromHalves(a));
    return 0;
}

} // namespace

void RegisterCreatureRestoreSetters(LuaInterfacePropertyManager<O>& o)
{
    LUA_BIND(o, SetPE, CLuaBind_Method<O, Script_SetPE>);
    LUA_BIND(o, SetDest, CLuaBind_Method<O, Script_SetDest>);
    LUA_BIND(o, SetPath, CLuaBind_Method<O, Script_SetPath>);
    LUA_BIND(o, SetTurnInfo, CLuaBind_Method<O, Script_SetTurnInfo>);
    LUA_BIND(o, SetForID, CLuaBind_Method<O, Script_SetForID>);
    LUA_BIND(o, SetAction, CLuaBind_Method<O, Script_SetAction<&O::Action>>);
    LUA_BIND(o, SetPrevAction, CLuaBind_Method<O, Script_SetAction<&O::PrevAction>>);
    LUA_BIND(o, SetAction2, CLuaBind_Method<O, Script_SetAction2<&O::Action>>);
    LUA_BIND(o, SetPrevAction2, CLuaBind_Method<O, Script_SetAction2<&O::PrevAction>>);
}
