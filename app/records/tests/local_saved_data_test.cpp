/*
 * Tests a store of named bool, float and string entries kept in an XML-like file, the check on
 * store names, and the script functions that reach the engine's stores. Most tests put text into a
 * temporary user folder, load it, then read entries back through the getters or compare the
 * written file as text. A second temporary folder is the working directory, because load falls
 * back to it when the user folder has no copy. The script tests point the engine's user folder at
 * a temporary one, and stores they open outlive the test that opened them.
 */
#include "app/records/local_saved_data.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/records/engine.h"
#include "app/records/user_file_name.h"
#include "platform/file.h"
#include "platform/replace_file.h"
#include "util/log.h"
#include "script/tests/lib_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

using store = clocal_saved_data;

// Fixture for the store alone. Members are built in order, so work exists before cwd takes its
// path. A changed store writes itself when destroyed, so the mutex and the user folder must
// outlive it; stores local to a test body do end before these members.
struct Store : ::testing::Test {
    std::mutex mutex;
    testsupport::temp_dir user;
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd{work.path()};

    // A store loaded from the user folder after the file got text.
    std::unique_ptr<store> Loaded(const std::string& text)
    {
        // Uses the name "prefs" each time, so a second call in one test replaces the file of the
        // first.
        user.write("prefs", text);
        auto s = std::make_unique<store>(mutex);
        s->load(user.path(), "prefs");
        return s;
    }
};

// Wraps entries in the root element without escaping or checking them, so callers can pass damaged
// or foreign markup on purpose.
std::string Document(const std::string& entries)
{
    return "<local_saved_data>\n" + entries + "</local_saved_data>\n";
}

TEST_F(Store, WritesTheDocumentTheFileFormatNames)
{
    store s(mutex);
    s.load(user.path(), "prefs");
    // A name that is not yet in the store makes it dirty even when the value is false, so there is
    // something to write.
    s.set_bool("WindowMode", false);
    s.write();
    EXPECT_EQ(user.read("prefs"), Document("\t<v name=\"WindowMode\" type=\"bool\">0</v>\n"));
    // One name holds one entry whatever its type: the float takes the place of the bool, and the
    // next file has a single element. Floats are written with six decimals, so 1920 becomes
    // 1920.000000.
    s.set_float("WindowMode", 1920.0f);
    s.write();
    EXPECT_EQ(user.read("prefs"), Document("\t<v name=\"WindowMode\" type=\"float\">1920.000000</v>\n"));
    EXPECT_FALSE(s.dirty());
}

