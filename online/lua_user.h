// Stand-in for the online script library until online play is built: no user
// functions yet, and Server_GetValue over the remote-server database.
#pragma once

#include <mutex>
#include <string>

#include "app/records/static_objects.h"
#include "script/state.h"
#include "util/sql.h"

// Registers the user-account globals; flag 0 leaves the login functions out.
inline void LuaSetUp_User(LuaState* L, int flag) {}

// Server_GetValue(name): the value of that name in the remote-server table
// data: a Number, a String, or nil when there is none.
inline int Server_GetValue(LuaState* L)
{
    L->CheckArgCount(1, 1);
    if (!L->IsString(1))
        L->ArgTypeError(0, 1, "String");
    const LuaString* s = L->Slot(1)->s;
    const std::string name(s->bytes, s->length);
    std::lock_guard<std::mutex> lock(remote_server_db_mutex());
    int32_t count = 0;
    const std::string statement = "select value from data where name = '" + stx::sql::escape(name) + "'";
    auto query = remote_server_db().execute(statement.c_str(), count);
    if (!query || !query->step()) {
        L->PushNil();
        return 1;
    }
    switch (query->type(0)) {
    case stx::sql::query::column_type::integer:
        L->PushNumber(static_cast<float>(query->column_integer(0)));
        break;
    case stx::sql::query::column_type::floating:
        L->PushNumber(static_cast<float>(query->column_double(0)));
        break;
    case stx::sql::query::column_type::text:
        L->PushString(query->column_text(0));
        break;
    default:
        L->PushNil();
    }
    return 1;
}
