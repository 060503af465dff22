// The setters the saved creature statements call ("O:SetPE(", "O:SetPath(",
// "O:SetAction2(" ...): each puts back exactly the value the save wrote.
//
// Target IDs are stored as they come: the saved "_TargetedCount" lines put
// the targets' counts back, whatever order the objects load in.
#include "bindings/arg_helpers.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_static_modeled.h"
#include "scenario/ai_map.h"
#include "script/lib_internal.h"

#include <algorithm>

namespace {

using O = GUnitCreature;

// Four bytes at stack indices first..first + 3, low byte first.
uint32_t IDFromBytes(LuaState* L, int first)
{
    uint32_t id = 0;
    for (int i = 3; i >= 0; --i)
        id = (id << 8) | static_cast<uint8_t>(L->ToInteger(first + i));
    return id;
}

// Two 16-bit halves at stack indices low and low + 1.
uint32_t FromHalves(LuaState* L, int low)
{
    return static_cast<uint32_t>(L->ToInteger(low + 1)) * 65536u + static_cast<uint32_t>(L->ToInteger(low));
}

int Script_SetPE(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    LuaCheckNumberArgs(L, 2);
    const float x = L->ToNumber(2), y = L->ToNumber(3);
    if (o->Map && x >= 0.0f && y >= 0.0f && x < o->Map->WorldWidth && y < o->Map->WorldHeight) {
        o->PositionEnd[0] = x;
        o->PositionEnd[1] = y;
    }
    return 0;
}

int Script_SetDest(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    LuaCheckNumberArgs(L, 3);
    const float x = L->ToNumber(2), y = L->ToNumber(3);
    const int32_t level = std::clamp(L->ToInteger(4), 0, 1);
    if (o->Dest && o->Map)
        o->Dest->MoveTo(*o->Map, x, y, level, o);
    return 0;
}

// Entry i of the table at stack index table as a number (0 when it is none).
float TableNumber(LuaState* L, int table, int i)
{
    L->PushNumber(static_cast<float>(i));
    L->GetTable(table);
    const float v = L->ToNumber(-1);
    L->SetTop(-2);
    return v;
}

bool TableHas(LuaState* L, int table, int i)
{
    L->PushNumber(static_cast<float>(i));
    L->GetTable(table);
    const bool has = !L->IsNil(-1);
    L->SetTop(-2);
    return has;
}

int32_t TableInteger(LuaState* L, int table, int i)
{
    return lualib::TruncateToInt(TableNumber(L, table, i));
}

// The portal owner's ID bytes and the wait (in seconds) of entry i, when it is a table.
void ReadPortal(LuaState* L, int table, int i, GCreaturePathNode& node)
{
    L->PushNumber(static_cast<float>(i));
    L->GetTable(table);
    if (L->IsTable(-1)) {
        const int portal = L->GetTop();
        uint32_t id = 0;
        for (int b = 4; b >= 1; --b)
            id = (id << 8) | static_cast<uint8_t>(TableInteger(L, portal, b));
        node.owner = id;
        node.wait = static_cast<uint32_t>(lualib::TruncateToInt(TableNumber(L, portal, 5) * 4.0f));
    }
    L->SetTop(-2);
}

// SetPath(count, [start,] {kind, x, y, level, portal or nil, ...}): nodes before start are skipped.
int Script_SetPath(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    L->CheckArgCountEither(3, 2, 4, 3);
    const int args = L->GetTop() - 1;
    for (int n = 1; n < args; ++n)
        if (!L->IsNumber(n + 1))
            L->ArgTypeError(n, n, "Number");
    const int table = args + 1;
    if (!L->IsTable(table))
        L->ArgTypeError(args, args, "Table");
    o->Path.clear();
    const int32_t count = L->ToInteger(2);
    const int32_t start = args == 3 ? L->ToInteger(3) : 0;
    // The nodes end where the table does, whatever count a damaged save gives.
    for (int32_t i = std::max(start, 0); i < count; ++i) {
        const int first = 5 * i + 1;
        bool any = false;
        for (int k = 0; k < 5 && !any; ++k)
            any = TableHas(L, table, first + k);
        if (!any)
            break;
        GCreaturePathNode node;
        node.kind = TableInteger(L, table, first);
        node.x = TableNumber(L, table, first + 1);
        node.y = TableNumber(L, table, first + 2);
        node.level = TableInteger(L, table, first + 3);
        ReadPortal(L, table, first + 4, node);
        o->Path.push_back(node);
    }
    return 0;
}

int Script_SetTurnInfo(LuaState* L)
{
    LuaCheckSelfCreatureObject(L);
    LuaCheckNumberArgs(L, 9);
    return 0;
}

int Script_SetForID(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    LuaCheckNumberArgs(L, 4);
    o->FormationID = IDFromBytes(L, 2);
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
int Script_SetAction(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    LuaCheckNumberArgs(L, 8);
    GCreatureAction& a = o->*Record;
    a.Type = ActionFromOldCode(L->ToInteger(2));
    a.Location[0] = L->ToNumber(3);
    a.Location[1] = L->ToNumber(4);
    a.Level = L->ToInteger(5);
    a.TargetID = IDFromBytes(L, 6);
    return 0;
}

// SetAction2(type, x, y, level, lo, hi, target x, target y, target level,
// running, flag2, delay lo, delay hi): the record as the save wrote it.
template <GCreatureAction O::*Record>
int Script_SetAction2(LuaState* L)
{
    O* o = LuaCheckSelfCreatureObject(L);
    L->CheckArgCount(14, 13);
    for (int n = 1; n <= 13; ++n) {
        const bool flag = n == 10 || n == 11;
        if (flag ? !L->IsBoolean(n + 1) : !L->IsNumber(n + 1))
            L->ArgTypeError(n, n, flag ? "Boolean" : "Number");
    }
    GCreatureAction& a = o->*Record;
    a.Type = static_cast<uint32_t>(L->ToInteger(2));
    a.Location[0] = L->ToNumber(3);
    a.Location[1] = L->ToNumber(4);
    a.Level = L->ToInteger(5);
    a.TargetID = FromHalves(L, 6);
    a.TargetLocation[0] = L->ToNumber(8);
    a.TargetLocation[1] = L->ToNumber(9);
    a.TargetLevel = L->ToInteger(10);
    const uint32_t bits =
        (L->ToBoolean(11) ? GCreatureAction::Run : 0) | (L->ToBoolean(12) ? GCreatureAction::Manual : 0);
    a.Flags = (a.Flags & ~(GCreatureAction::Run | GCreatureAction::Manual)) | bits;
    a.AutoAttackDelay = static_cast<int32_t>(FromHalves(L, 13));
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
