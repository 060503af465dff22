// The engine script library of the main script state: its globals and handle
// types, the request, music, text, signal, time, database and trigger
// functions, each against the engine records they write.
#include "script/engine/tests/main_state_fixture.h"

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "app/records/static_objects.h"
#include "pathfinding/path_mesh_cache.h"
#include "platform/cursor.h"
#include "render/resource_manager.h"
#include "scenario/scenario.h"
#include "scenario/tests/fake_objects.h"
#include "script/engine/engine_lib.h"
#include "script/handle_names.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "ui/chat_queue.h"
#include "util/sql.h"
#include "scene/camera_track.h"
#include "testsupport/sim/test_sim_host.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using libtest::Case;

namespace {

// Runs script text in the main script state and compares the output, the error and the engine
// records it leaves. Those records are globals of the process, so they are reset before and after
// a test. Scenario, queue and database start unconnected; a test attaches them when it needs them,
// which lets it check the behaviour without them first.
class EngineLib : public MainStateTest {
protected:
    void SetUp() override
    {
        MainStateTest::SetUp();
        ResetEngine();
    }
    // The global pointers refer to members of this fixture, so they are cleared before those
    // members are destroyed. Queries are closed while the database is still held, and the database
    // is dropped after them.
    void TearDown() override
    {
        the_scenario = nullptr;
        the_chat_queue = nullptr;
        quendral_setting().HideErrors = false;
        LuaEngine_CloseQueries();
        engine().gameplay_db.reset();
        ResetEngine();
    }
    // The speed of 1 is what the game speed test expects as the old speed from its first call.
    static void ResetEngine()
    {
        cengine& e = engine();
        e.scenario_request.clear();
        e.save_queue.clear();
        e.game_speed = 1.0f;
        e.random_map_request.clear();
        e.current_scenario.clear();
        e.fly_mode = false;
    }

    libtest::Run RunScript(const std::string& source) { return libtest::RunScriptIn(L, source); }
    // The cases run in order in one state, so tables, globals and queued records of one case are
    // there for the next. A case with an error text must end with result 1, one without with 0.
    // EXPECT lets the remaining cases run after a failure.
    void Expect(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const libtest::Run run = RunScript(c.source);
            EXPECT_EQ(run.output, c.output);
            EXPECT_EQ(run.error, c.error);
            EXPECT_EQ(run.result, c.error[0] ? 1 : 0);
        }
    }
    void UseScenario() { the_scenario = &scenario; }
    // The database file lies in the temporary folder. The restriction is applied before a script
    // can reach the connection; the tests of refused statements depend on it.
    void UseDatabase()
    {
        engine().gameplay_db = std::make_shared<stx::sql>(folder.file("Gameplay.vyrdb"));
        engine().gameplay_db->restrict_for_scripts();
    }

    // Declared before the scenario, which is built on it: members are constructed in this order
    // and destroyed in reverse, so the host outlives the scenario.
    GTestSimHost host;

    GScenario scenario{host};
    cchat_queue queue;
    testsupport::temp_dir folder;
};

TEST_F(EngineLib, GlobalsAndHandleTypesInTheirOrder)
{
    // In these loops the value comes first and the key second, so v is the value. A settings key
    // that doesn't exist is an error and not nil.
    Expect({
        {"Editor_Run is false", "out(Editor_Run)", {"false"}},
        {"InterfaceData starts empty", "for v, k in InterfaceData do out(k) end out(get_type_name(InterfaceData))",
         {"Table"}},
        {"AppSetting reads the settings record", "out(get_type_name(AppSetting))", {"QuendralSetting"}},
        {"an unknown settings key", "local x = AppSetting.NoSuchKey", {},
         "QuendralSetting has no member named \"NoSuchKey\""},
    });
    // The tags of these five must be consecutive in this order: if Quendral_PlayerColor has tag t,
    // DBQuery has t + 4. Registering another type between them fails the test.
    const char* order[] = {"Quendral_PlayerColor", "TriggerTable", "Trigger", "QuendralSetting", "DBQuery"};
    const int first = LuaFindHandleTag(&L, order[0]);
    // Stops here when the first type is missing, because the lookup then gives a negative tag and
    // the sums below would mean nothing.
    ASSERT_GE(first, LUA_TFIRSTHANDLETYPE);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(LuaFindHandleTag(&L, order[i]), first + i) << order[i];
    // The value types of the globals and every binding family follow.
    EXPECT_GT(LuaFindHandleTag(&L, lua_type::Dummy), first + 4);
    EXPECT_GT(LuaFindHandleTag(&L, lua_type::CreatureObject), LuaFindHandleTag(&L, lua_type::Dummy));
}

