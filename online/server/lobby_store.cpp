/*
 * Keeps the lobby's lasting data in an SQLite database: accounts, friends, alliances, trades,
 * polls and news. The constructor opens the file and creates missing tables; after that the
 * methods send SQL with bound parameters through run() for writes, query() for rows and integer()
 * for a single number. run() and query() record errors in shared fields, and the reading methods
 * answer a failed query as if nothing was found. Writes that touch several rows are wrapped in
 * BEGIN and COMMIT or ROLLBACK, so such a method must not be called while another transaction is
 * open. The small converters id(), num() and text() fix how values are stored, and lookups depend
 * on using the same ones.
 */
#include "online/server/lobby_store.h"

#include <algorithm>

namespace lobby {

namespace {

// SQLite integers are signed 64-bit; user ids keep their bits.
stx::sql::parameter id(uint64_t user) { return int64_t(user); }
// Widening to 64 bits keeps unsigned 32-bit values positive: 4294967295 is stored as that number,
// not as -1, and casting back to uint32_t returns it unchanged.
stx::sql::parameter num(int64_t v) { return v; }
// Strings are bound as blobs to match the BLOB columns. SQLite never treats a blob as equal to a
// text value, so a string bound any other way would not find these rows. Comparison is byte by
// byte, so upper and lower case differ.
stx::sql::parameter text(const std::string& t) { return stx::sql::blob{t}; }

// Undoes id(): a user id of 2^64 - 1 is stored as -1 and comes back as 2^64 - 1.
uint64_t user_at(const stx::sql::query& q, int column) { return uint64_t(q.column_integer(column)); }

// The primary keys carry rules the methods rely on: one alliance per user, one trade per seller,
// one vote per user and poll. No foreign keys are declared, so dependent rows have to be removed
// by hand. IF NOT EXISTS leaves an existing table as it is, so a column added here does not reach
// a database file that already has the table.
const char* const schema[] = {
    "CREATE TABLE IF NOT EXISTS account (user INTEGER PRIMARY KEY, name BLOB NOT NULL, "
    "email BLOB NOT NULL DEFAULT x'', referrer INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS online_value (user INTEGER NOT NULL, key INTEGER NOT NULL, "
    "value INTEGER NOT NULL, PRIMARY KEY (user, key))",
    "CREATE TABLE IF NOT EXISTS friend (user INTEGER NOT NULL, friend INTEGER NOT NULL, "
    "flag INTEGER NOT NULL, PRIMARY KEY (user, friend))",
    "CREATE TABLE IF NOT EXISTS alliance (name BLOB PRIMARY KEY, tag BLOB NOT NULL UNIQUE, "
    "motto BLOB NOT NULL, leader INTEGER NOT NULL, treasurer INTEGER NOT NULL, recruiter INTEGER NOT NULL, "
    "color INTEGER NOT NULL, symbol INTEGER NOT NULL, bank INTEGER NOT NULL, member_cap INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS member (user INTEGER PRIMARY KEY, alliance BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS trade (seller INTEGER PRIMARY KEY, offer_type INTEGER NOT NULL, "
    "offer_quantity INTEGER NOT NULL, cost_type INTEGER NOT NULL, cost_quantity INTEGER NOT NULL, "
    "buyer INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS poll (number INTEGER PRIMARY KEY, text BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS poll_option (poll INTEGER NOT NULL, number INTEGER NOT NULL, "
    "text BLOB NOT NULL, PRIMARY KEY (poll, number))",
    "CREATE TABLE IF NOT EXISTS vote (poll INTEGER NOT NULL, user INTEGER NOT NULL, "
    "option INTEGER NOT NULL, PRIMARY KEY (poll, user))",
    "CREATE TABLE IF NOT EXISTS news (number INTEGER PRIMARY KEY AUTOINCREMENT, date BLOB NOT NULL, "
    "title BLOB NOT NULL, body BLOB NOT NULL)",
};

} // namespace

store::store(const std::string& file_name) : db_(file_name)
{
    // Without an open database the schema is not attempted, and the reason is kept in error_.
    if (!db_.is_open()) {
        error_ = db_.last_error();
        return;
    }
    ok_ = true;
    for (const char* statement : schema)
        if (!run(statement))
            return;
}

// For statements whose rows don't matter. Success means that no error was reported, not that a row
// changed: an UPDATE or DELETE that matches nothing still returns true.
bool store::run(const char* statement, const parameters& p)
{
    int32_t count = 0;
    db_.execute(statement, p, count);
    if (!db_.last_error().empty()) {
        error_ = db_.last_error();
        // error_ holds the latest error, while failure_ keeps the first one, so later errors that
        // merely follow from it don't hide the cause.
        if (failure_.empty())
            failure_ = error_;
        return false;
    }
    return db_.is_open();
}

// Returns null when the statement fails. Callers test the pointer, then call step() before reading
// a column, since a query without rows is not a failure.
std::shared_ptr<stx::sql::query> store::query(const char* statement, const parameters& p)
{
    int32_t count = 0;
    std::shared_ptr<stx::sql::query> q = db_.execute(statement, p, count);
    if (!q) {
        error_ = db_.last_error();
        if (failure_.empty())
            failure_ = error_;
    }
    return q;
}

// Gives the first column of the first row. No row and a failed statement both give nullopt, so
// callers that add value_or(0) read either one as zero.
std::optional<int64_t> store::integer(const char* statement, const parameters& p)
{
    std::shared_ptr<stx::sql::query> q = query(statement, p);
    if (q && q->step())
        return q->column_integer(0);
    return std::nullopt;
}

// Accounts

void store::remember_account(uint64_t user, const std::string& name)
{
    // The update on conflict touches only the name, so a known account keeps its email and
    // referrer. Replacing the whole row would reset both to their defaults.
    run("INSERT INTO account (user, name) VALUES (?, ?) ON CONFLICT (user) DO UPDATE SET name = excluded.name",
        {id(user), text(name)});
}

bool store::account_exists(uint64_t user)
{
    return integer("SELECT 1 FROM account WHERE user = ?", {id(user)}).has_value();
}

std::string store::account_name(uint64_t user)
{
    // An unknown user gives an empty string.
    std::shared_ptr<stx::sql::query> q = query("SELECT name FROM account WHERE user = ?", {id(user)});
    return q && q->step() ? q->column_text(0) : std::string();
}

std::string store::email(uint64_t user)
{
    std::shared_ptr<stx::sql::query> q = query("SELECT email FROM account WHERE user = ?", {id(user)});
    return q && q->step() ? q->column_text(0) : std::string();
}

void store::set_email(uint64_t user, const std::string& email)
{
    // Updates an existing account only; for an unknown user no row matches and nothing is stored.
    run("UPDATE account SET email = ? WHERE user = ?", {text(email), id(user)});
}

uint64_t store::referrer(uint64_t user)
{
    return uint64_t(integer("SELECT referrer FROM account WHERE user = ?", {id(user)}).value_or(0));
}

void store::set_referrer(uint64_t user, uint64_t referrer)
{
    run("UPDATE account SET referrer = ? WHERE user = ?", {id(referrer), id(user)});
}

uint32_t store::referral_count(uint64_t user)
{
    if (user == 0)
        return 0; // 0 is how an account says it has no referrer
    return uint32_t(integer("SELECT count(*) FROM account WHERE referrer = ?", {id(user)}).value_or(0));
}

std::map<uint32_t, int32_t> store::online_values(uint64_t user)
{
    std::map<uint32_t, int32_t> values;
    if (std::shared_ptr<stx::sql::query> q = query("SELECT key, value FROM online_value WHERE user = ?", {id(user)}))
        while (q->step())
            values[uint32_t(q->column_integer(0))] = int32_t(q->column_integer(1));
    return values;
}

void store::set_online_value(uint64_t user, uint32_t key, int32_t value)
{
    // One row per user and key: a second value for the same key overwrites the first.
    run("INSERT INTO online_value (user, key, value) VALUES (?, ?, ?) "
        "ON CONFLICT (user, key) DO UPDATE SET value = excluded.value",
        {id(user), num(key), num(value)});
}

// Rankings

uint32_t store::ranked_count(uint32_t key)
{
    return uint32_t(integer("SELECT count(*) FROM online_value WHERE key = ?", {num(key)}).value_or(0));
}

// Highest value first, with ties ordered by name and then by user id, so the order is fixed and
// consecutive pages neither repeat nor skip a row while the data stays the same. Offset 20 with
// count 10 gives places 21 to 30. The join leaves out values whose user has no account row. The
// parameters follow the SQL, where LIMIT comes before OFFSET.
std::vector<ranking_row> store::ranking(uint32_t key, uint32_t offset, uint32_t count)
{
    std::vector<ranking_row> rows;
    std::shared_ptr<stx::sql::query> q =
        query("SELECT v.value, a.name FROM online_value v JOIN account a ON a.user = v.user WHERE v.key = ? "
              "ORDER BY v.value DESC, a.name, v.user LIMIT ? OFFSET ?",
              {num(key), num(count), num(offset)});
    if (q)
        while (q->step())
            rows.push_back({int32_t(q->column_integer(0)), q->column_text(1)});
    return rows;
}

// Friends

std::vector<friend_row> store::friends(uint64_t user)
{
    std::vector<friend_row> rows;
    if (std::shared_ptr<stx::sql::query> q = query("SELECT friend, flag FROM friend WHERE user = ?", {id(user)}))
        while (q->step())
            rows.push_back({user_at(*q, 0), q->column_integer(1) != 0});
    // Sorted here rather than in SQL because ids from 2^63 up are stored as negative numbers:
    // ORDER BY would put them first, the unsigned comparison puts them last.
    std::sort(rows.begin(), rows.end(), [](const friend_row& a, const friend_row& b) { return a.id < b.id; });
    return rows;
}

std::optional<friend_row> store::find_friend(uint64_t user, uint64_t friend_id)
{
    // The flag is read as an optional so that a friend whose flag is 0 stays distinct from no
    // friend at all.
    std::optional<int64_t> flag =
        integer("SELECT flag FROM friend WHERE user = ? AND friend = ?", {id(user), id(friend_id)});
    if (!flag)
        return std::nullopt;
    return friend_row{friend_id, *flag != 0};
}

// The reverse of friends(): the users who have this user on their list. A row holds for one
// direction only, so the two results can differ.
std::vector<uint64_t> store::befriended_by(uint64_t user)
{
    std::vector<uint64_t> users;
    if (std::shared_ptr<stx::sql::query> q = query("SELECT user FROM friend WHERE friend = ?", {id(user)}))
        while (q->step())
            users.push_back(user_at(*q, 0));
    std::sort(users.begin(), users.end());
    return users;
}

void store::set_friend(uint64_t user, uint64_t friend_id, bool flag)
{
    run("INSERT INTO friend (user, friend, flag) VALUES (?, ?, ?) "
        "ON CONFLICT (user, friend) DO UPDATE SET flag = excluded.flag",
        {id(user), id(friend_id), num(flag ? 1 : 0)});
}

bool store::delete_friend(uint64_t user, uint64_t friend_id)
{
    // run() also succeeds when DELETE matches nothing, so the lookup is what lets the caller learn
    // that there was no such friend.
    if (!find_friend(user, friend_id))
        return false;
    return run("DELETE FROM friend WHERE user = ? AND friend = ?", {id(user), id(friend_id)});
}

// Alliances

namespace {

// alliance_at() reads these columns by position, so the two must change together. The trailing
// space lets callers append WHERE or ORDER BY directly.
const char* const alliance_columns =
    "SELECT name, tag, motto, leader, treasurer, recruiter, color, symbol, bank, member_cap FROM alliance ";

alliance_row alliance_at(const stx::sql::query& q)
{
    alliance_row a;
    a.name = q.column_text(0);
    a.tag = q.column_text(1);
    a.motto = q.column_text(2);
    a.leader = user_at(q, 3);
    a.treasurer = user_at(q, 4);
    a.recruiter = user_at(q, 5);
    a.color = uint32_t(q.column_integer(6));
    a.symbol = uint32_t(q.column_integer(7));
    a.bank = uint32_t(q.column_integer(8));
    a.member_cap = uint32_t(q.column_integer(9));
    return a;
}

} // namespace

std::optional<alliance_row> store::alliance(const std::string& name)
{
    // The joined statement lives in a local string so that the pointer from c_str() stays valid
    // during the query.
    const std::string statement = std::string(alliance_columns) + "WHERE name = ?";
    std::shared_ptr<stx::sql::query> q = query(statement.c_str(), {text(name)});
    if (q && q->step())
        return alliance_at(*q);
    return std::nullopt;
}

bool store::tag_taken(const std::string& tag)
{
    return integer("SELECT 1 FROM alliance WHERE tag = ?", {text(tag)}).has_value();
}

std::vector<alliance_row> store::alliances()
{
    std::vector<alliance_row> rows;
    const std::string statement = std::string(alliance_columns) + "ORDER BY name";
    if (std::shared_ptr<stx::sql::query> q = query(statement.c_str()))
        while (q->step())
            rows.push_back(alliance_at(*q));
    return rows;
}

// Stores the alliance and its leader's membership together or not at all. A name or tag already in
// use breaks a key of the table, so the first insert fails and && skips the second. A leader who
// belonged to another alliance is moved to the new one.
bool store::create_alliance(const alliance_row& a)
{
    if (!run("BEGIN"))
        return false;
    const bool made =
        run("INSERT INTO alliance (name, tag, motto, leader, treasurer, recruiter, color, symbol, bank, member_cap) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {text(a.name), text(a.tag), text(a.motto), id(a.leader), id(a.treasurer), id(a.recruiter),
             num(a.color), num(a.symbol), num(a.bank), num(a.member_cap)}) &&
        run("INSERT INTO member (user, alliance) VALUES (?, ?) ON CONFLICT (user) DO UPDATE SET alliance = "
            "excluded.alliance",
            {id(a.leader), text(a.name)});
    // The transaction must end on both paths: if it stayed open, the next BEGIN would fail.
    run(made ? "COMMIT" : "ROLLBACK");
    return made;
}

