// The handle types "TriggerTable", "Trigger" and "DBQuery", and DBExec.
//
// A "DBQuery" handle carries a serial number, not a pointer: only the query of
// the latest DBExec is kept open, until the next DBExec, until Fetch has
// returned nil or until the gameplay database closes. A handle of any other
// serial fetches nil, so a stale handle can never reach a freed query.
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
#include "util/sql.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr char trigger_table_type[] = "TriggerTable";
constexpr char trigger_type[] = "Trigger";
constexpr char query_type[] = "DBQuery";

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

struct open_query {
    std::mutex mutex;
    uint32_t serial = 0;
    std::shared_ptr<stx::sql> database; // outlives the query below
    std::shared_ptr<stx::sql::query> query;
};

open_query& TheOpenQuery()
{
    static open_query q;
    return q;
}

// While it lives, SQL run on the database stops once the calling script's run-time limit has
// passed; Check then raises the limit error, so a recursive query cannot outrun the limit.
class ScriptTimeLimit {
public:
    ScriptTimeLimit(LuaState* L, stx::sql& database) : L_(L), database_(database)
    {
        database_.set_progress_check([this] { return passed_ = passed_ || L_->RunTimeLimitPassed(); });
    }
    ~ScriptTimeLimit() { database_.set_progress_check({}); }
    ScriptTimeLimit(const ScriptTimeLimit&) = delete;
    ScriptTimeLimit& operator=(const ScriptTimeLimit&) = delete;

    void Check()
    {
        if (passed_)
            L_->RaiseError("Run time limit reached");
    }

private:
    LuaState* L_;
    stx::sql& database_;
    bool passed_ = false;
};

void PushRow(LuaState* L, stx::sql::query& q)
{
    L->PushNewTable();
    const int row = L->GetTop();
    for (int c = 0; c < q.column_count(); ++c) {
        L->PushString(q.column_name(c));
        switch (q.type(c)) {
        case stx::sql::query::column_type::integer:
            L->PushNumber(static_cast<float>(q.column_integer(c)));
            break;
        case stx::sql::query::column_type::floating:
            L->PushNumber(static_cast<float>(q.column_double(c)));
            break;
        case stx::sql::query::column_type::text:
            L->PushString(q.column_text(c));
            break;
        default:
            L->SetTop(-2);
            continue;
        }
        L->SetTable(row);
    }
}

int Fetch(LuaState* L)
{
    LuaCheckSelfTypeNamed(L, query_type);
    const uint32_t serial = LuaMemberHandleKey(L);
    open_query& open = TheOpenQuery();
    std::lock_guard<std::mutex> lock(open.mutex);
    if (!open.query || serial != open.serial) {
        L->PushNil();
        return 1;
    }
    const std::shared_ptr<stx::sql> database = open.database; // outlives the limit below
    ScriptTimeLimit limit(L, *database);
    const bool row = open.query->step();
    if (!row) {
        open.query.reset();
        open.database.reset();
        limit.Check();
        L->PushNil();
        return 1;
    }
    PushRow(L, *open.query);
    return 1;
}

int DBQueryGet(LuaState* L)
{
    const std::string key = LuaMemberKeyText(L);
    if (key != "Fetch")
        L->NoMemberError(query_type, key.c_str());
    L->PushCFunction(Fetch);
    return 1;
}

[[noreturn]] void RaiseSqlError(LuaState* L, const std::string& text)
{
    L->RaiseError("Database SQL Error \"" + text + "\"");
}

} // namespace

void LuaEngine_CloseQueries()
{
    open_query& open = TheOpenQuery();
    std::lock_guard<std::mutex> lock(open.mutex);
    open.query.reset();
    open.database.reset();
}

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
    std::shared_ptr<stx::sql> database = engine().gameplay_db;
    if (!database)
        RaiseSqlError(L, "No database");
    LuaEngine_CloseQueries(); // an open read would hold locks the new statement may need
    int32_t count = 0;
    ScriptTimeLimit limit(L, *database);
    std::shared_ptr<stx::sql::query> query = database->execute(statement.c_str(), count);
    limit.Check();
    if (!query && !database->last_error().empty())
        RaiseSqlError(L, database->last_error());
    if (query) {
        const int tag = LuaFindHandleTag(L, query_type);
        open_query& open = TheOpenQuery();
        std::lock_guard<std::mutex> lock(open.mutex);
        open.database = database;
        open.query = query;
        ++open.serial;
        L->PushHandle(open.serial, tag < 0 ? LUA_THANDLE : tag);
        return 1;
    }
    if (count >= 1)
        L->PushNumber(static_cast<float>(count));
    else
        L->PushNil();
    return 1;
}

} // namespace engine_lib