// The interface state takes these by name; a name missing here is a function its scripts lack.
TEST(EngineLibShared, TheServerTimeDoFileDeclareGlobalAndTheMusicFunctions)
{
    const auto shared = LuaEngine_SharedFunctions();
    std::vector<std::string> names;
    for (const auto& [name, function] : shared) {
        names.push_back(name);
        EXPECT_NE(function, nullptr) << name;
    }
    // The whole list is compared, in alphabetical order, so a function added to the shared set
    // fails this as much as one removed, and the list here has to change with it.
    EXPECT_EQ(names, (std::vector<std::string>{"AddToServerTime", "DeclareGlobal", "DoFile", "GetMusicVolume",
                                               "GetServerTime", "IsPlayingMusic", "LengthMusic", "LoadMusic",
                                               "PauseMusic", "PlayMusic", "SeekMusic", "ServerTimePast",
                                               "ServerTimeToDateTime", "SetMusicVolume", "TillServerTimePast",
                                               "UnloadMusic"}));
}

TEST_F(EngineLib, MakeMoGivesAHandleOfTheClassOnTheId)
{
    // The kinds are looked up by full class name, so "ObjectClass.Tree" gives nil and no error.
    // The loop over the eight classes relies on the value coming first, and its output follows the
    // order of the list.
    Expect({
        {"a creature ID 5", "local h = make_mo(\"ObjectClass.Creature\", 5, 0, 0, 0) out(get_type_name(h))",
         {"CreatureObject"}},
        {"an unknown class", "out(make_mo(\"ObjectClass.Tree\", 1, 0, 0, 0))", {"nil"}},
        {"all eight classes",
         "for v, k in {\"StaticModel\", \"BareInteractive\", \"Building\", \"Creature\", \"Light\", \"Marker\","
         " \"Projectile\", \"ParticleEffect\"} do out(get_type_name(make_mo(\"ObjectClass.\" .. v, 1, 0, 0, 0))) end",
         {"SMObject", "BIObject", "BuildingObject", "CreatureObject", "LightObject", "MarkerObject",
          "ProjectileObject", "ParticleEffectObject"}},
        {"five arguments", "make_mo(\"ObjectClass.Creature\", 1, 0, 0)", {},
         "Incorrect number of paramters wanted 5 got 4"},
    });
    // The name is declared first because a script can't assign a global that was not declared.
    // Probe then keeps the handle where the test can read its raw payload.
    ASSERT_EQ(RunScript("DeclareGlobal(\"Probe\", 0) Probe = make_mo(\"ObjectClass.Building\", 5.9, 1, 2, 3)").result, 0);
    L.GetGlobal("Probe");
    // 5.9 is cut to 5, and 1, 2 and 3 land in the next higher bytes: 5 + 1 * 256 + 2 * 65536 + 3 *
    // 16777216.
    EXPECT_EQ(L.Slot(-1)->u, 0x03020105u);
}

TEST_F(EngineLib, GameSpeedRequestsAndSaves)
{
    // Each call of out adds one entry to the output; several arguments in one call are joined by
    // spaces into one entry.
    Expect({
        {"SetGameSpeed returns the old speed", "out(SetGameSpeed(2.5)) out(GetGameSpeed())", {"1", "2.5"}},
        {"LoadScenario of a missing scenario is still requested", "out(LoadScenario(\"Nowhere.vyrscn\", \"Load.ogg\"))",
         {"false"}},
    });
    // The script was told false, yet the request record holds the name, the fixed player and seed,
    // and the given ogg.
    EXPECT_EQ(engine().scenario_request.name, "Nowhere.vyrscn");
    EXPECT_EQ(engine().scenario_request.local_player, 1);
    EXPECT_EQ(engine().scenario_request.random_seed, 13);
    EXPECT_EQ(engine().scenario_request.loading_ogg, "Load.ogg");

    // LoadPrevScenario copies this name into the request, so it must differ from the name
    // requested above for the check below to prove anything.
    engine().current_scenario = "Current.vyrscn";
    // The doubled backslashes pass through two readers, C++ and the script, so SaveGame sees a
    // single one.
    Expect({
        {"saves", "SaveGame() SaveGame(nil) SaveGame(\"Slot1\")", {}},
        {"a previous scenario", "LoadPrevScenario() LoadRMS(\"Islands\")", {}},
        {"SaveGame takes a String", "SaveGame(3)", {}, "Paramter 1 incorrect type wanted String got Number"},
        {"a save name may not climb out", "SaveGame(\"..\\\\Evil\")", {},
         "Save name \"..\\Evil\" leaves the user folder"},
        {"a save name may not be absolute", "SaveGame(\"/tmp/Evil\")", {},
         "Save name \"/tmp/Evil\" leaves the user folder"},
    });
    // The three failing calls left nothing behind, because the type and the folder are checked
    // before the name is queued.
    EXPECT_EQ(engine().save_queue, (std::vector<std::string>{"<self>", "<self>", "Slot1"}));
    EXPECT_EQ(engine().scenario_request.name, "Current.vyrscn");
    EXPECT_EQ(engine().random_map_request, "Islands");
}

