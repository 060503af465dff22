/*
 * Tests a small SQL wrapper over a database file. A statement goes through execute, which returns
 * a query object when there are rows to step through and null otherwise. Null therefore means
 * either success without rows or failure, and last_error tells them apart. The change count is an
 * output argument that row-returning statements leave untouched.
 */
#include "util/sql.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace {

class SqlTest : public ::testing::Test {
protected:
    testsupport::temp_dir dir;
    // Declared after dir because the file lives in that folder; the reverse order of destruction
    // closes the database first.
    stx::sql db{dir.file("test.vyrdb")};
    int32_t count = -1;

    // For statements that return no rows: null is the expected result, and the empty error text
    // proves it was not a failure.
    void run(const char* statement)
    {
        EXPECT_FALSE(db.execute(statement, count)) << statement;
        EXPECT_EQ(db.last_error(), "") << statement;
    }
};

TEST_F(SqlTest, ChangeCounts)
{
    ASSERT_TRUE(db.is_open());
    run("create table units (name text, hp integer)");
    EXPECT_EQ(count, 0);
    run("insert into units values ('knight', 10), ('archer', 5), ('mage', 3)");
    EXPECT_EQ(count, 3);
    run("update units set hp = hp + 1");
    EXPECT_EQ(count, 3);
    run("delete from units where name = 'mage'");
    EXPECT_EQ(count, 1);
}

TEST_F(SqlTest, RowsComeBackAsAQueryAndLeaveTheCount)
{
    run("create table t (i integer, r real, s text, b blob, n)");
    run("insert into t values (7, 2.5, 'x''y', x'0102', null)");
    // A marker value, to show that a select does not write the count.
    count = 42;
    auto q = db.execute("select i, r, s, b, n from t", count);
    ASSERT_TRUE(q);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(db.last_error(), "");
    ASSERT_EQ(q->column_count(), 5);
    ASSERT_TRUE(q->step());
    using type = stx::sql::query::column_type;
    const type types[] = {type::integer, type::floating, type::text, type::blob, type::null};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(q->type(c), types[c]) << c;
    EXPECT_EQ(q->column_name(2), "s");
    EXPECT_EQ(q->column_integer(0), 7);
    EXPECT_EQ(q->column_double(1), 2.5);
    EXPECT_EQ(q->column_text(2), "x'y");
    EXPECT_FALSE(q->step());
    EXPECT_EQ(q->step_error(), "") << "the end of the rows is no error";

    // A select without matches still returns a query; the emptiness shows only when step returns
    // false.
    auto none = db.execute("select * from t where i = 0", count);
    ASSERT_TRUE(none);
    EXPECT_EQ(count, 42);
    EXPECT_FALSE(none->step());
}

TEST_F(SqlTest, AStepThatFailsKeepsItsMessage)
{
    // Prepared fine, fails only when the row is computed.
    auto q = db.execute("select abs(-9223372036854775807 - 1)", count);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->step_error(), "") << "not stepped yet";
    EXPECT_FALSE(q->step());
    // step returns false both at the end of the rows and on failure, so callers need step_error to
    // tell a complete result from a broken one.
    EXPECT_EQ(q->step_error(), "integer overflow");
}

TEST_F(SqlTest, ErrorsLeaveTheirTextAndNoQuery)
{
    run("create table k (name text primary key)");
    run("insert into k values ('a')");
    // The cases fail at different stages: nothing to run, a syntax error, an unknown table, and a
    // duplicate key found during execution. All must return null with a text.
    const struct {
        const char* statement;
        const char* error; // "" for any non-empty text
    } cases[] = {
        {"", "No statement"},
        {"   ", "No statement"},
        {"-- only a comment", "No statement"},
        {"selec 1", ""},
        {"select * from missing_table", ""},
        {"insert into k values ('a')", ""}, // fails while running
    };
    for (const auto& c : cases) {
        count = 99;
        EXPECT_FALSE(db.execute(c.statement, count)) << c.statement;
        if (*c.error)
            EXPECT_EQ(db.last_error(), c.error) << c.statement;
        else
            EXPECT_NE(db.last_error(), "") << c.statement;
    }
    // The next good statement clears the error.
    run("insert into k values ('b')");
    EXPECT_EQ(count, 1);
}

