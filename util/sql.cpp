#include "util/sql.h"

#include <sqlite3.h>

namespace stx {

sql::sql(const std::string& file_name)
{
    if (file_name.empty()) {
        last_error_ = "No database file";
        return;
    }
    sqlite3* connection = nullptr;
    const int result = sqlite3_open_v2(file_name.c_str(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result == SQLITE_OK) {
        connection_ = connection;
        return;
    }
    // Kept so that later statements fail visibly instead of returning nothing
    // with an empty error, which callers read as success.
    last_error_ = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(result);
    sqlite3_close(connection);
}

sql::~sql()
{
    if (connection_)
        sqlite3_close(connection_);
}

std::shared_ptr<sql::query> sql::execute(const char* statement, int32_t& count)
{
    if (!connection_)
        return nullptr;
    last_error_.clear();
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection_, statement ? statement : "", -1, &prepared, nullptr) != SQLITE_OK) {
        last_error_ = sqlite3_errmsg(connection_);
        sqlite3_finalize(prepared);
        count = 0;
        return nullptr;
    }
    if (!prepared) {
        last_error_ = "No statement";
        count = 0;
        return nullptr;
    }
    if (sqlite3_column_count(prepared) > 0)
        return std::make_shared<query>(prepared);
    sqlite3_step(prepared);
    if (sqlite3_finalize(prepared) != SQLITE_OK)
        last_error_ = sqlite3_errmsg(connection_);
    count = sqlite3_changes(connection_);
    return nullptr;
}

namespace {

int RefuseAttachAndExtensions(void*, int action, const char*, const char* function, const char*,
                              const char*)
{
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH)
        return SQLITE_DENY;
    if (action == SQLITE_FUNCTION && function && sqlite3_stricmp(function, "load_extension") == 0)
        return SQLITE_DENY;
    return SQLITE_OK;
}

} // namespace

void sql::refuse_attach_and_extensions()
{
    if (!connection_)
        return;
    sqlite3_db_config(connection_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_set_authorizer(connection_, RefuseAttachAndExtensions, nullptr);
}

std::string sql::escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

sql::query::query(sqlite3_stmt* statement) : statement_(statement) {}

sql::query::~query() { sqlite3_finalize(statement_); }

bool sql::query::step() { return sqlite3_step(statement_) == SQLITE_ROW; }

int sql::query::column_count() const { return sqlite3_column_count(statement_); }

std::string sql::query::column_name(int column) const
{
    const char* name = sqlite3_column_name(statement_, column);
    return name ? name : "";
}

sql::query::column_type sql::query::type(int column) const
{
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER: return column_type::integer;
    case SQLITE_FLOAT: return column_type::floating;
    case SQLITE_TEXT: return column_type::text;
    case SQLITE_BLOB: return column_type::blob;
    default: return column_type::null;
    }
}

int64_t sql::query::column_integer(int column) const { return sqlite3_column_int64(statement_, column); }

double sql::query::column_double(int column) const { return sqlite3_column_double(statement_, column); }

std::string sql::query::column_text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int bytes = sqlite3_column_bytes(statement_, column);
    return text ? std::string(text, static_cast<size_t>(bytes)) : std::string();
}

} // namespace stx