void store::delete_alliance(const std::string& name)
{
    if (!run("BEGIN"))
        return;
    // Both deletes share one transaction, so no member row is left naming an alliance that is
    // gone.
    const bool done = run("DELETE FROM member WHERE alliance = ?", {text(name)}) &&
                      run("DELETE FROM alliance WHERE name = ?", {text(name)});
    run(done ? "COMMIT" : "ROLLBACK");
}

// Finds the row by name, so an alliance can't be renamed this way. Every other column is
// overwritten: start from a row read with alliance() and change what is needed, since a field left
// at its default would be stored too. A tag held by another alliance makes the whole update fail.
void store::update_alliance(const alliance_row& a)
{
    run("UPDATE alliance SET tag = ?, motto = ?, leader = ?, treasurer = ?, recruiter = ?, color = ?, symbol = ?, "
        "bank = ?, member_cap = ? WHERE name = ?",
        {text(a.tag), text(a.motto), id(a.leader), id(a.treasurer), id(a.recruiter), num(a.color), num(a.symbol),
         num(a.bank), num(a.member_cap), text(a.name)});
}

// An empty string means the user is in no alliance.
std::string store::alliance_of(uint64_t user)
{
    std::shared_ptr<stx::sql::query> q = query("SELECT alliance FROM member WHERE user = ?", {id(user)});
    return q && q->step() ? q->column_text(0) : std::string();
}

