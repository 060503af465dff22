// The user value database through the script functions: values come back as
// they were written, also after the next load; groups read and replace as
// tables; rows of older files load as before.
#include "online/player_db.h"

#include <gtest/gtest.h>

#include "online/tests/online_fixture.h"
#include "testsupport/program_log.h"
#include "util/log.h"
#include "util/sql.h"

namespace {

// Each test starts with no database file and no loaded user. The online client is shared by the
// whole process, so its player_db is dropped both before and after a test; otherwise one test's
// user would still be logged in for the next.
class PlayerDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = testsupport::use_temporary_appdata() + "/brx/user.vyrdb";
        // The program log makes the user folder at start.
        program_log() << "user folder" << std::endl;
        // Removed while no test has logged in yet, so rows left by an earlier run cannot reach the
        // exact row lists compared below.
        std::remove(file.c_str());
        online_client().player_db.reset();
    }
    void TearDown() override { online_client().player_db.reset(); }

    // A script error marks the test as failed but does not stop it; the lines printed up to then
    // are still returned. The source text is added to the failure so that the call can be found.
    std::vector<std::string> run(const std::string& source)
    {
        bool ok = false;
        std::vector<std::string> lines = state.run(source, &ok);
        EXPECT_TRUE(ok) << source;
        return lines;
    }
    // The rows of the file, "user name1 name2 value" with the value's storage class.
    std::vector<std::string> rows()
    {
        // Reads through a connection of its own, so the rows show what has reached the file and
        // not what player_db holds in memory.
        stx::sql db(file);
        int32_t count = 0;
        // The storage class tells apart values that print alike, such as the integer 5 and the
        // text '5'. Ordering by rowid keeps the list stable for exact comparison.
        auto q = db.execute("select user_id, name1, typeof(name2), name2, typeof(value), value from user_data "
                            "order by rowid", count);
        std::vector<std::string> out;
        // An empty table gives an empty list, which is what the delete test relies on.
        while (q && q->step())
            out.push_back(q->column_text(0) + " " + q->column_text(1) + " " + q->column_text(2) + ":" +
                          q->column_text(3) + " " + q->column_text(4) + ":" + q->column_text(5));
        return out;
    }

    std::string file;
    onlinetest::user_state state{1};
};

// The comparison with 1/3 is made inside the script, so a value rounded on its way through text
// would show as false. The quotes in the output prove that '007' and 'true' stayed texts while
// true stayed a boolean.
TEST_F(PlayerDb, ValuesRoundTripExactlyThroughTheFile)
{
    run("User_LoginLocal(3)");
    run("User_SetValue('third', 1/3) User_SetValue('big', 1234567) User_SetValue('bond', '007')"
        "User_SetValue('flag', 'true') User_SetValue('yes', true) User_SetValue('quote', \"it's\")"
        "User_SetValue('unit.', 'member') User_SetValue('unit', 'single') User_SetValue('a.b.c', 2)");
    const std::string read =
        "out(User_GetValue('third') == 1/3, User_GetValue('big'), User_GetValue('bond'), User_GetValue('flag'),"
        "User_GetValue('yes'), User_GetValue('quote'), User_GetValue('unit.'), User_GetValue('unit'),"
        "User_GetValue('a.b.c'), User_GetValue('a.b'))";
    // The last entry is nil because 'a.b' was never set: setting 'a.b.c' creates no value for the
    // shorter name. 'unit.' and 'unit' are likewise two separate names.
    const std::vector<std::string> expected = {"true 1234567 '007' 'true' true 'it's' 'member' 'single' 2 nil"};
    EXPECT_EQ(run(read), expected);
    // Logging in as user 4 replaces the loaded values, so the second login has to take those of
    // user 3 from the file.
    run("User_LoginLocal(4) User_LoginLocal(3)"); // a fresh load of user 3
    EXPECT_EQ(run(read), expected);
    run("User_LoginLocal(4)");
    EXPECT_EQ(run("out(User_GetValue('third'))"), std::vector<std::string>{"nil"}) << "users keep apart";
}

TEST_F(PlayerDb, SetsWriteOnlyChangesAndNilDeletes)
{
    run("User_LoginLocal(1) User_SetValue('level', 5)");
    EXPECT_EQ(rows(), std::vector<std::string>{"1 level text: integer:5"});
    // The first call repeats the stored value and the second changes it; a second insert instead
    // of an update would show here as two rows.
    run("User_SetValue('level', 5) User_SetValue('level', 6)");
    EXPECT_EQ(rows(), std::vector<std::string>{"1 level text: integer:6"}) << "one row, updated";
    run("User_SetValue('level', nil)");
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(run("out(User_GetValue('level'))"), std::vector<std::string>{"nil"});
}

