/*
 * Runs SQL statements for scripts and hands their result rows back one table at a time. A
 * statement with result columns leaves its query in the slot and gives the script a handle whose
 * serial must still match at each fetch. The slot's mutex covers storing, stepping and closing, so
 * Close waits while a fetch is stepping. Running and fetching each set up their own time limit,
 * since the one made for the statement is gone by the time rows are read.
 */
#include "script/sql_query.h"

#include "script/bind_family.h"
#include "script/state.h"
#include "util/log.h"

namespace {

// While it lives, SQL run on the database stops once the calling script's run-time limit has
// passed; Check then raises the limit error, so a recursive query cannot outrun the limit.
class ScriptTimeLimit {
public:
    ScriptTimeLimit(LuaState* L, stx::sql& database) : L_(L), database_(database)
    {
        // A true answer is kept, so Check still sees the stop after the SQL call has returned. The
        // callback captures this, so the destructor must remove it from the database.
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

std::string SqlErrorText(const std::string& text) { return "Database SQL Error \"" + text + "\""; }

void PushRow(LuaState* L, stx::sql::query& q)
{
    L->PushNewTable();
    const int row = L->GetTop();
    for (int c = 0; c < q.column_count(); ++c) {
        const std::string name = q.column_name(c);
        if (name.empty())
            continue;
        L->PushString(name);
        // Script numbers are floats, so an integer column holding 16777217 arrives as 16777216.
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
            // Drops the name pushed above: -2 lowers the top by one, leaving the row table topmost
            // for the next column.
            L->SetTop(-2);
            continue;
        }
        L->SetTable(row);
    }
}

} // namespace

void LuaQuerySlot::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    query_.reset();
    database_.reset();
}

int LuaQuery_Exec(LuaState* L, const std::shared_ptr<stx::sql>& database, LuaQuerySlot& slot,
                  const std::string& statement, uint32_t owner, int tag)
{
    if (!database)
        L->RaiseError(SqlErrorText("No database"));
    slot.Close(); // an open read would hold locks the new statement may need
    int32_t count = 0;
    ScriptTimeLimit limit(L, *database);
    std::shared_ptr<stx::sql::query> query = database->execute(statement.c_str(), count);
    // Comes before the SQL error test, so that a statement stopped by the limit raises the limit
    // error.
    limit.Check();
    if (!query && !database->last_error().empty())
        L->RaiseError(SqlErrorText(database->last_error()));
    if (query) {
        std::lock_guard<std::mutex> lock(slot.mutex_);
        slot.database_ = database;
        slot.query_ = query;
        // Handles given out earlier stop matching here. Owner 2 with serial 5 gives the payload
        // 0x200000005; the cast widens the owner before the shift.
        ++slot.serial_;
        L->PushHandle(static_cast<uint64_t>(owner) << 32 | slot.serial_, tag < 0 ? LUA_THANDLE : tag);
        return 1;
    }
    if (count >= 1)
        L->PushNumber(static_cast<float>(count));
    else
        L->PushNil();
    return 1;
}

int LuaQuery_Fetch(LuaState* L, LuaQuerySlot* slot, uint32_t serial, bool log_errors)
{
    if (!slot) {
        L->PushNil();
        return 1;
    }
    std::lock_guard<std::mutex> lock(slot->mutex_);
    if (!slot->query_ || serial != slot->serial_) {
        L->PushNil();
        return 1;
    }
    const std::shared_ptr<stx::sql> database = slot->database_; // outlives the limit below
    ScriptTimeLimit limit(L, *database);
    if (!slot->query_->step()) {
        // The text is read while the query exists, and the slot is emptied before Check can raise,
        // so a fetch stopped by the limit leaves no query open.
        const std::string error = slot->query_->step_error();
        slot->query_.reset();
        slot->database_.reset();
        limit.Check();
        if (log_errors && !error.empty())
            program_log() << SqlErrorText(error) << std::endl;
        L->PushNil();
        return 1;
    }
    PushRow(L, *slot->query_);
    return 1;
}

int LuaQuery_Member(LuaState* L, LuaCFunction fetch)
{
    const std::string key = LuaMemberKeyText(L);
    if (key != "Fetch")
        L->NoMemberError(LuaQueryTypeName, key.c_str());
    L->PushCFunction(fetch);
    return 1;
}
