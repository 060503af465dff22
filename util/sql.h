// One SQLite connection and the text of the last error. Each execute runs the
// first statement of its text; statements with result columns come back as
// queries for the caller to step. A connection and its queries are used by one
// thread at a time (callers that share one hold their own mutex), and a query
// must not outlive the connection that prepared it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace stx {

class sql {
public:
    class query;

    // Opens read-write, creating the file when missing. A failed open (or an
    // empty name) leaves no connection and a last error that says so, and
    // every execute then fails with that error.
    explicit sql(const std::string& file_name);
    ~sql();
    sql(const sql&) = delete;
    sql& operator=(const sql&) = delete;

    bool is_open() const { return connection_ != nullptr; }

    // From now on SQL cannot reach files beside this database or native code:
    // statements that attach or detach databases, call a function outside a
    // list of pure ones (load_extension, fts3_tokenizer, ...) or set the
    // temporary folder fail to prepare ("not authorized"); defensive mode and
    // an untrusted schema are on, extension loading and the FTS3 tokenizer
    // switch are off.
    void restrict_for_scripts();

    // Called every few thousand steps of a running statement; true stops the
    // statement with SQLite's "interrupted" error. An empty function removes it.
    void set_progress_check(std::function<bool()> check);

    // A query when the statement has result columns (count untouched);
    // otherwise runs it once, sets count to the changed rows and returns empty.
    // Errors leave their text in last_error(); an empty text: "No statement".
    std::shared_ptr<query> execute(const char* statement, int32_t& count);

    // A value bound to the "?" parameters of a statement, in order: no text
    // is ever spliced into the statement, and each value keeps its storage
    // class (a text that looks like a number stays a text unless the column's
    // affinity converts it; a blob never converts).
    struct blob {
        std::string bytes;
    };
    using parameter = std::variant<std::monostate, int64_t, double, std::string, blob>;
    // The same as execute, with the parameters bound first; a parameter count
    // that does not match the statement's fails with "parameter count".
    std::shared_ptr<query> execute(const char* statement, const std::vector<parameter>& parameters,
                                   int32_t& count);

    // Empty after a successful execute.
    const std::string& last_error() const { return last_error_; }

    // Doubles every single quote, for a value placed between single quotes.
    static std::string escape(const std::string& text);

private:
    static constexpr int progress_interval = 4096;

    sqlite3* connection_ = nullptr;
    std::string last_error_;
    std::function<bool()> progress_check_;
};

class sql::query {
public:
    enum class column_type { integer, floating, text, blob, null };

    explicit query(sqlite3_stmt* statement);
    ~query();
    query(const query&) = delete;
    query& operator=(const query&) = delete;

    // True while a row is available.
    bool step();
    // Why the last step gave no row: SQLite's message, empty at the end of the rows.
    std::string step_error() const;
    int column_count() const;
    std::string column_name(int column) const;
    column_type type(int column) const;
    int64_t column_integer(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;

    sqlite3_stmt* statement() const { return statement_; }

private:
    sqlite3_stmt* statement_;
    int last_step_ = 0;
};

} // namespace stx
