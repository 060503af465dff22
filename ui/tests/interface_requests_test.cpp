// The interface scripts' database, scenario requests, display and sound settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "audio/audio_system.h"
#include "platform/steam.h"
#include "testsupport/program_log.h"
#include "ui/interface.h"
#include "ui/tests/interface_fixture.h"
#include "util/log.h"

namespace {

using lines = std::vector<std::string>;

// A value as text; a table as its "key=value;" pairs sorted by key.
std::string Describe(const LuaValue& v)
{
    // Tags are tried one by one, and strings are copied by length, so a zero byte inside one
    // doesn't cut it short.
    if (v.IsNil())
        return "nil";
    if (v.tag == LUA_TBOOLEAN)
        return v.u ? "true" : "false";
    // "%g" keeps six significant digits and drops trailing zeros: 1.0 reads "1" and 0.5 reads
    // "0.5". Expected texts have to be written that way.
    if (v.IsNumber()) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v.n));
        return text;
    }
    if (v.IsString())
        return std::string(v.s->bytes, v.s->length);
    // Functions and engine handles all read "other", so a test can't tell them apart by this text.
    if (!v.IsTable())
        return "other";
    // The map gives a fixed order whatever order Next visits the keys in. Keys with the same text,
    // such as 1 and "1", share one entry, and the one visited last stays.
    std::map<std::string, std::string> pairs;
    LuaValue key, value;
    // Next finds its place by key, so the body must leave key unchanged. Nested tables are
    // described by recursion, so a table must not contain itself.
    while (v.t->Next(key, value))
        pairs[Describe(key)] = Describe(value);
    std::string text = "{";
    for (const auto& [k, x] : pairs)
        text += k + "=" + x + ";";
    return text + "}";
}

// out(...): the descriptions of its arguments, appended.
std::string& Out()
{
    // One buffer for the whole program, because a native script function has no object to write
    // to. Result() empties it before each chunk.
    static std::string text;
    return text;
}

// Nothing separates the descriptions, so two nils read "nilnil". A call that gives no value at all
// adds nothing, which tells it from one that returns nil. The returned 0 is the number of results
// for the script.
int ScriptOut(LuaState* L)
{
    for (int i = 1; i <= L->GetTop(); ++i)
        Out() += Describe(*L->Slot(i));
    return 0;
}

class InterfaceRequests : public uitest::InterfaceFixture {
protected:
    // Builds the interface without a main script and adds out(). A test calls it before its first
    // Result(), since the chunks run in this interface.
    GInterface& StartWithHelpers()
    {
        GInterface& ui = Make(nullptr);
        ui.RegisterFunction("out", ScriptOut);
        return ui;
    }

    // Runs the chunk: what it gave out(), or the error text.
    std::string Result(const std::string& chunk)
    {
        // Both stores are emptied first, so the text returned belongs to this chunk alone.
        errors().clear();
        Out().clear();
        // On failure, whatever out() collected before the error is dropped. Only the first error
        // is given, after "error: ", or a bare "error" if none was recorded.
        if (!Run(chunk))
            return errors().empty() ? "error" : "error: " + errors().front();
        return Out();
    }

