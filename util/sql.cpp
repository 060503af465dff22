/*
 * Wraps a SQLite connection and its prepared statements. execute prepares and binds, then either
 * runs the statement at once or hands it to a query that the caller steps. Errors up to that point
 * land in last_error_, while errors met during stepping come from the query's step_error.
 * restrict_for_scripts installs an authorizer that SQLite consults while preparing, so a refused
 * statement fails inside execute. set_progress_check instead acts on statements that are already
 * running.
 */
#include "util/sql.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace stx {

sql::sql(const std::string& file_name)
{
    // SQLite would take an empty name as a request for a temporary private database, so it is
    // turned away here.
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
    // A failed open can still leave a handle that must be closed. The message is copied before
    // this because it belongs to the connection; closing null does nothing.
    sqlite3_close(connection);
}

sql::~sql()
{
    // sqlite3_close refuses with SQLITE_BUSY while a prepared statement remains, so the queries
    // have to be destroyed first.
    if (connection_)
        sqlite3_close(connection_);
}

std::shared_ptr<sql::query> sql::execute(const char* statement, int32_t& count)
{
    static const std::vector<parameter> none;
    return execute(statement, none, count);
}

std::shared_ptr<sql::query> sql::execute(const char* statement, const std::vector<parameter>& parameters,
                                         int32_t& count)
{
    // Returns before last_error_ is cleared, so the message from the failed open survives; count
    // is not changed either.
    if (!connection_)
        return nullptr;
    last_error_.clear();
    sqlite3_stmt* prepared = nullptr;
    // The length -1 reads up to the terminating zero. No tail pointer is asked for, so text after
    // the first statement is ignored.
    if (sqlite3_prepare_v2(connection_, statement ? statement : "", -1, &prepared, nullptr) != SQLITE_OK) {
        last_error_ = sqlite3_errmsg(connection_);
        sqlite3_finalize(prepared);
        count = 0;
        return nullptr;
    }
    // Text holding only spaces or comments prepares without error but yields no statement.
    if (!prepared) {
        last_error_ = "No statement";
        count = 0;
        return nullptr;
    }
    // SQLite reports the largest parameter index, not the number of markers: a statement whose
    // only marker is "?5" needs five values, and a named parameter used twice needs one.
    if (sqlite3_bind_parameter_count(prepared) != static_cast<int>(parameters.size())) {
        last_error_ = "parameter count";
        sqlite3_finalize(prepared);
        count = 0;
        return nullptr;
    }
    // Binding indices start at 1. SQLITE_TRANSIENT makes SQLite copy text and blobs, which matters
    // because a returned query is stepped after the caller's vector may be gone. An empty string
    // or blob binds as a zero-length value rather than NULL, since data() is not null.
    for (size_t i = 0; i < parameters.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        const parameter& p = parameters[i];
        int rc = SQLITE_OK;
        if (const int64_t* v = std::get_if<int64_t>(&p))
            rc = sqlite3_bind_int64(prepared, index, *v);
        else if (const double* d = std::get_if<double>(&p))
            rc = sqlite3_bind_double(prepared, index, *d);
        else if (const std::string* t = std::get_if<std::string>(&p))
            rc = sqlite3_bind_text64(prepared, index, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else if (const blob* b = std::get_if<blob>(&p))
            rc = sqlite3_bind_blob64(prepared, index, b->bytes.data(), b->bytes.size(), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(prepared, index);
        if (rc != SQLITE_OK) {
            last_error_ = sqlite3_errmsg(connection_);
            sqlite3_finalize(prepared);
            count = 0;
            return nullptr;
        }
    }
    // The query takes over the statement and finalizes it. Nothing has run yet, so even an INSERT
    // with RETURNING changes no rows until the caller steps it.
    if (sqlite3_column_count(prepared) > 0)
        return std::make_shared<query>(prepared);
    sqlite3_step(prepared);
    // The step result can be ignored because sqlite3_finalize returns the error of the last
    // evaluation.
    if (sqlite3_finalize(prepared) != SQLITE_OK)
        last_error_ = sqlite3_errmsg(connection_);
    // SQLite counts only INSERT, UPDATE and DELETE here; after a CREATE TABLE the number is still
    // that of the earlier change.
    count = sqlite3_changes(connection_);
    return nullptr;
}

namespace {

// Functions that read only their arguments and the rows. Everything else
// (fts3_tokenizer, which hands out and takes code addresses, load_extension,
// the debugging functions) is refused to SQL from scripts.
constexpr std::string_view script_functions[] = {
    "->", "->>", "abs", "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "avg",
    "bm25", "ceil", "ceiling", "changes", "char", "coalesce", "concat", "concat_ws", "cos",
    "cosh", "count", "cume_dist", "current_date", "current_time", "current_timestamp", "date",
    "datetime", "degrees", "dense_rank", "exp", "first_value", "floor", "format", "glob",
    "group_concat", "hex", "highlight", "ifnull", "iif", "instr", "json", "json_array",
    "json_array_length", "json_extract", "json_group_array", "json_group_object",
    "json_insert", "json_object", "json_patch", "json_quote", "json_remove", "json_replace",
    "json_set", "json_type", "json_valid", "julianday", "lag", "last_insert_rowid",
    "last_value", "lead", "length", "like", "likelihood", "likely", "ln", "log", "log10",
    "log2", "lower", "ltrim", "match", "matchinfo", "max", "min", "mod", "nth_value", "ntile",
    "nullif", "octet_length", "offsets", "percent_rank", "pi", "pow", "power", "printf",
    "quote", "radians", "random", "randomblob", "rank", "replace", "round", "row_number",
    "rtrim", "sign", "sin", "sinh", "snippet", "soundex", "sqlite_version", "sqrt",
    "strftime", "string_agg", "substr", "substring", "sum", "tan", "tanh", "time",
    "timediff", "total", "total_changes", "trim", "trunc", "typeof", "unhex", "unicode",
    "unixepoch", "unlikely", "upper", "zeroblob",
};

// The schema rewrites that ALTER TABLE runs; SQL itself cannot call them.
constexpr std::string_view alter_table_functions[] = {
    "sqlite_drop_column", "sqlite_rename_column", "sqlite_rename_quotefix", "sqlite_rename_table",
    "sqlite_rename_test",
};

// Internal names are compared exactly, script names in lower case, so "ABS" passes. The binary
// search needs script_functions in byte order, where "_" sorts before the lower-case letters; a
// name inserted out of place could make it or others go unfound.
bool is_script_function(const char* name)
{
    if (!name)
        return false;
    for (std::string_view internal : alter_table_functions)
        if (internal == name)
            return true;
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return std::binary_search(std::begin(script_functions), std::end(script_functions), lower);
}

// Pragmas that would point SQLite at other folders or trust the schema again.
bool is_refused_pragma(const char* name)
{
    for (const char* refused : {"temp_store_directory", "data_store_directory", "trusted_schema"})
        if (name && sqlite3_stricmp(name, refused) == 0)
            return true;
    return false;
}

int AuthorizeScriptStatement(void*, int action, const char* first, const char* function,
                             const char*, const char*)
{
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH)
        return SQLITE_DENY;
    if (action == SQLITE_FUNCTION && !is_script_function(function))
        return SQLITE_DENY;
    if (action == SQLITE_PRAGMA && is_refused_pragma(first))
        return SQLITE_DENY;
    return SQLITE_OK;
}

int RunProgressCheck(void* check)
{
    return (*static_cast<std::function<bool()>*>(check))() ? 1 : 0;
}

} // namespace

void sql::restrict_for_scripts()
{
    if (!connection_)
        return;
    // The third argument switches an option on or off, and the null says the previous value is not
    // wanted. These settings act on the connection itself, apart from the name checks of the
    // authorizer.
    sqlite3_db_config(connection_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(connection_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_db_config(connection_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(connection_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_set_authorizer(connection_, AuthorizeScriptStatement, nullptr);
}

void sql::set_progress_check(std::function<bool()> check)
{
    // SQLite receives the address of this member, so the function must be stored before the
    // handler is registered and stay in place while the connection lives. The check runs in the
    // middle of a statement and must not use the connection.
    progress_check_ = std::move(check);
    if (!connection_)
        return;
    if (progress_check_)
        sqlite3_progress_handler(connection_, progress_interval, RunProgressCheck, &progress_check_);
    else
        sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
}

// "it's" becomes "it''s"; the surrounding quotes are left to the caller.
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

bool sql::query::step()
{
    last_step_ = sqlite3_step(statement_);
    return last_step_ == SQLITE_ROW;
}

std::string sql::query::step_error() const
{
    // last_step_ starts at zero, which is SQLITE_OK, so a query that was not stepped yet reports
    // no error.
    if (last_step_ == SQLITE_ROW || last_step_ == SQLITE_DONE || last_step_ == SQLITE_OK)
        return {};
    // The message is that of the connection's latest failed call, so it should be fetched before
    // the connection is used for anything else.
    return sqlite3_errmsg(sqlite3_db_handle(statement_));
}

int sql::query::column_count() const { return sqlite3_column_count(statement_); }

std::string sql::query::column_name(int column) const
{
    const char* name = sqlite3_column_name(statement_, column);
    return name ? name : "";
}

// Ask for the type before reading the value: column_text may convert the stored value, and SQLite
// leaves the reported type undefined after a conversion.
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

// SQLite converts other storage classes here, so NULL and text without a leading number both read
// as 0; type tells them apart from a real zero.
int64_t sql::query::column_integer(int column) const { return sqlite3_column_int64(statement_, column); }

double sql::query::column_double(int column) const { return sqlite3_column_double(statement_, column); }

std::string sql::query::column_text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // The byte count is taken after the text call, so it describes the UTF-8 form just produced.
    // Using it keeps embedded zero bytes; NULL becomes an empty string.
    const int bytes = sqlite3_column_bytes(statement_, column);
    return text ? std::string(text, static_cast<size_t>(bytes)) : std::string();
}

} // namespace stx