TEST_F(PlayerDb, GroupsReadAndReplaceAsTables)
{
    run("User_LoginLocal(2) User_SetValue('unit.hp', 10) User_SetValue('unit.mp', 3)");
    EXPECT_EQ(run("local t = User_GetValue('unit.*') out(t.hp, t.mp)"), std::vector<std::string>{"10 3"});
    // Assigning a table replaces the whole group: hp is updated, mp is missing from the table and
    // is deleted, and the key 1 is skipped because it is not a text.
    run("User_SetValue('unit.*', {hp = 12, [1] = 'not a name'})");
    EXPECT_EQ(run("local t = User_GetValue('unit.*') out(t.hp, t.mp, t[1])"),
              std::vector<std::string>{"12 nil nil"});
    EXPECT_EQ(rows(), std::vector<std::string>{"2 unit text:hp integer:12"}) << "mp's row went";
    // A plain value assigned to a group goes to every member it has at that time, so both hp and
    // sp become 0.
    run("User_SetValue('unit.sp', 1) User_SetValue('unit.*', 0)");
    EXPECT_EQ(run("local t = User_GetValue('unit.*') out(t.hp, t.sp)"), std::vector<std::string>{"0 0"});
    EXPECT_EQ(run("out(User_GetValue('nothing.*'))"), std::vector<std::string>{"nil"}) << "not an empty table";
}

TEST_F(PlayerDb, RowsOfOlderFilesLoadAsBefore)
{
    {
        // The inner block closes this connection before the login opens the file. The rows must be
        // there first, since the login is what loads them.
        stx::sql db(file);
        int32_t count = 0;
        db.execute("create table if not exists user_data ( user_id int, name1 text, name2 text, value none)", count);
        db.execute("insert into user_data values (7,'n','','42'), (7,'b','','true'), (7,'f','','false'),"
                   "(7,'t','','it''s'), (7,'g','m',1.5), (7,'dup','',1), (7,'dup','',2), (7,'x','.',3)",
                   count);
        db.execute("insert into user_data values (7, 5, '', 1)", count); // a name that is no text
    }
    run("User_LoginLocal(7)");
    // The text 42 comes back as a number and true and false as booleans, while other text stays
    // text. Of the two dup rows the later one wins. 'x..' is split at its first dot, into 'x' and
    // '.', and so finds the row holding 3.
    EXPECT_EQ(run("out(User_GetValue('n'), User_GetValue('b'), User_GetValue('f'), User_GetValue('t'),"
                  "User_GetValue('g.m'), User_GetValue('dup'), User_GetValue('x..'))"),
              std::vector<std::string>{"42 true false 'it's' 1.5 2 3"});
}

TEST_F(PlayerDb, WithoutADatabaseNothingIsKept)
{
    // Setting a value before any login raises no script error; the value is simply not there when
    // read back.
    EXPECT_EQ(run("User_SetValue('x', 1) out(User_GetValue('x'))"), std::vector<std::string>{"nil"});
    EXPECT_EQ(run("out(User_LoginLocal(0), User_LoginLocal(256), User_LoginLocal(-1))"),
              std::vector<std::string>{"false false false"});
    EXPECT_FALSE(online_client().player_db);
    // The fraction is cut off before the range check, so 255.9 becomes user 255, the highest one
    // accepted; 0 and 256 lie just outside the range.
    EXPECT_EQ(run("out(User_LoginLocal(255.9))"), std::vector<std::string>{"true"});
    ASSERT_TRUE(online_client().player_db);
    EXPECT_EQ(online_client().player_db->user(), 255);
}

TEST_F(PlayerDb, AFileThatCannotOpenStillKeepsTheMemoryCopy)
{
    // The path continues below a file name that SetUp removed, so none of its folders exist and
    // the open must fail.
    cplayer_db db(file + "/no/such/folder/user.vyrdb");
    EXPECT_FALSE(db.Load(1));
    state.L.PushNumber(9);
    // SetValue takes the value from the given stack index. The stack is then cleared, so the
    // number found at index 1 afterwards can only be the one GetValue pushed.
    db.SetValue(&state.L, state.L.GetTop(), "kept");
    state.L.SetTop(0);
    db.GetValue(&state.L, "kept");
    EXPECT_EQ(state.L.ToNumber(1), 9.0f);
    state.L.SetTop(0);
}

} // namespace