TEST_F(EngineLib, MusicChannels)
{
    // Runs before UseScenario, while the scenario pointer is still null.
    Expect({{"no scenario", "SetMusicVolume(1, 5)", {}, "Can not use music well no scenario is loaded"}});
    UseScenario();
    // A new channel has volume 1, so the two calls on channel 2 return 1 and 5, and the volume
    // read last is 7. A pause clears the playing flag at once just for a fade of exactly 0; with a
    // fade of 1 the flag stays. The cases use separate channels so that their flags don't mix.
    Expect({
        {"channel 10 returns 0 and queues nothing", "out(SetMusicVolume(10, 5), GetMusicVolume(10))", {"0 0"}},
        {"a volume returns the previous one", "out(SetMusicVolume(2, 5)) out(SetMusicVolume(2, 7), GetMusicVolume(2))",
         {"1", "5 7"}},
        {"play then pause with a fade keeps playing", "PlayMusic(3, true, 2) PauseMusic(3, 1) out(IsPlayingMusic(3))",
         {"true"}},
        {"pause with 0 stops at once", "PlayMusic(4, false, 0) PauseMusic(4, 0) out(IsPlayingMusic(4))", {"false"}},
        {"unload clears the flag", "PlayMusic(5, false, 0) UnloadMusic(5) out(IsPlayingMusic(5))", {"false"}},
        {"a missing file loads nothing", "out(LoadMusic(1, \"NoSuchTrack.ogg\"))", {"0"}},
        {"LengthMusic takes a String or a Number", "LengthMusic(true)", {},
         "Paramter 1 incorrect type wanted String or Number got Boolean"},
    });
    // Written directly, since no case loads a track. Channel 0 is clamped to 1 and read at index
    // 0, channel 12 to 9 and read at index 8.
    scenario.Music().lengths[0] = 11.0f;
    scenario.Music().lengths[8] = 99.0f;
    Expect({{"LengthMusic clamps the channel", "out(LengthMusic(0), LengthMusic(12))", {"11 99"}}});
    // Two volume commands on channel 2 (index 1), none for channel 10.
    int volume_commands = 0;
    for (const auto& c : scenario.Music().commands) {
        // Checked for every queued command, whatever its kind: they carry the player's index, and
        // a script channel passed on unchanged would reach 9, one past the end.
        EXPECT_GE(c.channel, 0);
        EXPECT_LT(c.channel, GScenarioMusic::channel_count);
        volume_commands += c.kind == GScenarioMusic::set_volume;
    }
    EXPECT_EQ(volume_commands, 2);
}

TEST_F(EngineLib, TextGoesToTheQueueAndTheLog)
{
    Expect({{"without a queue text is dropped", "AddChatText(\"lost\")", {}}});
    the_chat_queue = &queue;
    // Further arguments of AddChatText are ignored, and the two failing calls add no line.
    Expect({
        {"chat", "AddChatText(\"hello\", 1, 2)", {}},
        {"debug", "DebugOutput(\"debug line\")", {}},
        {"a chat line is a String", "AddChatText(4)", {}, "Paramter 1 incorrect type wanted String got Number"},
        {"a chat line is needed", "AddChatText()", {}, "Incorrect number of paramters wanted atleast 1 got 0"},
    });
    // DebugOutput still checks its argument but then returns before both the queue and the log, so
    // "hidden" must be absent from each.
    quendral_setting().HideErrors = true;
    Expect({{"hidden debug", "DebugOutput(\"hidden\")", {}}});
    EXPECT_EQ(queue.lines, (std::vector<std::string>{"hello", "debug line"}));
    const auto log = testsupport::log_lines(testsupport::use_temporary_appdata() + "/brx/Log1.txt");
    // Debug text goes to both places. The log is searched for the line and not compared whole, as
    // other parts of the program may write there too.
    EXPECT_NE(std::find(log.begin(), log.end(), "debug line"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "hidden"), log.end());
}

