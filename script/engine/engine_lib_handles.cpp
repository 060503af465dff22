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

// A member key as the error texts print it.
std::string KeyText(LuaState* L, int i)
{
    const LuaValue* key = L->Slot(i);
    if (key && key->IsString())
        return std::string(key->s->bytes, key->s->length);
    if (key && key->IsNumber()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.5g", static_cast<double>(key->n));
        return text;
    }
    return std::string();
}

// --- TriggerTable ----------------------------------------------------------------------------

GTriggerManager* RunningTriggers()
{
    return LuaRunningScenario() ? &LuaRunningScenario()->Triggers() : nullptr;
}

int TriggerTableGet(LuaState* L)
{
    if (L->Slot(1)->bits != 0)
        L->RaiseError("Dont Do This");
    const int tag = LuaFindHandleTag(L, trigger_type);
    GTrigger* trigger = nullptr;
    if (L->IsString(2) && RunningTriggers())
        trigger = RunningTriggers()->Find(KeyText(L, 2));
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
    const LuaValue& value = *L->Slot(3);
    if (const uint64_t serial = L->Slot(1)->bits) {
        GTriggerManager* manager = GTriggerManager::FindBySerial(static_cast<uint32_t>(serial));
        GTriggerDefinitions* definitions = manager ? manager->definitions() : nullptr;
        if (!definitions || !L->IsString(2))
            return 0;
        const std::string name = KeyText(L, 2);
        if (value.tag == LUA_TFUNCTION)
            definitions->functions[name] = L->g->MakeObjectRef(value);
        else if (value.tag == LUA_TBOOLEAN)
            definitions->flags[name] = value.u != 0;
        return 0;
    }
    if (value.tag != LUA_TBOOLEAN || !(L->IsString(2) || L->IsNumber(2)) || !RunningTriggers())
        return 0;
    if (GTrigger* trigger = RunningTriggers()->Find(KeyText(L, 2)))
        trigger->enabled = value.u != 0;
    return 0;
}

// --- Trigger ---------------------------------------------------------------------------------

// The receiver as a trigger of the running scenario; null when that trigger
// has gone with its scenario.
GTrigger* SelfTrigger(LuaState* L)
{
    const LuaValue* self = L->Slot(1);
    if (!self || !LuaIsHandleTypeNamed(L, self->tag, trigger_type))
        L->SelfTypeError(trigger_type);
    GTrigger* trigger = GTrigger::FindBySerial(static_cast<uint32_t>(self->u));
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
    const std::string key = KeyText(L, 2);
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
    const LuaValue* self = L->Slot(1);
    if (!self || !LuaIsHandleTypeNamed(L, self->tag, query_type))
        L->SelfTypeError(query_type);
    open_query& open = TheOpenQuery();
    std::lock_guard<std::mutex> lock(open.mutex);
    if (!open.query || self->u != open.serial) {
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
    const std::string key = KeyText(L, 2);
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
