// The script side of an SQL database: the statement of a "DBExec" and the
// handle type "DBQuery" with its one method Fetch, shared by every state that
// offers a database to its scripts.
//
// A "DBQuery" handle carries serial numbers, never a pointer: its low 32 bits
// name the query, its high 32 bits the owner that keeps it (0 for a state with
// one database). An owner keeps only its latest query open, until its next
// statement, until Fetch has returned nil or until Close; a handle of any other
// serial fetches nil, so a stale handle can never reach a finalised statement.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "script/value.h"
#include "util/sql.h"

class LuaState;

class LuaQuerySlot {
public:
    LuaQuerySlot() = default;
    ~LuaQuerySlot() { Close(); }
    LuaQuerySlot(const LuaQuerySlot&) = delete;
    LuaQuerySlot& operator=(const LuaQuerySlot&) = delete;

    // Finalises the open query (if any); its handles fetch nil from now on.
    void Close();

private:
    friend int LuaQuery_Exec(LuaState* L, const std::shared_ptr<stx::sql>& database, LuaQuerySlot& slot,
                             const std::string& statement, uint32_t owner, int tag);
    friend int LuaQuery_Fetch(LuaState* L, LuaQuerySlot* slot, uint32_t serial, bool log_errors);

    std::mutex mutex_;
    uint32_t serial_ = 0;
    std::shared_ptr<stx::sql> database_; // outlives the query below
    std::shared_ptr<stx::sql::query> query_;
};

// Runs one statement on the database (null: the error "No database"): ends the slot's open
// query first, stops the SQL once the script's run-time limit has passed, raises
// "Database SQL Error \"<text>\"" for a failure; pushes a handle of the tag on a query with
// result columns (kept in the slot), else the changed-row count, nil for none. Returns 1.
int LuaQuery_Exec(LuaState* L, const std::shared_ptr<stx::sql>& database, LuaQuerySlot& slot,
                  const std::string& statement, uint32_t owner, int tag);

// The next row of the slot's query as a table keyed by column name (NULL and blob columns
// absent), or nil: at the end, for a stale serial or a null slot, and for a failed step, whose
// message goes to the program log as "Database SQL Error \"<text>\"" when log_errors is set.
// The query ends with its nil. Returns 1.
int LuaQuery_Fetch(LuaState* L, LuaQuerySlot* slot, uint32_t serial, bool log_errors);

// The member read handler of "DBQuery": "Fetch" pushes fetch, any other key raises the
// "DBQuery" no-member error. Returns 1.
int LuaQuery_Member(LuaState* L, LuaCFunction fetch);

// The two halves of a "DBQuery" handle's payload.
inline uint32_t LuaQueryOwner(uint64_t bits) { return static_cast<uint32_t>(bits >> 32); }
inline uint32_t LuaQuerySerial(uint64_t bits) { return static_cast<uint32_t>(bits); }

constexpr const char* LuaQueryTypeName = "DBQuery";