TEST_F(EngineLib, SignalsNeedAScenario)
{
    // The queue is connected first, so the missing scenario is the one reason left for the signal
    // to be dropped.
    the_chat_queue = &queue;
    Expect({{"no scenario", "InterfaceSignal(\"Ping\", 1)", {}}});
    EXPECT_TRUE(queue.signals.empty());
    UseScenario();
    fake::Creature creature; // signals carry live objects only
    creature.ID = 7;
    scenario.MapObjects().Insert(&creature);
    // The handle's four bytes give ID 7, the creature inserted above. With no addressee
    // InterfaceSignalReturn returns no values and doesn't yield, so out prints an empty line.
    Expect({{"with values", "InterfaceSignal(\"Ping\", 1.5, \"two\", true, make_mo(\"ObjectClass.Creature\", 7, 0, 0, 0))",
             {}},
            {"no addressee: returns at once", "out(InterfaceSignalReturn(\"Ask\"))", {""}}});
    // "Ask" was not queued, so "Ping" is alone. Fatal on failure because the next line takes the
    // first element.
    ASSERT_EQ(queue.signals.size(), 1u);
    const cchat_queue::Signal& s = queue.signals[0];
    EXPECT_EQ(s.addressee, "");
    EXPECT_EQ(s.name, "Ping");
    // The signal's name is not among its arguments: it was read first, and the copy starts at the
    // cursor behind it.
    ASSERT_EQ(s.arguments.size(), 4u);
    EXPECT_EQ(s.arguments[0].kind, GScriptValue::number);
    EXPECT_EQ(s.arguments[0].n, 1.5f);
    EXPECT_EQ(s.arguments[1].s, "two");
    EXPECT_EQ(s.arguments[2].kind, GScriptValue::boolean);
    // The handle arrives as a plain ID, so the interface doesn't hold a pointer into the scenario.
    EXPECT_EQ(s.arguments[3].kind, GScriptValue::object_id);
    EXPECT_EQ(s.arguments[3].id, 7u);
}

// A script thread of the state, as the triggers run them.
struct Thread {
    // The thread is attached to the main state and must be closed while that state still exists; a
    // local Thread in a test body ends before the fixture does.
    explicit Thread(LuaState& main) { thread.InitThread(main); }
    ~Thread() { thread.CloseThread(); }
    // Starts source; the value it yielded (or nil).
    LuaValue Start(const std::string& source)
    {
        // Compile leaves the function on the thread's stack, and Resume starts it with no
        // arguments. A thread that yields also gives result 0, so waiting isn't an error here.
        EXPECT_EQ(thread.Compile(source.data(), source.size(), "thread"), 0);
        EXPECT_EQ(thread.Resume(0), 0);
        return thread.GetTop() > 0 ? *thread.Slot(-1) : LuaValue();
    }
    LuaState thread;
};

TEST_F(EngineLib, WaitingYieldsTheWaitValue)
{
    struct WaitCase {
        const char* source;
        float yielded;
    };
    // Wait raises a negative time to 0, so its result has no minus sign that could be taken for a
    // real-time wait. WaitReal just negates, so -2 comes out as 2.
    const WaitCase cases[] = {
        {"Wait(2.5)", 2.5f},
        {"Wait(-3)", 0.0f},
        {"WaitReal(1.5)", -1.5f},
        {"WaitReal(-2)", 2.0f},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.source);
        // A new thread for each case, because the one before is left suspended in its wait.
        Thread t(L);
        const LuaValue v = t.Start(c.source);
        ASSERT_TRUE(v.IsNumber());
        EXPECT_EQ(v.n, c.yielded);
    }

    UseScenario();
    the_chat_queue = &queue;
    // With an addressee set, the same call that returned at once in the signal test now queues the
    // signal and suspends the thread.
    scenario.SetSignalAddressee("Dialog");
    Thread t(L);
    const LuaValue v = t.Start("InterfaceSignalReturn(\"Ask\", 1)");
    ASSERT_TRUE(v.IsNumber());
    // The value comes from LuaYieldUntilResumed and has nothing to do with the script's argument
    // 1, which travels in the signal.
    EXPECT_EQ(v.n, 864000.0f);
    ASSERT_EQ(queue.signals.size(), 1u);
    EXPECT_EQ(queue.signals[0].addressee, "Dialog");
}

TEST_F(EngineLib, TimeStamps)
{
    // pointer_make takes the highest byte first, the reverse of make_mo: 1, 225, 51, 128 is
    // 31536000, or 365 days of 86400 seconds, hence 1971. Likewise 0, 0, 0, 1 is one second after
    // the epoch. For the stamp two days back just the days are printed: a clock tick in between
    // changes the seconds to -1, but the division still gives -2.
    Expect({
        {"a fixed stamp in UTC", "out(ServerTimeToDateTime(pointer_make(1, 225, 51, 128)))", {"1971 1 1 0 0 0"}},
        {"the past has passed", "out(ServerTimePast(pointer_make(0, 0, 0, 1)), ServerTimePast(AddToServerTime(1, 0, 0, 0)))",
         {"true false"}},
        {"a past stamp counts negative", "local d, h, m, s = TillServerTimePast(AddToServerTime(-2, 0, 0, 0)) out(d)",
         {"-2"}},
        {"a stamp is a Handle", "ServerTimePast(5)", {}, "Paramter 1 incorrect type wanted Handle got Number"},
    });
    // One day, hour, minute and second ahead; a second may pass in between.
    const libtest::Run run = RunScript("out(TillServerTimePast(AddToServerTime(1, 1, 1, 1)))");
    // The offset is 86400 + 3600 + 60 + 1 = 90061 seconds, which splits into 1, 1, 1 and 1. If the
    // clock ticks between the two calls, 90060 are left and the last number is 0.
    ASSERT_EQ(run.output.size(), 1u);
    EXPECT_TRUE(run.output[0] == "1 1 1 1" || run.output[0] == "1 1 1 0") << run.output[0];
}