TEST_F(SqlTest, OnlyTheFirstOfTwoStatementsRuns)
{
    // The second statement is dropped without an error, so table b never exists and the insert
    // into it below fails.
    run("create table a (x); create table b (x)");
    run("insert into a values (1)");
    count = 5;
    EXPECT_FALSE(db.execute("insert into b values (1)", count));
    EXPECT_NE(db.last_error(), "");
    // On an open database this failure resets the count to 0, unlike a failed open, which leaves
    // it alone.
    EXPECT_EQ(count, 0);
}

TEST_F(SqlTest, DataPersistsInTheFile)
{
    run("create table v (x)");
    run("insert into v values (3)");
    // A second connection while db is still open; it sees the rows without any explicit commit or
    // close.
    stx::sql again(dir.file("test.vyrdb"));
    auto q = again.execute("select x from v", count);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->step());
    EXPECT_EQ(q->column_integer(0), 3);
}

// Bound values keep their storage class where the column lets them, and a
// quote in a bound text is just a character.
TEST_F(SqlTest, BoundParametersKeepTheirValues)
{
    // The declared type "none" matches no known type name, so v gets numeric affinity. That is why
    // the text "007" is stored as the integer 7.
    run("create table t (k text, v none)");
    using P = stx::sql::parameter;
    const std::vector<std::pair<P, stx::sql::query::column_type>> cases = {
        {P{}, stx::sql::query::column_type::null},
        {P{int64_t{-7}}, stx::sql::query::column_type::integer},
        {P{1.0 / 3.0}, stx::sql::query::column_type::floating},
        {P{std::string("it's")}, stx::sql::query::column_type::text},
        // Numeric affinity turns a text that looks like a number into one; a blob stays.
        {P{std::string("007")}, stx::sql::query::column_type::integer},
        {P{stx::sql::blob{"007"}}, stx::sql::query::column_type::blob},
        {P{stx::sql::blob{""}}, stx::sql::query::column_type::blob},
    };
    // The index, bound as text, is the key of each row, so the later lookups can pair a row with
    // its case.
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_FALSE(db.execute("insert into t values (?, ?)", {P{std::to_string(i)}, cases[i].first}, count));
        EXPECT_EQ(db.last_error(), "");
        EXPECT_EQ(count, 1);
    }
    // Key "2" is the third case. Binding the double directly keeps it exact, with no rounding
    // through decimal text.
    auto q = db.execute("select v from t where k = ?", {P{std::string("2")}}, count);
    ASSERT_TRUE(q && q->step());
    EXPECT_EQ(q->column_double(0), 1.0 / 3.0);
    for (size_t i = 0; i < cases.size(); ++i) {
        auto row = db.execute("select v from t where k = ?", {P{std::to_string(i)}}, count);
        ASSERT_TRUE(row && row->step()) << i;
        EXPECT_EQ(row->type(0), cases[i].second) << i;
    }
    auto quoted = db.execute("select v from t where v = ?", {P{std::string("it's")}}, count);
    ASSERT_TRUE(quoted && quoted->step());
    EXPECT_EQ(quoted->column_text(0), "it's");
    // A blob equals only another blob, so this finds the blob row and not the one where "007"
    // became a number.
    auto blob = db.execute("select v from t where v = ?", {P{stx::sql::blob{"007"}}}, count);
    ASSERT_TRUE(blob && blob->step());
    EXPECT_EQ(blob->column_text(0), "007");

    // One placeholder and no values: the mismatch is reported as an error instead of leaving the
    // placeholder null.
    EXPECT_FALSE(db.execute("select v from t where k = ?", {}, count));
    EXPECT_EQ(db.last_error(), "parameter count");
}

TEST(Sql, FailedOpenStaysVisibleToLaterStatements)
{
    testsupport::temp_dir dir;
    for (const std::string& name : {dir.file("no/such/folder/x.vyrdb"), std::string()}) {
        stx::sql db(name);
        EXPECT_FALSE(db.is_open());
        EXPECT_NE(db.last_error(), "") << name;
        int32_t count = 17;
        // Without an open database the statement returns null, an error text remains available,
        // and the count keeps its 17.
        EXPECT_FALSE(db.execute("create table t (x)", count));
        EXPECT_NE(db.last_error(), "") << name;
        EXPECT_EQ(count, 17);
    }
}

TEST(Sql, EscapeDoublesSingleQuotes)
{
    // Only single quotes are doubled. The result has no surrounding quotes, so the caller adds
    // them.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"O'Brien", "O''Brien"}, {"plain", "plain"}, {"''", "''''"}, {"", ""},
                 {"\"x\"", "\"x\""}};
    for (const auto& c : cases)
        EXPECT_EQ(stx::sql::escape(c.in), c.out);
}

} // namespace
