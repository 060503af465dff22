#include "online/lua_user.h"

#include "app/records/static_objects.h"
#include "script/args.h"
#include "util/sql.h"

#include <mutex>
#include <string>

int Server_GetValue(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string name(a.String());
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