TEST_F(EngineLib, DatabaseQueries)
{
    Expect({{"no database", "DBExec(\"SELECT 1\")", {}, "Database SQL Error \"No database\""}});
    UseDatabase();
    // The cases build on each other: the table made by the first is filled by the second and read
    // by the rest. A statement without rows gives nil or the number of changed rows. A BLOB reads
    // as nil just like NULL, so both rows end in nil, and Fetch after the last row goes on giving
    // nil.
    Expect({
        {"a table", "out(DBExec(\"CREATE TABLE t (name TEXT, n INTEGER, x REAL, b BLOB)\"))", {"nil"}},
        {"changed rows", "out(DBExec(\"INSERT INTO t VALUES ('a', 1, 0.5, x'00'), ('b', 2, 1.5, NULL)\"))", {"2"}},
        {"rows as tables",
         "local q = DBExec(\"SELECT * FROM t ORDER BY n\") local r = q:Fetch()"
         " while r do out(r.name, r.n, r.x, r.b) r = q:Fetch() end out(q:Fetch())",
         {"a 1 0.5 nil", "b 2 1.5 nil", "nil"}},
        {"the next DBExec ends an earlier query",
         "local q = DBExec(\"SELECT name FROM t\") DBExec(\"SELECT n FROM t\") out(q:Fetch())", {"nil"}},
        {"an SQL error", "DBExec(\"SELEC nothing\")", {}, "Database SQL Error \"near \"SELEC\": syntax error\""},
        {"other members", "local q = DBExec(\"SELECT 1\") local f = q.Step", {}, "DBQuery has no member named \"Step\""},
        {"Fetch on another receiver", "local q = DBExec(\"SELECT 1\") q.Fetch(5)", {},
         "Self Parameter incorrect type wanted DBQuery got Number did you forget to use ':' instead of '.'"},
    });
}