std::vector<uint64_t> store::members(const std::string& alliance)
{
    std::vector<uint64_t> users;
    if (std::shared_ptr<stx::sql::query> q = query("SELECT user FROM member WHERE alliance = ?", {text(alliance)}))
        while (q->step())
            users.push_back(user_at(*q, 0));
    std::sort(users.begin(), users.end());
    return users;
}

uint32_t store::member_count(const std::string& alliance)
{
    return uint32_t(integer("SELECT count(*) FROM member WHERE alliance = ?", {text(alliance)}).value_or(0));
}

void store::add_member(uint64_t user, const std::string& alliance)
{
    // The user is the key, so adding someone who is already a member elsewhere moves them. The
    // member cap is not checked here.
    run("INSERT INTO member (user, alliance) VALUES (?, ?) ON CONFLICT (user) DO UPDATE SET alliance = "
        "excluded.alliance",
        {id(user), text(alliance)});
}

// Only the membership row goes; the leader, treasurer and recruiter stored with the alliance stay
// as they were until update_alliance() changes them.
void store::remove_member(uint64_t user) { run("DELETE FROM member WHERE user = ?", {id(user)}); }

// Trades

namespace {

// Both trade queries must select their columns in this order, as they are read by position.
trade_row trade_at(const stx::sql::query& q)
{
    trade_row t;
    t.seller = user_at(q, 0);
    t.offer_type = int32_t(q.column_integer(1));
    t.offer_quantity = int32_t(q.column_integer(2));
    t.cost_type = int32_t(q.column_integer(3));
    t.cost_quantity = int32_t(q.column_integer(4));
    t.buyer = user_at(q, 5);
    return t;
}

} // namespace