TEST_F(Store, RoundTripOfEveryType)
{
    {
        // The inner scope ends this store before the second one loads, so the values can only
        // travel through the file.
        store s(mutex);
        s.load(user.path(), "prefs");
        s.set_bool("VSync", true);
        s.set_bool("Off", false);
        // -0.25 and 1920 are exact in binary and fit in six decimals, so they can be compared with
        // EXPECT_EQ after the round trip. A value such as 0.0000001 would be written as 0.000000.
        s.set_float("Volume", -0.25f);
        s.set_float("ScreenResolutionX", 1920.0f);
        // Holds the characters that would break the markup if they were written without escaping.
        s.set_string("Name", "a < b & \"c\" > d");
        // The parser trims blanks at the ends of a text, so this checks that the blanks inside it
        // survive.
        s.set_string("Spaced", "inner  blanks");
        s.set_string("Empty", "");
        EXPECT_TRUE(s.dirty());
    } // written by the destructor
    store back(mutex);
    back.load(user.path(), "prefs");
    bool b = false;
    float f = 0.0f;
    std::string text;
    EXPECT_TRUE(back.get_bool("VSync", b));
    EXPECT_TRUE(b);
    // b is still true from VSync, so a false afterwards shows that the getter stored the value and
    // did not just return success.
    EXPECT_TRUE(back.get_bool("Off", b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(back.get_float("Volume", f));
    EXPECT_EQ(f, -0.25f);
    EXPECT_TRUE(back.get_float("ScreenResolutionX", f));
    EXPECT_EQ(f, 1920.0f);
    EXPECT_EQ(back.get("Name", b, f, text), store::type_string);
    EXPECT_EQ(text, "a < b & \"c\" > d");
    EXPECT_TRUE(back.get_string("Spaced", text));
    EXPECT_EQ(text, "inner  blanks");
    // An empty string is an entry of its own: the getter succeeds and overwrites the text left
    // from "Spaced", unlike for a missing name.
    EXPECT_TRUE(back.get_string("Empty", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(back.dirty());
}

TEST_F(Store, GettersLeaveTheCallersDefaultUnlessTheTypeMatches)
{
    auto s = Loaded(Document("\t<v name=\"F\" type=\"float\">2.5</v>\n"));
    bool b = true;
    // F exists but holds a float. Asking for it as a bool fails without converting 2.5, and b
    // keeps its default.
    EXPECT_FALSE(s->get_bool("F", b));
    EXPECT_TRUE(b);
    float f = 7.0f;
    EXPECT_FALSE(s->get_float("Missing", f));
    EXPECT_EQ(f, 7.0f);
    std::string text = "keep";
    // get reports the type it found and takes one output for each type. With type_none the
    // caller's text stays as it was.
    EXPECT_EQ(s->get("Missing", b, f, text), store::type_none);
    EXPECT_EQ(text, "keep");
}

TEST_F(Store, OnlyChangesMarkTheStoreDirty)
{
    struct change_case {
        const char* name;
        void (*change)(store&);
        bool dirty;
    };
    // Dirty depends on the stored type and value. 0.5000001f is a different float from 0.5f and
    // counts as a change, although both would be written as 0.500000. The string "0.5" over the
    // float 0.5 counts too, since the type differs.
    const change_case cases[] = {
        {"same bool", [](store& s) { s.set_bool("B", true); }, false},
        {"other bool", [](store& s) { s.set_bool("B", false); }, true},
        {"float where a bool is", [](store& s) { s.set_float("B", 1.0f); }, true},
        {"same float", [](store& s) { s.set_float("F", 0.5f); }, false},
        {"other float", [](store& s) { s.set_float("F", 0.5000001f); }, true},
        {"same string", [](store& s) { s.set_string("S", "x"); }, false},
        {"other string", [](store& s) { s.set_string("S", "y"); }, true},
        {"string where a float is", [](store& s) { s.set_string("F", "0.5"); }, true},
        {"new entry", [](store& s) { s.set_bool("New", false); }, true},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store of the previous pass is gone by now and may have written its change to prefs.
        // Loaded overwrites that file, so each case starts from the same three entries.
        auto s = Loaded(Document("\t<v name=\"B\" type=\"bool\">1</v>\n"
                                 "\t<v name=\"F\" type=\"float\">0.5</v>\n"
                                 "\t<v name=\"S\" type=\"string\">x</v>\n"));
        // Loading must leave the store unmarked, or the cases that expect true would pass without
        // any change.
        ASSERT_FALSE(s->dirty());
        c.change(*s);
        EXPECT_EQ(s->dirty(), c.dirty);
    }
}

struct parse_case {
    const char* name;
    std::string file;
    // Expected entries as name=type:value; "-" for absent.
    std::vector<std::pair<std::string, std::string>> expected;
};

// Turns an entry into one comparable text. Floats go through std::to_string and so have six
// decimals: 2 gives "float:2.000000". An empty string gives "string:", which stays distinct from
// "-" for a missing name.
std::string Describe(store& s, const std::string& name)
{
    bool b = false;
    float f = 0.0f;
    std::string text;
    switch (s.get(name, b, f, text)) {
    case store::type_bool:
        return b ? "bool:1" : "bool:0";
    case store::type_float:
        return "float:" + std::to_string(f);
    case store::type_string:
        return "string:" + text;
    default:
        return "-";
    }
}

TEST_F(Store, ParseRules)
{
    // Two kinds of bad input behave differently. A well-formed element that is no usable entry,
    // such as one of type int or one with its text split by a comment, is skipped and parsing goes
    // on. Broken markup or a bad number ends the parse but keeps earlier entries. With "1.5x", b
    // has already been added with the value 0 when the parse stops, so b reads 0.000000 while c is
    // absent.
    const parse_case cases[] = {
        {"only the text 1 is true, after trimming",
         Document("<v name=\"a\" type=\"bool\">true</v><v name=\"b\" type=\"bool\"> 1 \n</v>"
                  "<v name=\"c\" type=\"bool\">0</v>"),
         {{"a", "bool:0"}, {"b", "bool:1"}, {"c", "bool:0"}}},
        {"a float that is not all number ends the parse",
         Document("<v name=\"a\" type=\"float\">2</v><v name=\"b\" type=\"float\">1.5x</v>"
                  "<v name=\"c\" type=\"string\">after</v>"),
         {{"a", "float:2.000000"}, {"b", "float:0.000000"}, {"c", "-"}}},
        {"elements that are not entries are skipped",
         Document("<w name=\"w\" type=\"bool\">1</w><v name=\"n\">1</v><v type=\"bool\">1</v>"
                  "<v name=\"t\" type=\"int\">1</v><v name=\"e\" type=\"string\"><x/></v>"
                  "<v name=\"two\" type=\"string\">a<!--x-->b</v><v name=\"ok\" type=\"string\"> s </v>"),
         {{"w", "-"}, {"n", "-"}, {"t", "-"}, {"e", "-"}, {"two", "-"}, {"ok", "string:s"}}},
        {"a string entry without text is empty, other entries without text are skipped",
         Document("<v name=\"s\" type=\"string\"></v><v name=\"b\" type=\"bool\"/><v name=\"f\" type=\"float\"/>"
                  "<v name=\"after\" type=\"bool\">1</v>"),
         {{"s", "string:"}, {"b", "-"}, {"f", "-"}, {"after", "bool:1"}}},
        {"a later entry replaces an earlier one",
         Document("<v name=\"a\" type=\"bool\">1</v><v name=\"a\" type=\"string\">x</v>"),
         {{"a", "string:x"}}},
        {"another root name gives nothing",
         "<settings><v name=\"a\" type=\"bool\">1</v></settings>",
         {{"a", "-"}}},
        {"a cut-off file keeps the entries before the damage",
         "<local_saved_data>\n\t<v name=\"a\" type=\"bool\">1</v>\n\t<v name=\"b\" type=\"float\">3</v>\n"
         "\t<v name=\"c\" type=\"str",
         {{"a", "bool:1"}, {"b", "float:3.000000"}, {"c", "-"}}},
        {"damage in the middle keeps what came before it",
         Document("<v name=\"a\" type=\"string\">x</v><v name=\"b\" type=\"bool\">1</v oops><v name=\"c\" "
                  "type=\"bool\">1</v>"),
         {{"a", "string:x"}, {"b", "-"}, {"c", "-"}}},
        {"damage before the first entry gives nothing", "<local_saved_data <v name=\"a\" type=\"bool\">1</v>",
         {{"a", "-"}}},
        {"an empty file gives nothing", "", {{"a", "-"}}},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Loaded(c.file);
        for (const auto& [name, want] : c.expected)
            EXPECT_EQ(Describe(*s, name), want) << name;
        // Loading does not count as a change, even when the parse stopped at damage or a later
        // entry replaced an earlier one.
        EXPECT_FALSE(s->dirty());
    }
}

TEST_F(Store, EveryCutOfAFileKeepsTheEntriesBeforeTheCut)
{
    const std::vector<std::string> entries = {
        "\t<v name=\"a\" type=\"bool\">1</v>\n", "\t<v name=\"b\" type=\"float\">2.500000</v>\n",
        "\t<v name=\"c\" type=\"string\">x &amp; &lt;y&gt;</v>\n", "\t<v name=\"d\" type=\"bool\">0</v>\n"};
    std::string whole = "<local_saved_data>\n";
    std::vector<size_t> ends;
    for (const std::string& e : entries) {
        whole += e;
        // Each end is a length that includes "</v>" but not the newline. For entry a the root line
        // has 19 characters and the entry 31, so whole is 50 long and the end is 49. A cut at 48
        // leaves "</v" and must lose the entry, a cut at 49 must keep it.
        ends.push_back(whole.size() - 1); // just after "</v>"
    }
    // Cuts inside this closing tag must still give all four entries, so the root need not be
    // closed.
    whole += "</local_saved_data>\n";
    const char* names[] = {"a", "b", "c", "d"};
    // The cut is a length, so 0 tests an empty file and whole.size() the complete one.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        auto s = Loaded(whole.substr(0, cut));
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(Describe(*s, names[i]) != "-", cut >= ends[i]) << names[i];
    }
}

TEST_F(Store, AFailedFloatKeepsItsEarlierValue)
{
    // Never loaded: parse adds to whatever the store already holds, so entries can be set first.
    store s(mutex);
    s.set_float("a", 4.0f);
    // parse takes the path as given, so the file goes into the working folder, where the plain
    // name "more" finds it.
    work.write("more", Document("<v name=\"a\" type=\"float\">nope</v>"));
    s.parse("more");
    // A failed number leaves an existing entry at its old value. In ParseRules the same failure on
    // a new name leaves an entry of 0.
    EXPECT_EQ(Describe(s, "a"), "float:4.000000");
}

TEST_F(Store, WorkingFolderCopyServesAsTheStart)
{
    // Only the working folder has the file, so load must fall back to it.
    work.write("prefs", Document("<v name=\"Shipped\" type=\"bool\">1</v>"));
    store s(mutex);
    EXPECT_TRUE(s.load(user.path(), "prefs"));
    EXPECT_EQ(Describe(s, "Shipped"), "bool:1");
    // The path names the user folder although the text came from elsewhere, so later writes go
    // there and leave the working folder's copy alone.
    EXPECT_EQ(s.path(), user.path() + "\\prefs");
    // Loading the fallback does not copy it; the user's file first appears with the write below.
    EXPECT_FALSE(platform::exists(user.file("prefs")));
    s.set_bool("Mine", true);
    s.write();
    EXPECT_TRUE(platform::exists(user.file("prefs")));
    EXPECT_EQ(Describe(s, "Shipped"), "bool:1");
    // The user folder now has its own file, and a new store must find the added entry in it.
    store again(mutex);
    again.load(user.path(), "prefs");
    EXPECT_EQ(Describe(again, "Mine"), "bool:1");
}

TEST_F(Store, AWriteThatCannotOpenItsFileStaysDirtyAndIsLogged)
{
    testsupport::use_temporary_appdata();
    store s(mutex);
    // A missing folder is no error for load. The trouble shows only when write tries to create its
    // file there.
    s.load(user.file("no such folder"), "prefs");
    s.set_bool("a", true);
    s.write();
    EXPECT_TRUE(s.dirty());
    const std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
    // Stops the test here if the log is empty, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match only at the start, so this tests the beginning of the line
    // and leaves the path after it open.
    EXPECT_EQ(lines.back().rfind("Local saved data not saved: cannot create a file beside ", 0), 0u) << lines.back();
}

// A disk that fills up part way: the old file stays whole, nothing is left beside it, the store
// stays dirty, and the next write that succeeds replaces the file.
TEST_F(Store, AWriteCutShortKeepsTheOldFile)
{
    testsupport::use_temporary_appdata();
    store s(mutex);
    s.load(user.path(), "prefs");
    for (int i = 0; i < 400; ++i)
        s.set_string("key" + std::to_string(i), std::string(40, 'v'));
    s.write();
    const std::string complete = user.read("prefs");
    // The file must be larger than the limit set below, or the failing write would fit. Each of
    // the 400 entries takes at least 75 bytes, which makes 30000 or more.
    ASSERT_GT(complete.size(), 16384u);

    s.set_string("key0", "changed");
    // Lets the write begin and then fail part way, so the new content is incomplete when the error
    // comes.
    platform::test::fail_writes_after(16384);
    s.write();
    // Lifts the limit again; left in place, it would also stop the retry further down.
    platform::test::fail_writes_after(-1);
    EXPECT_EQ(user.read("prefs"), complete);
    EXPECT_TRUE(s.dirty());
    // The pattern matches prefs itself and any file whose name starts with it, so a count of 1
    // means that only the real file is there.
    EXPECT_EQ(platform::find_files(user.file("prefs*")).size(), 1u) << "the temporary file is gone";
    const std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("No space left on device"), std::string::npos) << lines.back();

    // The failed write left the store dirty, so this call tries again without a new change.
    s.write_if_dirty();
    EXPECT_FALSE(s.dirty());
    store reread(mutex);
    reread.load(user.path(), "prefs");
    bool b;
    float f;
    std::string text;
    EXPECT_EQ(reread.get("key0", b, f, text), store::type_string);
    EXPECT_EQ(text, "changed");
    EXPECT_EQ(reread.get("key399", b, f, text), store::type_string);
}

TEST(IsNameInsideFolder, RejectsNamesThatLeave)
{
    // Only a whole component ".." moves up, so "..x" and "x.." are plain names. "a/../../b" goes
    // down one level and up two, which leaves the folder. Both slashes separate. A colon after a
    // single leading letter counts as a drive, while the one in "Save: 1" does not.
    const std::pair<const char*, bool> cases[] = {
        {"options", true},        {"Saves/Slot1.vyrsav", true}, {"a\\b", true},
        {"..x", true},            {"x..", true},                {"..", false},
        {"../options", false},    {"a/../../b", false},         {"sub\\..\\..\\x", false},
        {"/etc/passwd", false},   {"\\Windows", false},         {"C:\\x", false},
        {"c:relative", false},    {"Save: 1", true},
    };
    for (const auto& [name, inside] : cases)
        EXPECT_EQ(IsNameInsideFolder(name), inside) << name;
}

// The script functions on the engine's stores, with the user folder in a
// temporary folder. Named stores stay in the engine's table, so every test
// uses its own names.
struct ScriptFunctions : ::testing::Test {
    const std::string& appdata = testsupport::use_temporary_appdata(); // script errors are logged
    testsupport::temp_dir user;
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd{work.path()};
    // This initializer runs before the constructor body, so it keeps the folder from before the
    // change.
    std::string saved_folder = engine().user_folder;
    libtest::ScriptState state;

    ScriptFunctions()
    {
        engine().user_folder = user.path();
        clocal_saved_data::register_script_functions(&state.L);
    }
    // engine() is shared with other tests, so the old folder must be back before this temporary
    // one is deleted.
    ~ScriptFunctions() override { engine().user_folder = saved_folder; }
};

TEST_F(ScriptFunctions, ReadAndWriteByType)
{
    // With two arguments set uses the main store, with three the first names the store. That is
    // why 'k' set in sf_named reads nil from the main one. Strings keep their type: '5' equals '5'
    // but not 5. Setting nil, a table or a function keeps the old value, so nil does not remove an
    // entry.
    const libtest::Case cases[] = {
        {"main store",
         "set_local_saved_data('sf_b', true) set_local_saved_data('sf_f', 2.5) set_local_saved_data('sf_s', 'x')\n"
         "out(get_local_saved_data('sf_b'), get_local_saved_data('sf_f'), get_local_saved_data('sf_s'))\n"
         "set_local_saved_data('sf_s', '5') local v = get_local_saved_data('sf_s')\n"
         "out(v == '5', v == 5, get_local_saved_data('sf_missing'))",
         {"true 2.5 x", "true false nil"}},
        {"values of other types change nothing",
         "set_local_saved_data('sf_t', 1) set_local_saved_data('sf_t', {}) set_local_saved_data('sf_t', nil)\n"
         "set_local_saved_data('sf_t', print) out(get_local_saved_data('sf_t'))",
         {"1"}},
        {"named store",
         "set_local_saved_data('sf_named', 'k', false) out(get_local_saved_data('sf_named', 'k'))\n"
         "out(get_local_saved_data('k'))",
         {"false", "nil"}},
        {"too few arguments", "get_local_saved_data()", {}, "Incorrect number of paramters wanted 1 or 2 got 0"},
        {"too many arguments", "set_local_saved_data('a', 'b', 'c', 'd')", {},
         "Incorrect number of paramters wanted 2 or 3 got 4"},
        {"key must be a String", "get_local_saved_data(1)", {}, "Paramter 1 incorrect type wanted String got Number"},
        {"second name must be a String", "set_local_saved_data('f', 2, 3)", {},
         "Paramter 2 incorrect type wanted String got Number"},
        {"remove takes one String", "remove_local_saved_data_file()", {},
         "Incorrect number of paramters wanted 1 got 0"},
        {"store names stay in the user folder", "set_local_saved_data('../escape', 'k', 1)", {},
         "Local saved data file name \"../escape\" leaves the user folder"},
        {"absolute store names are refused", "get_local_saved_data('/tmp/escape', 'k')", {},
         "Local saved data file name \"/tmp/escape\" leaves the user folder"},
        {"remove refuses names outside too", "remove_local_saved_data_file('sub/../../x')", {},
         "Local saved data file name \"sub/../../x\" leaves the user folder"},
    };
    for (const libtest::Case& c : cases)
        libtest::ExpectCase(state, c);
}

TEST_F(ScriptFunctions, StoreNamesCannotReplaceTheEnginesOwnFiles)
{
    // These files get known contents so that the end of the test can show that no refused call
    // touched them.
    user.write("Gameplay.vyrdb", "database");
    user.write("InterfaceData.dat", "interface");
    user.write("Saves/Precious.vyrsav", "saved game");
    // Names are compared without regard to case and after "./" is dropped. Only the place directly
    // in the user folder is reserved, so mods/Gameplay.vyrdb and mods/Saves pass. The four
    // backslashes in the C++ text are two in the script, which stand for one in the name and in
    // the message.
    const libtest::Case cases[] = {
        {"the gameplay database", "set_local_saved_data('Gameplay.vyrdb', 'k', 1)", {},
         "Local saved data file name \"Gameplay.vyrdb\" names a file of the engine"},
        {"the main store in another case", "get_local_saved_data('LOCAL_SAVED_DATA', 'k')", {},
         "Local saved data file name \"LOCAL_SAVED_DATA\" names a file of the engine"},
        {"through a dot folder", "set_local_saved_data('./interfacedata.DAT', 'k', 1)", {},
         "Local saved data file name \"./interfacedata.DAT\" names a file of the engine"},
        {"the database's journal", "set_local_saved_data('gameplay.vyrdb-journal', 'k', 1)", {},
         "Local saved data file name \"gameplay.vyrdb-journal\" names a file of the engine"},
        {"a log", "set_local_saved_data('log3.txt', 'k', 1)", {},
         "Local saved data file name \"log3.txt\" names a file of the engine"},
        {"removing the database", "remove_local_saved_data_file('gameplay.vyrdb')", {},
         "Local saved data file name \"gameplay.vyrdb\" names a file of the engine"},
        {"a store in a subfolder of the same name is fine", "set_local_saved_data('mods/Gameplay.vyrdb', 'k', 1)",
         {}},
        {"removing a saved game", "remove_local_saved_data_file('Saves/Precious.vyrsav')", {},
         "Local saved data file name \"Saves/Precious.vyrsav\" names a file of the engine"},
        {"a store in place of the saves folder", "set_local_saved_data('saves', 'k', 1)", {},
         "Local saved data file name \"saves\" names a file of the engine"},
        {"inside it by another path", "get_local_saved_data('./SAVES\\\\x', 'k')", {},
         "Local saved data file name \"./SAVES\\x\" names a file of the engine"},
        {"a folder named like it further down is fine", "set_local_saved_data('mods/Saves', 'k', 1)", {}},
    };
    for (const libtest::Case& c : cases)
        libtest::ExpectCase(state, c);
    // Forces out pending writes. Had a refused call still opened and changed a store, its file
    // would be overwritten here and the checks below would fail.
    WriteChangedLocalSavedData();
    EXPECT_EQ(user.read("Gameplay.vyrdb"), "database");
    EXPECT_EQ(user.read("InterfaceData.dat"), "interface");
    EXPECT_EQ(user.read("Saves/Precious.vyrsav"), "saved game");
}

TEST_F(ScriptFunctions, NamedStoresLoadFromTheUserFolderAndWriteAtFrameEnd)
{
    user.write("sf_load", Document("<v name=\"k\" type=\"float\">3</v>"));
    // The first use of the name loads the file, so k is readable at once, and j then makes the
    // store dirty.
    auto run = state.RunScript("out(get_local_saved_data('sf_load', 'k')) set_local_saved_data('sf_load', 'j', 'new')");
    EXPECT_EQ(run.output, std::vector<std::string>{"3"});
    EXPECT_TRUE(local_saved_data_stores().contains("sf_load"));
    WriteChangedLocalSavedData();
    EXPECT_NE(user.read("sf_load").find("<v name=\"j\" type=\"string\">new</v>"), std::string::npos);

    // Nothing changed: nothing is written.
    platform::remove_file(user.file("sf_load"));
    // The value equals the stored one, so the store stays unmarked. The file was just deleted, so
    // any write would show by bringing it back.
    state.RunScript("set_local_saved_data('sf_load', 'j', 'new')");
    WriteChangedLocalSavedData();
    EXPECT_FALSE(platform::exists(user.file("sf_load")));
}

TEST_F(ScriptFunctions, RemoveDeletesTheFileOfAnyStore)
{
    // Covers removal by name alone: no script has opened this store, so it is not in the table.
    user.write("sf_never_opened", "whatever");
    EXPECT_EQ(state.RunScript("remove_local_saved_data_file('sf_never_opened')").error, "");
    EXPECT_FALSE(platform::exists(user.file("sf_never_opened")));

    // The store is open and dirty but has no file yet, since changes wait for
    // WriteChangedLocalSavedData.
    state.RunScript("set_local_saved_data('sf_open', 'k', 1)");
    ASSERT_TRUE(local_saved_data_stores().contains("sf_open"));
    EXPECT_EQ(state.RunScript("remove_local_saved_data_file('sf_open')").error, "");
    EXPECT_FALSE(local_saved_data_stores().contains("sf_open"));
    // A dirty store writes itself when destroyed, so dropping it from the table must not leave a
    // new file behind.
    EXPECT_FALSE(platform::exists(user.file("sf_open")));
    // Opened again, it starts empty.
    EXPECT_EQ(state.RunScript("out(get_local_saved_data('sf_open', 'k'))").output, std::vector<std::string>{"nil"});
    EXPECT_EQ(state.RunScript("remove_local_saved_data_file('sf_missing_file')").error, "");
}

TEST(LocalSavedDataThreads, ChangesFromAnotherThreadAreNeverLost)
{
    testsupport::temp_dir user;
    std::mutex mutex;
    store s(mutex);
    s.load(user.path(), "prefs");
    // The thread captures s by reference, so it must be joined before s goes out of scope.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            s.set_float("counter", static_cast<float>(i));
    });
    // Writes overlap with changes. A value set while a write is under way must leave the store
    // dirty, otherwise the last write_if_dirty would skip it and the file would keep an older
    // number.
    for (int i = 0; i < 200; ++i)
        s.write_if_dirty();
    writer.join();
    // After the join no more changes can come, so this write must put the last value, 1999, into
    // the file.
    s.write_if_dirty();
    store back(mutex);
    back.load(user.path(), "prefs");
    EXPECT_EQ(Describe(back, "counter"), "float:1999.000000");
}

} // namespace