    // The count of log lines so far, taken before an action and handed to LogFrom() afterwards to
    // see what the action added.
    static size_t LogSize() { return testsupport::log_lines(program_log().file_path()).size(); }
    static lines LogFrom(size_t first)
    {
        const lines all = testsupport::log_lines(program_log().file_path());
        // With nothing added, first equals the size and the result is empty. The check also keeps
        // the start iterator from passing the end.
        return first < all.size() ? lines(all.begin() + static_cast<long>(first), all.end()) : lines{};
    }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(InterfaceRequests, DBExecRunsOneStatementAndFetchReadsItsRows)
{
    // All cases share this interface and its database, so their order matters: the first creates
    // table t, the next two fill it, and the later ones read those two rows.
    StartWithHelpers();
    struct Case {
        const char* name;
        const char* chunk;
        std::string result; // R, or a part of the error text after "error: "
    };
    // The fetch case asks four times for two rows. Row one lacks its blob b, row two lacks b and
    // the NULL name, and the last two calls give nil.
    const Case cases[] = {
        {"a table", "out(Interface:DBExec('CREATE TABLE t (name TEXT, n INTEGER, x REAL, b BLOB)'))",
         "nil"},
        {"one row", "out(Interface:DBExec(\"INSERT INTO t VALUES ('a', 1, 0.5, x'00')\"))", "1"},
        {"a row with NULL", "out(Interface:DBExec(\"INSERT INTO t VALUES (NULL, 2, 1.5, NULL)\"))", "1"},
        {"no change", "out(Interface:DBExec('DELETE FROM t WHERE n > 10'))", "nil"},
        {"rows as tables, NULL and blobs absent, then nil",
         "local q = Interface:DBExec('SELECT * FROM t ORDER BY n')"
         " out(q:Fetch(), q:Fetch(), q:Fetch(), q:Fetch())",
         "{n=1;name=a;x=0.5;}{n=2;x=1.5;}nilnil"},
        {"a later column of the same name wins", "out(Interface:DBExec('SELECT 1 AS v, 2 AS v'):Fetch())",
         "{v=2;}"},
        {"the next DBExec ends an earlier query",
         "local q = Interface:DBExec('SELECT name FROM t') Interface:DBExec('SELECT n FROM t')"
         " out(q:Fetch())",
         "nil"},
        {"an SQL error", "Interface:DBExec('SELEC nothing')",
         "error: Database SQL Error \"near \"SELEC\": syntax error\""},
        {"ATTACH", "Interface:DBExec(\"ATTACH DATABASE 'other.db' AS other\")",
         "error: Database SQL Error \"not authorized\""},
        {"DETACH", "Interface:DBExec('DETACH DATABASE main')", "error: Database SQL Error \"not authorized\""},
        {"an extension", "Interface:DBExec(\"SELECT load_extension('x')\")", "error: Database SQL Error \""},
        {"the temporary folder", "Interface:DBExec(\"PRAGMA temp_store_directory = '/tmp'\")",
         "error: Database SQL Error \""},
        {"other members", "local q = Interface:DBExec('SELECT 1') local f = q.Step",
         "error: DBQuery has no member named \"Step\""},
        {"Fetch on another receiver", "local q = Interface:DBExec('SELECT 1') q.Fetch(5)",
         "error: Self Parameter incorrect type wanted DBQuery"},
        {"a method", "Interface.DBExec('SELECT 1')", "error: Self Parameter incorrect type wanted Interface"},
        {"one String", "Interface:DBExec(5)", "error: Paramter 1 incorrect type wanted String got Number"},
    };
    for (const Case& c : cases) {
        const std::string result = Result(c.chunk);
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the expected text begins with "error: ". Such cases compare a part, because
        // SQLite's own wording may follow; the others must match exactly.
        if (c.result.rfind("error: ", 0) == 0)
            EXPECT_TRUE(Contains(result, c.result)) << c.name << ": " << result;
        else
            EXPECT_EQ(result, c.result) << c.name;
    }
    // A successful ATTACH could have created this file, so its absence shows that the statement
    // was stopped and not merely reported.
    EXPECT_FALSE(std::filesystem::exists(work.file("other.db")));
}

TEST_F(InterfaceRequests, AFailedStepEndsTheRowsAndIsLogged)
{
    StartWithHelpers();
    const size_t start = LogSize();
    // The subtraction yields the smallest 64-bit integer, which has no positive counterpart, so
    // abs() fails while the row is computed and not when the statement is parsed. It is written as
    // a subtraction because 9223372036854775808 doesn't fit an integer literal. The script sees
    // only nil, not an error.
    EXPECT_EQ(Result("local q = Interface:DBExec('SELECT abs(-9223372036854775807 - 1)')"
                     " out(q:Fetch(), q:Fetch())"),
              "nilnil");
    EXPECT_EQ(LogFrom(start), (lines{"Database SQL Error \"integer overflow\""})) << "once, at the failed step";
}

TEST_F(InterfaceRequests, ScenarioExistsKeepsToTheExtensionsAndTheirFolders)
{
    StartWithHelpers();
    std::filesystem::create_directories(work.file("Foo"));
    std::filesystem::create_directories(work.file("Maps/Two.vyrscn"));
    // The content is no valid scenario on purpose: the answer depends on the name being there, not
    // on what the file holds.
    work.write("One.vyrscn", "not an archive, but there");
    work.write("Here.vyrsav", "a save in the working folder");
    user.write("Saves/Mine.vyrsav", "a save");
    struct Case {
        // Lua source pasted between the parentheses, so the quotes belong to it and a bare nil can
        // be a case too.
        const char* name;
        bool exists;
    };
    // The last extension decides: 'Saves/Mine.vyrsav.vyrscn' counts as a scenario and isn't found,
    // although the save it begins with exists.
    const Case cases[] = {
        {"'Foo'", false},                  // a folder, but no extension
        {"'One.vyrscn'", true},            // a file
        {"'Maps/Two.vyrscn'", true},       // a folder
        {"'Maps/Three.vyrscn'", false},
        {"'Saves/Mine.vyrsav'", true},     // in the user folder
        {"'Here.vyrsav'", false},          // not in the user folder
        {"'Saves/Mine.vyrsav.vyrscn'", false},
        {"nil", false},
        {"'../Saves/Mine.vyrsav'", false}, // refused
    };
    for (const Case& c : cases)
        EXPECT_EQ(Result(std::string("out(ScenarioExists(") + c.name + "))"), c.exists ? "true" : "false")
            << c.name;
    // Nil has to be passed explicitly: ScenarioExists(nil) is false, while leaving the argument
    // out is an error.
    EXPECT_TRUE(Contains(Result("ScenarioExists(5)"), "wanted String or Nil got Number"));
    EXPECT_TRUE(Contains(Result("ScenarioExists()"), "Incorrect number of paramters wanted 1 got 0"));
}

TEST_F(InterfaceRequests, LoadScenarioReplacesTheRequestEvenForAMissingScenario)
{
    GInterface& ui = StartWithHelpers();
    std::filesystem::create_directories(work.file("Here.vyrscn"));
    cscenario_request& request = ui.ScenarioRequest();
    // Values other than 1 and 13, so the checks below can tell a reset from fields left alone.
    request.local_player = 4;
    request.random_seed = 99;
    request.loading_ogg = "kept";
    // False only reports that the scenario is missing; its name is stored all the same, and player
    // and seed go back to 1 and 13.
    EXPECT_EQ(Result("out(LoadScenario('Missing.vyrscn'))"), "false");
    EXPECT_EQ(request.name, "Missing.vyrscn");
    EXPECT_EQ(request.local_player, 1);
    EXPECT_EQ(request.random_seed, 13);
    EXPECT_EQ(request.loading_ogg, "kept") << "no second argument";
    EXPECT_EQ(Result("out(LoadScenario('Here.vyrscn', 'Music/Load'))"), "true");
    EXPECT_EQ(request.name, "Here.vyrscn");
    EXPECT_EQ(request.loading_ogg, "Music/Load");
    // A nil second argument is not the same as none: nil empties the loading music, while the call
    // with one argument above kept it.
    EXPECT_EQ(Result("out(LoadScenario(nil, nil))"), "false");
    EXPECT_EQ(request.name, "");
    EXPECT_EQ(request.loading_ogg, "");

    Result("SetScenarioLoadingOgg('Music/Other')");
    EXPECT_EQ(request.loading_ogg, "Music/Other");
    Result("SetScenarioLoadingOgg(nil)");
    EXPECT_EQ(request.loading_ogg, "") << "nil stores the empty text";

    engine().current_scenario = "Before.vyrscn";
    Result("LoadPrevScenario()");
    EXPECT_EQ(request.name, "Before.vyrscn");
    // Clears the name that LoadPrevScenario stored, so the empty name checked next is not hidden
    // behind it.
    request.clear();
    Result("RestartScenario()");
    EXPECT_EQ(request.name, "") << "no scenario runs";

    // The next update hands the request to the engine.
    Result("LoadScenario('Here.vyrscn')");
    // Emptied after the script call, so the name found below can only have come from Update().
    engine().scenario_request.clear();
    ui.Update(0, 0, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(engine().scenario_request.name, "Here.vyrscn");
    engine().scenario_request.clear();

    EXPECT_TRUE(Contains(Result("LoadScenario()"), "Incorrect number of paramters wanted 1 or 2 got 0"));
    EXPECT_TRUE(Contains(Result("LoadScenario('a', 'b', 'c')"), "Incorrect number of paramters wanted 1 or 2 got 3"));
    EXPECT_TRUE(Contains(Result("LoadScenario('a', 5)"), "wanted String or Nil got Number"));
}

TEST_F(InterfaceRequests, SaveGameQueuesEveryCallUnderItsName)
{
    StartWithHelpers();
    engine().save_queue.clear();
    // No argument and nil both queue "<self>", but '' stays an empty name. The two "<self>"
    // entries show that duplicates are kept, in call order.
    Result("SaveGame() SaveGame(nil) SaveGame('Saves/Mine') SaveGame('')");
    EXPECT_EQ(engine().save_queue, (lines{"<self>", "<self>", "Saves/Mine", ""}));
    EXPECT_TRUE(Contains(Result("SaveGame('a', 'b')"), "Incorrect number of paramters wanted 0 or 1 got 2"));
    EXPECT_TRUE(Contains(Result("SaveGame(5)"), "wanted String or Nil got Number"));
    engine().save_queue.clear();
}

TEST_F(InterfaceRequests, NamesThatLeaveTheirFoldersAreRefused)
{
    GInterface& ui = StartWithHelpers();
    user.write("Saves/Mine.vyrsav", "a save");
    engine().save_queue.clear();
    // These names go into Lua source, so a backslash is escaped twice: four here are two in the
    // chunk and one in the string. They cover parent steps at the start and in the middle, rooted
    // paths with either slash, and drive letters with and without one.
    const char* const names[] = {
        "../Up.vyrsav", "Saves/../../Up.vyrsav", "..\\\\Up.vyrscn", "/abs/Up.vyrscn", "\\\\Up.vyrsav",
        "C:/Up.vyrsav", "c:Up.vyrscn",
    };
    for (const char* name : names) {
        // Set anew for each name: a refused LoadScenario must leave the request as it was, unlike
        // a missing scenario, whose name replaces it.
        ui.ScenarioRequest().name = "Before.vyrscn";
        const std::string quoted = std::string("'") + name + "'";
        EXPECT_TRUE(Contains(Result("LoadScenario(" + quoted + ")"), "leaves the game's folders")) << name;
        EXPECT_EQ(ui.ScenarioRequest().name, "Before.vyrscn") << name;
        EXPECT_TRUE(Contains(Result("SaveGame(" + quoted + ")"), "leaves the user folder")) << name;
        // ScenarioExists answers false for such a name, where the other two raise an error.
        EXPECT_EQ(Result("out(ScenarioExists(" + quoted + "))"), "false") << name;
    }
    EXPECT_TRUE(engine().save_queue.empty());
    // A name that only looks like one stays.
    EXPECT_EQ(Result("out(LoadScenario('Saves/..Mine.vyrsav'))"), "false");
    // The dots here begin a file name and are no path step of their own, so the name is stored;
    // false only means that no such save exists.
    EXPECT_EQ(ui.ScenarioRequest().name, "Saves/..Mine.vyrsav");
}

TEST_F(InterfaceRequests, WorkshopScenariosComeByStemWithTheirFullPaths)
{
    StartWithHelpers();
    testsupport::temp_dir workshop;
    // Two item folders both hold a Valley, once as a folder and once as a file, so one listing
    // shows both forms being found and what happens when stems clash.
    std::filesystem::create_directories(workshop.file("100/Valley.vyrscn"));
    workshop.write("100/Readme.txt", "");
    workshop.write("200/Hills.vyrscn", "an archive");
    workshop.write("200/Valley.vyrscn", "the later item's");
    const char* old = std::getenv("BRX_WORKSHOP_DIR");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    // Afterwards old is only tested for null.
    const std::string kept = old ? old : "";
    setenv("BRX_WORKSHOP_DIR", workshop.path().c_str(), 1);

    EXPECT_EQ(Result("out(GetSteamWorkshopScenarios())"), "{}") << "Steam is not running";
    ASSERT_TRUE(SteamAPI_Init());
    const std::string first = workshop.file("100"), second = workshop.file("200");
    // Keyed by stem, so item 200's Valley replaces item 100's, and the readme is left out. The
    // last part is joined with a backslash.
    EXPECT_EQ(Result("out(GetSteamWorkshopScenarios())"),
              "{Hills=" + second + "\\Hills.vyrscn;Valley=" + second + "\\Valley.vyrscn;}");
    // The paths it hands out load; others beside them do not.
    EXPECT_EQ(Result("out(LoadScenario('" + first + "\\\\Valley.vyrscn'))"), "true");
    // Item 100's Valley is accepted by its full path, although the table listed only item 200's.
    EXPECT_EQ(ui->ScenarioRequest().name, first + "\\Valley.vyrscn");
    EXPECT_TRUE(Contains(Result("LoadScenario('" + first + "\\\\..\\\\..\\\\Other.vyrscn')"), "leaves"));
    EXPECT_TRUE(Contains(Result("LoadScenario('" + first + "\\\\Save.vyrsav')"), "leaves"));
    EXPECT_TRUE(Contains(Result("GetSteamWorkshopScenarios(1)"), "Incorrect number of paramters wanted 0 got 1"));
    SteamAPI_Shutdown();
    // A variable that was not set before is removed, since an empty value is not the same as none.
    if (old)
        setenv("BRX_WORKSHOP_DIR", kept.c_str(), 1);
    else
        unsetenv("BRX_WORKSHOP_DIR");
}

TEST_F(InterfaceRequests, DisplaySettingsGoToTheSavedData)
{
    StartWithHelpers();
    clocal_saved_data& saved = main_local_saved_data();
    struct Case {
        const char* chunk;
        const char* key;
        float value;
    };
    // Sample counts and sizes are cut towards zero: 4.7 becomes 4, -2.5 becomes -2, 1280.9 becomes
    // 1280. For the resolution, both -5 and 1e9 are stored as 0. HDRBlurDelta keeps its fraction.
    // ChangeResolution writes two keys, so each call has two rows.
    const Case floats[] = {
        {"MSAASampleCount(4.7)", "MSAASampleCount", 4.0f},
        {"MSAASampleCount(-2.5)", "MSAASampleCount", -2.0f},
        {"HDRBlurDelta(0.25)", "HDRBlurDelta", 0.25f},
        {"ChangeResolution(1280.9, 720)", "ScreenResolutionX", 1280.0f},
        {"ChangeResolution(1280.9, 720)", "ScreenResolutionY", 720.0f},
        {"ChangeResolution(-5, 1e9)", "ScreenResolutionX", 0.0f},
        {"ChangeResolution(-5, 1e9)", "ScreenResolutionY", 0.0f},
    };
    for (const Case& c : floats) {
        EXPECT_EQ(Result(c.chunk), "") << c.chunk;
        // No case expects -100, so a lookup that writes nothing can't pass by chance.
        float value = -100.0f;
        EXPECT_TRUE(saved.get_float(c.key, value)) << c.chunk;
        EXPECT_EQ(value, c.value) << c.chunk;
    }
    for (const bool on : {true, false}) {
        EXPECT_EQ(Result(std::string("EnableVSync(") + (on ? "true" : "false") + ")"), "");
        // Starts as the opposite of what is expected, so get_bool must really write it.
        bool value = !on;
        EXPECT_TRUE(saved.get_bool("VSync", value));
        EXPECT_EQ(value, on);
    }
    EXPECT_TRUE(Contains(Result("EnableVSync(1)"), "wanted Boolean got Number"));
    EXPECT_TRUE(Contains(Result("HDRBlurDelta('x')"), "wanted Number got String"));
    EXPECT_TRUE(Contains(Result("MSAASampleCount()"), "Incorrect number of paramters wanted 1 got 0"));
}

TEST_F(InterfaceRequests, LeavingFullScreenWhileWindowedChangesOnlyTheKey)
{
    StartWithHelpers();
    ASSERT_EQ(raster.mode, Raster::mode_windowed);
    platform::test::clear_recorded_calls();
    EXPECT_EQ(Result("EnableFullScreen(false)"), "");
    // The key holds the reverse of the argument: EnableFullScreen(false) stores true. Starting
    // from false shows that the value was read.
    bool window_mode = false;
    EXPECT_TRUE(main_local_saved_data().get_bool("WindowMode", window_mode));
    EXPECT_TRUE(window_mode);
    EXPECT_EQ(raster.mode, Raster::mode_windowed);
    EXPECT_EQ(platform::test::recorded_calls(), lines{}) << "neither the swap chain nor the window is touched";
}

TEST_F(InterfaceRequests, ApplySoundSettingsFillsTheListenerBlockFromTheSettings)
{
    StartWithHelpers();
    QuendralSetting& settings = quendral_setting();
    settings.AudioDistanceFactor = 8.0f;
    settings.AudioMinDistance = 50.0f;
    settings.AudioMaxDistance = 500.0f;
    settings.AudioRollOffFactor = 3.0f;
    GAudioSystem& audio = audio_system();
    // Runs before SetUp, so there is no listener yet; the call must still succeed and copy the
    // distances.
    EXPECT_EQ(Result("ApplySoundSettings()"), "") << "no device: only the distances";
    EXPECT_EQ(audio.min_distance, 50.0f);

    // None of the numbers passed here is 8, 50, 500 or 3, so those values, checked below, can't
    // come from SetUp.
    ASSERT_TRUE(audio.SetUp(window, 6, 1600.0f, 6400.0f, 1.0f, 32.0f));
    EXPECT_EQ(Result("ApplySoundSettings()"), "");
    EXPECT_EQ(audio.distance_factor, 8.0f);
    EXPECT_EQ(audio.min_distance, 50.0f);
    EXPECT_EQ(audio.max_distance, 500.0f);
    DS3DLISTENER applied;
    ASSERT_EQ(audio.listener->GetAllParameters(&applied), DS_OK);
    // size, position, velocity, front, top, distance factor, roll-off, Doppler
    const float expected_floats[15] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8, 3, 1};
    // The block is built byte by byte: 4 bytes of size and 15 floats of 4 bytes make 64. The
    // floats put front at (0, 0, 1) and top at (0, 1, 0), followed by distance factor 8, roll-off
    // 3 and Doppler 1.
    unsigned char expected[64] = {};
    const uint32_t size = 64;
    std::memcpy(expected, &size, 4);
    std::memcpy(expected + 4, expected_floats, sizeof expected_floats);
    // With exactly 64 bytes there is no padding, so memcmp compares only real fields. It compares
    // bits, so a -0 would differ from 0.
    static_assert(sizeof(DS3DLISTENER) == 64);
    EXPECT_EQ(std::memcmp(&applied, expected, 64), 0);
    EXPECT_TRUE(Contains(Result("ApplySoundSettings(1)"), "Incorrect number of paramters wanted 0 got 1"));
    audio.TakeDown();
}

} // namespace