std::optional<trade_row> store::trade(uint64_t seller)
{
    std::shared_ptr<stx::sql::query> q =
        query("SELECT seller, offer_type, offer_quantity, cost_type, cost_quantity, buyer FROM trade WHERE seller = ?",
              {id(seller)});
    if (q && q->step())
        return trade_at(*q);
    return std::nullopt;
}

void store::set_trade(const trade_row& t)
{
    // A seller has one trade, so a new one replaces the old in full, buyer included. With buyer 0
    // the trade shows up in open_trades(); with a user id there it no longer does.
    run("INSERT INTO trade (seller, offer_type, offer_quantity, cost_type, cost_quantity, buyer) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (seller) DO UPDATE SET offer_type = excluded.offer_type, "
        "offer_quantity = excluded.offer_quantity, cost_type = excluded.cost_type, "
        "cost_quantity = excluded.cost_quantity, buyer = excluded.buyer",
        {id(t.seller), num(t.offer_type), num(t.offer_quantity), num(t.cost_type), num(t.cost_quantity),
         id(t.buyer)});
}

void store::delete_trade(uint64_t seller) { run("DELETE FROM trade WHERE seller = ?", {id(seller)}); }

std::vector<trade_row> store::open_trades()
{
    std::vector<trade_row> rows;
    if (std::shared_ptr<stx::sql::query> q = query(
            "SELECT seller, offer_type, offer_quantity, cost_type, cost_quantity, buyer FROM trade WHERE buyer = 0"))
        while (q->step())
            rows.push_back(trade_at(*q));
    // Unsigned order again, for the same reason as in friends().
    std::sort(rows.begin(), rows.end(), [](const trade_row& a, const trade_row& b) { return a.seller < b.seller; });
    return rows;
}

