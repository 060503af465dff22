// The interface object: construction with and without its main script, the
// hook protocol and the loading-screen and scenario hooks, the database, and
// what shut-down takes down.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "render/resources.h"
#include "testsupport/program_log.h"
#include "ui/interface.h"
#include "ui/tests/interface_fixture.h"
#include "util/log.h"

namespace {

using lines = std::vector<std::string>;
using uitest::InterfaceFixture;

// Returns the log lines added since first, a count taken earlier with LogSize(). If nothing was
// added, the result is empty.
std::vector<std::string> LogLinesFrom(size_t first)
{
    const lines all = testsupport::log_lines(program_log().file_path());
    return first < all.size() ? lines(all.begin() + static_cast<long>(first), all.end()) : lines{};
}

// What the scripts left in the table __InterfaceData.
LuaValue Data(GInterface& ui, const char* name)
{
    // A missing table and a missing key both give nil, so a test can ask for a value that its
    // script never reached.
    const LuaValue& table = ui.GlobalValue("__InterfaceData");
    return table.IsTable() ? table.t->Get(ui.StringValue(name)) : LuaValue();
}

size_t LogSize() { return testsupport::log_lines(program_log().file_path()).size(); }

using Interface = InterfaceFixture;

TEST_F(Interface, AFailingLoadingTextHookIsReportedOnceAndRemovedWhileFramesGoOn)
{
    // The hook compiles and fails only when it is called, which is why no error is recorded yet
    // after Start().
    GInterface& ui = Start("CallBack.OnChangeLoadingText = function(text) local x = nil + 1 end\n");
    ASSERT_TRUE(errors().empty());
    ui.OnChangeLoadingText("Loading Basics");
    ui.OnChangeLoadingText("Loading Object Scripts");
    // The first call logs the hook and its failure. The second logs nothing, because the failed
    // hook has been removed by then.
    EXPECT_EQ(Hooks(), (lines{"OnChangeLoadingText(Loading Basics)", "OnChangeLoadingText(Loading Basics) failed"}));
    EXPECT_EQ(errors().size(), 1u);
    // Only the failing entry is cleared; the CallBack table stays for the other hooks.
    ASSERT_TRUE(ui.GlobalValue("CallBack").IsTable());
    EXPECT_TRUE(ui.GlobalValue("CallBack").t->Get(ui.StringValue("OnChangeLoadingText")).IsNil());
    EXPECT_EQ(Presents(), (lines{"Present(0)", "Present(0)"})) << "the loading screen is shown with or without a hook";
    EXPECT_EQ(ui.GetTop(), 0);
}

TEST_F(Interface, HooksAreCalledOnlyWhenTheyAreFunctions)
{
    struct Case {
        const char* name;
        const char* script;
        lines hooks;
    };
    const Case cases[] = {
        {"no hook", "", {}},
        {"not a function", "CallBack.OnChangeLoadingText = 5", {}},
        {"CallBack not a table", "CallBack = 7", {}},
        {"script function", "CallBack.OnChangeLoadingText = function(t) __InterfaceData.Seen = t end", {"OnChangeLoadingText(Text)"}},
        // called as a script function would be: its receiver check fails
        {"native function", "CallBack.OnChangeLoadingText = Interface.DebugOutput",
         {"OnChangeLoadingText(Text)", "OnChangeLoadingText(Text) failed"}},
    };
    // Every case starts a new interface, so a hook set by one script can't answer for the next.
    for (const Case& c : cases) {
        log.clear();
        GInterface& ui = Start(c.script);
        // With this one value on the stack, a top of 1 afterwards shows that a hook call leaves
        // nothing behind and takes nothing extra, whether it ran, failed or was skipped.
        ui.PushNumber(3); // a caller's value stays
        ui.OnChangeLoadingText("Text");
        EXPECT_EQ(Hooks(), c.hooks) << c.name;
        EXPECT_EQ(ui.GetTop(), 1) << c.name;
        ui.SetTop(0);
    }
}

TEST_F(Interface, TheScenarioHooksFollowTheCinematicFlag)
{
    GInterface& ui = Start("CallBack.OnFinishedLoadingScenario = function() end\n"
                           "CallBack.OnBeginCinematic = function() end\n"
                           "CallBack.OnEndCinematic = function() end\n");
    // The interface remembers the flag and calls a cinematic hook only when it changes: true calls
    // Begin, a second true calls neither, and false calls End. The finished hook comes first each
    // time.
    ui.OnFinishedLoadingScenario(true);
    EXPECT_EQ(Hooks(), (lines{"OnFinishedLoadingScenario()", "OnBeginCinematic()"}));
    log.clear();
    ui.OnFinishedLoadingScenario(true);
    EXPECT_EQ(Hooks(), lines{"OnFinishedLoadingScenario()"});
    log.clear();
    ui.OnFinishedLoadingScenario(false);
    EXPECT_EQ(Hooks(), (lines{"OnFinishedLoadingScenario()", "OnEndCinematic()"}));
    EXPECT_FALSE(ui.Cinematic());
}

TEST_F(Interface, WithoutAScriptTheStateStillHasItsApi)
{
    const size_t log_start = LogSize();
    GInterface& ui = Make(nullptr);
    // Tags from LUA_TFIRSTHANDLETYPE upwards mark engine objects, as opposed to the plain tables
    // and native functions checked next.
    for (const char* global : {"Command", "GUIManager", "Interface", "AppSetting"})
        EXPECT_GE(ui.GlobalValue(global).tag, LUA_TFIRSTHANDLETYPE) << global;
    for (const char* table : {"CallBack", "__InterfaceData", "RelAlign", "ClickType"})
        EXPECT_TRUE(ui.GlobalValue(table).IsTable()) << table;
    for (const char* function : {"get_local_saved_data", "set_local_saved_data"})
        EXPECT_EQ(ui.GlobalValue(function).tag, LUA_TCFUNCTION) << function;
    EXPECT_EQ(&ui.GUI(), GUIManager::Current());
    EXPECT_TRUE(LogLinesFrom(log_start).empty());

    // The script stores the outcome of its comparisons as Booleans, so a wrong constant shows up
    // as u being 0 and not as a script error.
    EXPECT_TRUE(Run("__InterfaceData.Tables = ClickType.MiddleUp == 6 and RelAlign.ToCenter == 2\n"
                    "__InterfaceData.NoWindow = GUIManager:IsValidWindow(1) == false"));
    EXPECT_EQ(Data(ui, "Tables").tag, LUA_TBOOLEAN);
    EXPECT_EQ(Data(ui, "Tables").u, 1u);
    EXPECT_EQ(Data(ui, "NoWindow").u, 1u);
    // Emptied so that the single error counted below is the one for the unknown member.
    errors().clear();
    EXPECT_FALSE(Run("local f = Command.Foo"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("Command has no member named \"Foo\""), std::string::npos) << errors()[0];
}

TEST_F(Interface, TheMainScriptRunsWithItsIncludeFolder)
{
    // The include must run before the line after it: it stores 41, and the main script adds 1 to
    // make 42. Its path is taken from the main script's own folder, and that folder is forgotten
    // again once the script is done.
    GInterface& ui = Start("-- the main script\n#include \"Parts/Hooks.fus\"\n__InterfaceData.Started = __InterfaceData.Included + 1\n",
                           {{"Resource/Interface/Parts/Hooks.fus", "__InterfaceData.Included = 41\n"}});
    EXPECT_TRUE(errors().empty()) << errors()[0];
    EXPECT_EQ(Data(ui, "Started").n, 42.0f);
    EXPECT_EQ(ui.IncludeFolder(), "");
    EXPECT_EQ(ui.GetTop(), 0);
}

TEST_F(Interface, AMainScriptThatFailsLeavesTheInterfaceStanding)
{
    struct Case {
        const char* name;
        const char* script; // null: no file
        size_t errors;
        lines log;
    };
    // A missing main script is only logged, while a missing include counts as a script error, as
    // do compile and run-time errors.
    const Case cases[] = {
        {"missing", nullptr, 0, {"Couldn't Open \"Resource/Interface/GameMain.fus\""}},
        {"compile error", "x = = 1", 1, {}},
        {"run-time error", "__InterfaceData.Before = 1\nlocal y = nil .. 2\n__InterfaceData.After = 1", 1, {}},
        {"missing include", "--\n#include \"Nowhere.fus\"\n", 1, {}},
    };
    for (const Case& c : cases) {
        errors().clear();
        const size_t log_start = LogSize();
        // Without a script no file is written, and Make() is given the path of a main script that
        // isn't there.
        GInterface& ui = c.script ? Start(c.script) : Make("Resource/Interface/GameMain.fus");
        EXPECT_EQ(errors().size(), c.errors) << c.name;
        // The log is compared only where a case lists lines; for the others it is left open.
        if (!c.log.empty()) {
            EXPECT_EQ(LogLinesFrom(log_start), c.log) << c.name;
        }
        EXPECT_EQ(ui.IncludeFolder(), "") << c.name;
        EXPECT_EQ(ui.GetTop(), 0) << c.name;
        EXPECT_TRUE(ui.GlobalValue("Command").tag >= LUA_TFIRSTHANDLETYPE) << c.name;
        // In the run-time case the script stops at its second line, so After is never set although
        // Before was.
        EXPECT_TRUE(Data(ui, "After").IsNil()) << c.name;
        // Removes the script just written, so no later case can find it.
        std::filesystem::remove_all(work.file("Resource"));
    }
}

TEST_F(Interface, TheDatabaseLiesInTheUserFolderAndKeepsToItself)
{
    GInterface& ui = Make(nullptr);
    ASSERT_TRUE(ui.Database().is_open());
    EXPECT_TRUE(std::filesystem::exists(user.file("Interface.vyrdb")));
    int32_t count = 0;
    // A plain CREATE TABLE returns null as well, so success is read from last_error() being empty.
    EXPECT_EQ(ui.Database().execute("CREATE TABLE t (a)", count), nullptr);
    EXPECT_EQ(ui.Database().last_error(), "");
    for (const std::string& statement :
         {"ATTACH DATABASE '" + work.file("other.db") + "' AS other", std::string("DETACH DATABASE main"),
          std::string("SELECT load_extension('x')"), std::string("PRAGMA temp_store_directory = '/tmp'")}) {
        // The result is ignored here: a refusal shows in last_error(), and each statement has to
        // leave a text there.
        ui.Database().execute(statement.c_str(), count);
        EXPECT_NE(ui.Database().last_error(), "") << statement;
    }
    EXPECT_FALSE(std::filesystem::exists(work.file("other.db")));
}

TEST_F(Interface, DebugOutputGoesToTheChatAndTheLogUnlessErrorsAreHidden)
{
    GInterface& ui = Make(nullptr);
    const size_t log_start = LogSize();
    EXPECT_TRUE(Run("Interface:DebugOutput('shown')"));
    // Switched between the two calls, so only the first can reach the chat and the log; the second
    // still runs without an error.
    quendral_setting().HideErrors = true;
    EXPECT_TRUE(Run("Interface:DebugOutput('hidden')"));
    ASSERT_EQ(ui.ChatLines().size(), 1u);
    EXPECT_EQ(ui.ChatLines()[0].text, "shown");
    EXPECT_EQ(ui.ChatLines()[0].countdown, 40);
    EXPECT_TRUE(ui.ChatChanged());
    EXPECT_EQ(LogLinesFrom(log_start), lines{"shown"});
    errors().clear();
    // With a dot instead of a colon, the string lands in the receiver's place and is refused. Both
    // bad calls are still recorded in errors() while HideErrors is on.
    EXPECT_FALSE(Run("Interface.DebugOutput('no receiver')"));
    EXPECT_FALSE(Run("Interface:DebugOutput()"));
    EXPECT_EQ(errors().size(), 2u);
}

TEST_F(Interface, TheScenarioToLoadIsHandedToTheEngineOnce)
{
    GInterface& ui = Make(nullptr, "Scenarios/Battle.vyrscn");
    engine().scenario_request.loading_ogg = "intro";
    ui.Update(0, 0, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(engine().scenario_request.name, "Scenarios/Battle.vyrscn");
    EXPECT_EQ(engine().scenario_request.loading_ogg, "intro") << "an empty loading music keeps the engine's";
    // Emptied between the two updates: if the second handed the scenario over again, the name
    // would reappear. ScenarioToLoad() still returns it, so handing over does not clear it.
    engine().scenario_request.clear();
    ui.Update(0, 0, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(engine().scenario_request.name, "");
    EXPECT_EQ(ui.ScenarioToLoad(), "Scenarios/Battle.vyrscn");
}

TEST_F(Interface, AMatchScenarioWaitsForTheNextUpdate)
{
    GInterface& ui = Make(nullptr, "");
    engine().scenario_request.clear();
    ui.RequestMatchScenario("Levels/2/Base.vyrscn", 3, 4000000000u);
    EXPECT_EQ(engine().scenario_request.name, "") << "kept until the update";
    ui.Update(0, 0, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(engine().scenario_request.name, "Levels/2/Base.vyrscn");
    EXPECT_EQ(engine().scenario_request.local_player, 3);
    // 4000000000 is above the largest signed 32-bit value, 2147483647, and would read as
    // -294967296 in a signed field. The cast compares it as the unsigned number that was passed.
    EXPECT_EQ(static_cast<uint32_t>(engine().scenario_request.random_seed), 4000000000u);
    engine().scenario_request.clear();
}

// Counted outside the test, because a native script function is a plain function pointer and can't
// capture a local.
int g_close_calls = 0;
int CountClose(LuaState*)
{
    ++g_close_calls;
    return 0;
}

TEST_F(Interface, ShutDownTakesTheGuiDownWithoutHandlersAndReleasesTheCursor)
{
    work.write("Art/Interface/AreaCursor.dds", std::string(128, '\0'));
    GInterface& ui = Make(nullptr);
    ui.RegisterFunction("count_close", CountClose);
    GUIWindow& window = ui.GUI().AddWindow(std::make_unique<GUIWindow>(ui.GUI(), 10, 10, 0, 0, 1, 50, 50, false));
    // The window and its body each get the counting handler, so a close event from either would be
    // noticed.
    window.OnClose = ui.MakeObjectRef(ui.GlobalValue("count_close"));
    window.Body().OnClose = ui.MakeObjectRef(ui.GlobalValue("count_close"));
    GTexture* cursor = ui.AreaCursorTexture();
    ASSERT_NE(cursor, nullptr);
    // Read after AreaCursorTexture() has returned the texture, so the interface's own use is
    // included and shut-down must bring the count down by exactly one.
    const uint32_t uses = cursor->uses;
    g_close_calls = 0;
    // The qualified name reaches the fixture's owning pointer, which the local reference ui hides.
    // After the reset, ui and window refer to destroyed objects and must not be used; cursor is
    // still read, so the texture has to outlive the interface.
    InterfaceFixture::ui.reset();
    EXPECT_EQ(g_close_calls, 0);
    EXPECT_EQ(GUIManager::Current(), nullptr);
    EXPECT_EQ(cursor->uses, uses - 1);
}

} // namespace
