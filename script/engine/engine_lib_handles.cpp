// The handle types "TriggerTable", "Trigger" and "DBQuery", and DBExec.
//
// DBExec runs on the gameplay database; its "DBQuery" handles (script/sql_query.h)
// fetch nil once the gameplay database closes.
#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "bindings/game_sources.h"
#include "scenario/scenario.h"
#include "script/args.h"
#include "script/bind_family.h"
#include "script/engine/engine_lib.h"
#include "script/engine/engine_lib_internal.h"
#include "script/handle_names.h"
#include "script/lib_internal.h"
#include "script/sql_query.h"
#include "util/sql.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr char trigger_table_type[] = "TriggerTable";
constexpr char trigger_type[] = "Trigger";
constexpr const char* query_type = LuaQueryTypeName;

// --- TriggerTable ----------------------------------------------------------------------------

GTriggerManager* RunningTriggers()
{
    return LuaRunningScenario() ? &LuaRunningScenario()->Triggers() : nullptr;
}

int TriggerTableGet(LuaState* L)
{
    if (LuaMemberHandleBits(L) != 0)
        L->RaiseError("Dont Do This");
    const int tag = LuaFindHandleTag(L, trigger_type);
    GTrigger* trigger = nullptr;
    if (LuaMemberKeyValue(L).IsString() && RunningTriggers())
        trigger = RunningTriggers()->Find(LuaMemberKeyText(L));
    if (!trigger || tag < 0)
        L->PushNil();
    else
        L->PushHandle(trigger->Serial(), tag);
    return 1;
}

// While the trigger script loads (the handle names its manager): functions and
// initial flags go into the definition record. Afterwards a Boolean switches a
// trigger on or off. A handle kept past its loading defines nothing.
int TriggerTableSet(LuaState* L)
{
    const LuaValue& value = LuaAssignedValue(L);
    const LuaValue& key = LuaMemberKeyValue(L);
    if (const uint64_t serial = LuaMemberHandleBits(L)) {
        GTriggerManager* manager = GTriggerManager::FindBySerial(static_cast<uint32_t>(serial));
        GTriggerDefinitions* definitions = manager ? manager->definitions() : nullptr;
        if (!definitions || !key.IsString())
            return 0;
        const std::string name = LuaMemberKeyText(L);
        if (value.tag == LUA_TFUNCTION)
            definitions->functions[name] = L->MakeObjectRef(value);
        else if (value.tag == LUA_TBOOLEAN)
            definitions->flags[name] = value.u != 0;
        return 0;
    }
    if (value.tag != LUA_TBOOLEAN || !(key.IsString() || key.IsNumber()) || !RunningTriggers())
        return 0;
    if (GTrigger* trigger = RunningTriggers()->Find(LuaMemberKeyText(L)))
        trigger->enabled = value.u != 0;
    return 0;
}

// --- Trigger ---------------------------------------------------------------------------------

// The receiver as a trigger of the running scenario; null when that trigger
// has gone with its scenario.
GTrigger* SelfTrigger(LuaState* L)
{
    LuaCheckSelfTypeNamed(L, trigger_type);
    GTrigger* trigger = GTrigger::FindBySerial(LuaMemberHandleKey(L));
    if (!RunningTriggers() || !RunningTriggers()->Contains(trigger))
        return nullptr;
    return trigger;
}

int TriggerEnable(LuaState* L)
{
    if (GTrigger* trigger = SelfTrigger(L))
        trigger->enabled = true;
    return 0;
}

int TriggerDisable(LuaState* L)
{
    if (GTrigger* trigger = SelfTrigger(L))
        trigger->enabled = false;
    return 0;
}

// Back to the start of its function. A trigger resetting itself cannot
// unwind the thread it runs on; it only changes its flags.
int TriggerReset(LuaState* L)
{
    GTrigger* trigger = SelfTrigger(L);
    if (!trigger)
        return 0;
    trigger->enabled = true;
    trigger->waiting = false;
    if (trigger != L)
        trigger->RewindThread(); // the trigger's function is first on its stack
    return 0;
}

int TriggerGet(LuaState* L)
{
    const std::string key = LuaMemberKeyText(L);
    if (key == "Enable")
        L->PushCFunction(TriggerEnable);
    else if (key == "Disable")
        L->PushCFunction(TriggerDisable);
    else if (key == "Reset")
        L->PushCFunction(TriggerReset);
    else
        L->PushNil();
    return 1;
}

// --- DBQuery ---------------------------------------------------------------------------------

LuaQuerySlot& TheOpenQuery()
{
    static LuaQuerySlot slot;
    return slot;
}

int Fetch(LuaState* L)
{
    LuaCheckSelfTypeNamed(L, query_type);
    return LuaQuery_Fetch(L, &TheOpenQuery(), LuaQuerySerial(LuaMemberHandleBits(L)), false);
}

int DBQueryGet(LuaState* L) { return LuaQuery_Member(L, Fetch); }

} // namespace

void LuaEngine_CloseQueries() { TheOpenQuery().Close(); }

namespace engine_lib {

void RegisterTriggerTable(LuaState* L)
{
    LuaHandleType& type = L->RegisterHandleType(trigger_table_type);
    type.get = TriggerTableGet;
    type.set = TriggerTableSet;
}

void RegisterTrigger(LuaState* L)
{
    LuaHandleType& type = L->RegisterHandleType(trigger_type);
    type.get = TriggerGet;
}

void RegisterDBQuery(LuaState* L)
{
    LuaHandleType& type = L->RegisterHandleType(query_type);
    type.get = DBQueryGet;
}

int DBExec(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string statement(a.String());
    return LuaQuery_Exec(L, engine().gameplay_db, TheOpenQuery(), statement, 0, LuaFindHandleTag(L, query_type));
}

} // namespace engine_lib