TEST_F(EngineLib, DatabaseRefusesOtherFiles)
{
    UseDatabase();
    const std::string other = folder.file("other.db");
    // The first two sources are cut off inside the quoted path, since the path is known just at
    // run time; the loop below completes them. It finds them by case name, so renaming a case
    // breaks its statement.
    const std::vector<Case> cases = {
        {"ATTACH", "DBExec(\"ATTACH DATABASE '" , {}, "Database SQL Error \"not authorized\""},
        {"VACUUM INTO", "DBExec(\"VACUUM INTO '", {}, "Database SQL Error \"authorization denied\""},
        {"DETACH", "DBExec(\"DETACH DATABASE main\")", {}, "Database SQL Error \"not authorized\""},
        {"load_extension", "DBExec(\"SELECT load_extension('x')\")", {},
         "Database SQL Error \"not authorized to use function: load_extension\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = c.source;
        if (std::string(c.name) == "ATTACH")
            source += other + "' AS other\")";
        if (std::string(c.name) == "VACUUM INTO")
            source += other + "'\")";
        const libtest::Run run = RunScript(source);
        EXPECT_EQ(run.error, c.error);
    }
    // The refusal has to come before the file is created, not after; an error text alone would not
    // show that.
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(EngineLib, DatabaseKeepsScriptsAwayFromNativeCode)
{
    UseDatabase();
    Expect({
        {"setting a tokenizer pointer", "DBExec(\"SELECT fts3_tokenizer('simple', x'4141414141414141')\")", {},
         "Database SQL Error \"not authorized to use function: fts3_tokenizer\""},
        {"reading a tokenizer address", "DBExec(\"SELECT fts3_tokenizer('simple')\")", {},
         "Database SQL Error \"not authorized to use function: fts3_tokenizer\""},
        {"the tokenizer is still the built-in one",
         "DBExec(\"CREATE VIRTUAL TABLE f USING fts3(tokenize=simple)\")"
         " DBExec(\"INSERT INTO f VALUES ('red fox')\")"
         " out(DBExec(\"SELECT count(*) AS n FROM f WHERE f MATCH 'fox'\"):Fetch().n)",
         {"1"}},
        {"a debugging function", "DBExec(\"SELECT sqlite_compileoption_get(0)\")", {},
         "Database SQL Error \"not authorized to use function: sqlite_compileoption_get\""},
        {"the schema cannot be trusted again", "DBExec(\"PRAGMA trusted_schema = 1\")", {},
         "Database SQL Error \"not authorized\""},
        {"temporary files stay where they are", "DBExec(\"PRAGMA temp_store_directory = '/tmp'\")", {},
         "Database SQL Error \"not authorized\""},
        {"the schema table is read-only", "DBExec(\"PRAGMA writable_schema = 1\")"
         " DBExec(\"UPDATE sqlite_master SET sql = 'x'\")", {},
         "Database SQL Error \"table sqlite_master may not be modified\""},
        {"ordinary functions, aggregates and renames work",
         "DBExec(\"CREATE TABLE g (n INTEGER)\") DBExec(\"INSERT INTO g VALUES (1), (4)\")"
         " DBExec(\"ALTER TABLE g RENAME TO h\") DBExec(\"ALTER TABLE h RENAME COLUMN n TO m\")"
         " local r = DBExec(\"SELECT sum(m) AS s, upper('a') AS u, abs(-2) AS a, json_array(2, 3) AS j,"
         " row_number() OVER (ORDER BY m) AS w FROM h ORDER BY m DESC\"):Fetch()"
         " out(r.s, r.u, r.a, r.j, r.w)",
         {"5 A 2 [2,3] 1"}},
    });
}

TEST_F(EngineLib, RecursiveQueriesStopAtTheRunTimeLimit)
{
    UseDatabase();
    L.time_limit_ms = 100;
    // The recursion has no end condition, so a run that isn't stopped would hang the test.
    const char* endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
    // The two cases stop in different places. DBExec returns a query before its rows are worked
    // out, so the time passes in Fetch; the INSERT runs to its end inside DBExec. The strings
    // built in place live until the whole Expect call is over, so their c_str() pointers stay
    // valid.
    Expect({
        {"a query, stopped while fetching", (std::string("DBExec(\"") + endless + "\"):Fetch()").c_str(), {},
         "Run time limit reached"},
        {"a statement, stopped inside DBExec",
         (std::string("DBExec(\"CREATE TABLE e (n INTEGER)\") DBExec(\"INSERT INTO e ") + endless + "\")")
             .c_str(),
         {}, "Run time limit reached"},
    });
    // Without a running script nothing is stopped, and the database stays usable.
    L.time_limit_ms = 0;
    // Limit 0 means none. The same connection is used again after two interrupted statements and
    // counts its 100000 rows to the end.
    Expect({{"a bounded recursion",
             "out(DBExec(\"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000)"
             " SELECT count(*) AS n FROM c\"):Fetch().n)",
             {"100000"}}});
}

TEST_F(EngineLib, TriggerTableAndTriggers)
{
    UseScenario();
    // A function under a string key defines a trigger, and true then switches it. The number 3
    // defines nothing, nor does a function under the number key 8. Start waits inside a nested
    // call so that it can be suspended deeper than its own function later on. Kept stores the
    // handle used while loading, to be tried after loading is over.
    ASSERT_TRUE(scenario.Triggers().Load(&L, "Trigger.Start = function() local function inner() Wait(1) end inner() end "
                                           "Trigger.Start = true Trigger.Other = 3 Trigger[\"7\"] = function() end Trigger[8] = function() end "
                                           "DeclareGlobal(\"Kept\", 0) Kept = Trigger"));
    GTrigger* start = scenario.Triggers().Find("Start");
    ASSERT_NE(start, nullptr);
    EXPECT_NE(scenario.Triggers().Find("7"), nullptr);
    EXPECT_EQ(scenario.Triggers().Find("8"), nullptr) << "only string keys define";
    EXPECT_EQ(scenario.Triggers().Find("Other"), nullptr);
    // Reading or switching an unknown trigger is no error. The loading handle behaves differently
    // once loading is done: reading through it raises, writing through it is ignored.
    Expect({
        {"a trigger by name", "out(get_type_name(Trigger.Start), Trigger.Missing, Trigger[1])", {"Trigger nil nil"}},
        {"a Boolean switches it", "Trigger.Start = false Trigger.Missing = true", {}},
        {"the loading handle cannot be read later", "local t = Kept.Start", {}, "Dont Do This"},
        {"nor define anything", "Kept.Late = function() end out(Trigger.Late)", {"nil"}},
    });
    // The pointer found above is the very object the scripts change, so their effect can be read
    // from it directly.
    EXPECT_FALSE(start->enabled);
    Expect({{"Enable", "Trigger.Start:Enable()", {}}});
    EXPECT_TRUE(start->enabled);
    Expect({{"Disable", "Trigger.Start:Disable() out(Trigger.Start.Other)", {"nil"}},
            {"a receiver", "Trigger.Start.Enable(1)", {},
             "Self Parameter incorrect type wanted Trigger got Number did you forget to use ':' instead of '.'"},
            {"a number key switches the trigger of its text", "Trigger[7] = false", {}}});
    EXPECT_FALSE(start->enabled);
    // A number key can't define a trigger, but it does switch the one whose name is its text, here
    // "7".
    EXPECT_FALSE(scenario.Triggers().Find("7")->enabled);

    // A trigger suspended inside a call goes back to its function.
    start->enabled = true;
    // Runs Start until its Wait yields inside inner, which leaves call records on its stack. The
    // two assertions make sure that Reset below really has something to undo.
    scenario.Triggers().Step(true);
    ASSERT_TRUE(start->waiting);
    ASSERT_GT(start->CallDepth(), 0);
    Expect({{"Reset", "Trigger.Start:Reset()", {}}});
    EXPECT_TRUE(start->enabled);
    EXPECT_FALSE(start->waiting);
    EXPECT_EQ(start->CallDepth(), 0);
    // Just the trigger's function is left on the stack, ready to be started from its beginning.
    ASSERT_EQ(start->GetTop(), 1);
    EXPECT_TRUE(start->IsFunction(1));

    // A handle kept past its scenario's triggers finds nothing.
    ASSERT_EQ(RunScript("DeclareGlobal(\"KeptStart\", 0) KeptStart = Trigger.Start").result, 0);
    // The pointer start isn't used after this; the script's handle must cope with the trigger
    // being gone.
    scenario.Triggers().Clear();
    Expect({{"a stale trigger", "KeptStart:Disable() KeptStart:Reset()", {}}});
}

TEST_F(EngineLib, KeysAndPause)
{
    Expect({{"no scenario", "out(KeyPressed(\"a\"))", {"false"}}});
    UseScenario();
    // Pressed in lower case and found under both spellings, because KeyPressed upper-cases codes
    // below 256 before it asks.
    scenario.Triggers().PressKey('a');
    Expect({
        {"upper-cased", "out(KeyPressed(\"a\"), KeyPressed(\"A\"), KeyPressed(\"b\"))", {"true true false"}},
        {"pause", "Pause()", {}},
    });
    EXPECT_TRUE(scenario.Paused());
    Expect({{"unpause", "Unpause()", {}}});
    EXPECT_FALSE(scenario.Paused());
}

} // namespace

namespace {

TEST_F(EngineLib, ServerValuesFromTheRemoteServerTable)
{
    {
        // The lock covers just the preparation and is released at the end of this block, before
        // the scripts run.
        std::lock_guard<std::mutex> lock(remote_server_db_mutex());
        if (!remote_server_db().is_open())
            GTEST_SKIP() << "no remote-server database in this working folder";
        int32_t count = 0;
        remote_server_db().execute("insert or replace into data values ('motd', 'It''s on'), ('limit', 12),"
                                   "('open', 'true'), ('closed', 'false')", count);
    }
    // The texts 'true' and 'false' come back as Booleans; comparing with == true tells them from
    // strings, which would print the same.
    Expect({
        {"a text and a number", "out(Server_GetValue(\"motd\"), Server_GetValue(\"limit\"))", {"It's on 12"}},
        {"true and false are Booleans", "out(Server_GetValue(\"open\") == true, Server_GetValue(\"closed\") == false)",
         {"true true"}},
        {"a quote in the name stays in the name", "out(Server_GetValue(\"motd' or '1'='1\"))", {"nil"}},
        {"missing", "out(Server_GetValue(\"nothing\"))", {"nil"}},
        {"a String", "Server_GetValue(1)", {}, "Paramter 1 incorrect type wanted String got Number"},
    });
}

} // namespace


namespace {

// Without a window the display functions keep their keys for the next start.
TEST_F(EngineLib, DisplayModeKeys)
{
    clocal_saved_data& saved = main_local_saved_data();
    // The two failing calls must leave the stored keys as the first two wrote them.
    Expect({{"a resolution", "ChangeResolution(1280.9, 720)", {}},
            {"full screen", "EnableFullScreen(true)", {}},
            {"two numbers", "ChangeResolution(1280)", {}, "Incorrect number of paramters wanted 2 got 1"},
            {"a Boolean", "EnableFullScreen(1)", {}, "Paramter 1 incorrect type wanted Boolean got Number"}});
    // These start with values other than the expected ones, so a read that changes nothing can't
    // pass. Full screen is stored inverted, as WindowMode false.
    float width = 0, height = 0;
    bool window_mode = true;
    EXPECT_TRUE(saved.get_float("ScreenResolutionX", width));
    EXPECT_TRUE(saved.get_float("ScreenResolutionY", height));
    EXPECT_EQ(width, 1280.0f) << "truncated";
    EXPECT_EQ(height, 720.0f);
    EXPECT_TRUE(saved.get_bool("WindowMode", window_mode));
    EXPECT_FALSE(window_mode);
    // Neither -5 nor 1e9 is a usable size, so both are stored as 0; the variables still hold 1280
    // and 720 from before, which proves the new read.
    Expect({{"windowed", "EnableFullScreen(false) ChangeResolution(-5, 1e9)", {}}});
    EXPECT_TRUE(saved.get_bool("WindowMode", window_mode));
    EXPECT_TRUE(window_mode);
    saved.get_float("ScreenResolutionX", width);
    saved.get_float("ScreenResolutionY", height);
    EXPECT_EQ(width, 0.0f) << "no size a renderer can have: its own choice";
    EXPECT_EQ(height, 0.0f);
}

TEST_F(EngineLib, FlyModeMinimapAndWalkMeshes)
{
    // ShowCursor returns its counter after the change, so raising it once and subtracting 1 gives
    // the count from before; the next line undoes the raise.
    const int shown = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    Expect({{"no scenario: nothing", "SetFlyMode(true)", {}}});
    EXPECT_FALSE(engine().fly_mode);
    UseScenario();
    Expect({{"flying starts from the current view", "SetFlyMode(true)", {}}});
    EXPECT_TRUE(engine().fly_mode);
    // Flying raised the count to shown + 1. This call lowers it again, so it returns shown and
    // leaves the counter as it was at the start.
    EXPECT_EQ(ShowCursor(FALSE), shown) << "switching on shows the mouse cursor once";
    Expect({{"already on: the cursor is left alone", "SetFlyMode(true)", {}}});
    // Had the repeated switch-on shown the cursor again, this would return shown + 2.
    EXPECT_EQ(ShowCursor(TRUE), shown + 1);
    ShowCursor(FALSE);
    EXPECT_TRUE(scenario.Cinematic()) << "flying is a cinematic";
    Expect({{"and ends", "SetFlyMode(false)", {}},
            {"a Boolean", "SetFlyMode(1)", {}, "Paramter 1 incorrect type wanted Boolean got Number"}});
    EXPECT_FALSE(engine().fly_mode);
    EXPECT_FALSE(scenario.Cinematic());

    testsupport::temp_dir work;
    work.write("Map.dds", "texture");
    // Declared after the folder and so destroyed before it: the working directory is put back
    // before the folder is removed.
    testsupport::scoped_cwd cwd(work.path());
    Expect({{"a texture twice, then none", "SetMiniMapTexture(\"Map\") SetMiniMapTexture(\"Map\")", {}}});
    ASSERT_NE(scenario.MinimapTexture(), nullptr);
    // The second call raises the count to 2 before the old use is released, which brings it back
    // to 1.
    EXPECT_EQ(scenario.MinimapTexture()->uses, 1);
    GTexture* texture = scenario.MinimapTexture();
    Expect({{"none", "SetMiniMapTexture(nil) SetMiniMapTexture(\"Missing\")", {}}});
    EXPECT_EQ(scenario.MinimapTexture(), nullptr);
    // The record is still read here after its last use is released, so releasing must not destroy
    // it at once.
    EXPECT_EQ(texture->uses, 0);

    // Both calls use the name "Bridge". The second fails at its last number, and the values read
    // below must still be those of the first.
    Expect({{"a walk mesh", "CreateWalkMesh(\"Bridge\", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5)", {}},
            {"twelve numbers", "CreateWalkMesh(\"Bridge\", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, \"x\")", {},
             "Paramter 13 incorrect type wanted Number got String"}});
    gpath_mesh_cache::numbers values{};
    ASSERT_TRUE(gpath_mesh_cache::find("Bridge", values));
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[11], 12.5f);
}

} // namespace