// Polls

std::optional<poll_row> store::poll(uint32_t number)
{
    std::shared_ptr<stx::sql::query> q = query("SELECT text FROM poll WHERE number = ?", {num(number)});
    if (!q || !q->step())
        return std::nullopt;
    poll_row p;
    p.number = number;
    p.text = q->column_text(0);
    // The inner query counts the votes for each option, so an option without votes is still
    // listed, with 0. The poll's text was copied before q is reused for this second query.
    q = query("SELECT o.number, o.text, (SELECT count(*) FROM vote v WHERE v.poll = o.poll AND v.option = o.number) "
              "FROM poll_option o WHERE o.poll = ? ORDER BY o.number",
              {num(number)});
    if (q)
        while (q->step())
            p.options.push_back({uint32_t(q->column_integer(0)), q->column_text(1), uint32_t(q->column_integer(2))});
    return p;
}

std::optional<poll_row> store::current_poll()
{
    std::optional<int64_t> number = integer("SELECT max(number) FROM poll", {});
    // max() of no rows is NULL, which reads as 0: no poll has that number.
    if (!number || *number == 0)
        return std::nullopt;
    // The current poll is the one with the highest number.
    return poll(uint32_t(*number));
}

uint32_t store::add_poll(const std::string& poll_text, const std::vector<std::string>& options)
{
    // Numbers start at 1 and go on from the highest: after polls 1 to 3 the next is 4. That leaves
    // 0 free to report failure. Should the number already exist, the primary key rejects the
    // insert and nothing is kept.
    const uint32_t number = uint32_t(integer("SELECT coalesce(max(number), 0) + 1 FROM poll", {}).value_or(1));
    if (!run("BEGIN"))
        return 0;
    bool done = run("INSERT INTO poll (number, text) VALUES (?, ?)", {num(number), text(poll_text)});
    // Options are numbered from 1 in the order given, so {"yes", "no"} become 1 and 2, the numbers
    // that vote() takes. The loop stops at the first failed insert, and the rollback then removes
    // the poll as well.
    for (size_t i = 0; done && i < options.size(); ++i)
        done = run("INSERT INTO poll_option (poll, number, text) VALUES (?, ?, ?)",
                   {num(number), num(int64_t(i + 1)), text(options[i])});
    run(done ? "COMMIT" : "ROLLBACK");
    return done ? number : 0;
}

void store::vote(uint32_t poll_number, uint64_t user, uint32_t option)
{
    // Voting again changes the earlier vote instead of adding one. The option is not checked here,
    // but poll() counts only votes whose number matches a listed option.
    run("INSERT INTO vote (poll, user, option) VALUES (?, ?, ?) "
        "ON CONFLICT (poll, user) DO UPDATE SET option = excluded.option",
        {num(poll_number), id(user), num(option)});
}

// News

void store::add_news(const news_row& item)
{
    // Equal items are stored again as separate rows; a caller that wants no repeats asks
    // has_news() first.
    run("INSERT INTO news (date, title, body) VALUES (?, ?, ?)", {text(item.date), text(item.title), text(item.body)});
}

bool store::has_news(const news_row& item)
{
    // Date, title and body must all match byte for byte.
    return integer("SELECT 1 FROM news WHERE date = ? AND title = ? AND body = ?",
                   {text(item.date), text(item.title), text(item.body)})
        .has_value();
}

// Newest first by the order of insertion; the date is only stored text and plays no part in
// sorting. Skip 5 with count 10 gives the 6th to 15th newest items.
std::vector<news_row> store::news(uint32_t skip, uint32_t count)
{
    std::vector<news_row> rows;
    if (std::shared_ptr<stx::sql::query> q = query(
            "SELECT date, title, body FROM news ORDER BY number DESC LIMIT ? OFFSET ?", {num(count), num(skip)}))
        while (q->step())
            rows.push_back({q->column_text(0), q->column_text(1), q->column_text(2)});
    return rows;
}

} // namespace lobby