namespace {

TEST_F(EngineLib, CrashEndsTheProgramAtOnce)
{
    // The argument count is checked before the program ends, so this call comes back as an
    // ordinary script error.
    Expect({{"takes no arguments", "Crash(1)", {}, "Incorrect number of paramters wanted 0 got 1"}});
    // In this style the child process runs the test binary anew up to the death test, so it
    // doesn't depend on threads already running here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunScript("Crash()"), ::testing::ExitedWithCode(3), "");
}

} // namespace

namespace {

// Scenario and trigger scripts read the account but neither log in nor change it.
TEST_F(EngineLib, GameScriptsReadTheAccountButDoNotChangeIt)
{
    // The two groups are refused differently: the login functions don't exist in this state and
    // read as nil, while those that would change the account exist and raise an error naming
    // themselves.
    Expect({
        {"no login functions", "out(User_Login, User_LoginLocal, User_Logout)", {"nil nil nil"}},
        {"reads", "out(User_ID(), User_Name(), User_GetEmail())", {" nil "}},
        {"no e-mail change", "User_SetEmail(\"a@example.org\")", {}, "User_SetEmail is not available to game scripts"},
        {"no friends", "AddFriend(\"1A\", true)", {}, "AddFriend is not available to game scripts"},
        {"no referrer", "User_SetReferrer(\"1A\")", {}, "User_SetReferrer is not available to game scripts"},
        {"no online values", "User_SetOnlineValue(1, 2)", {}, "User_SetOnlineValue is not available to game scripts"},
    });
}

} // namespace
