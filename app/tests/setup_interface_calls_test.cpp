// What set-up asks of the interface, in order: the loading texts, its first
// update, and the start scenario handed over by that update; the exit hook
// at shut-down; the online client reporting to the interface while it stands;
// and the shared render resources that set-up takes and
// shut-down gives back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/main_window.h"
#include "app/setup.h"
#include "platform/win32.h"
#include "platform/win32_test.h"
#include "render/resource_manager.h"
#include "online/online.h"
#include "scenario/scenario.h"
#include "script/string.h"
#include "script/table.h"
#include "testsupport/call_log.h"
#include "testsupport/engine/engine_globals.h"
#include "testsupport/program_log.h"
#include "testsupport/scenario_files.h"
#include "testsupport/temp_dir.h"
#include "ui/interface.h"
#include "util/log.h"
#include "view/fog_of_war_texture.h"
#include "view/minimap.h"
#include "view/shadow_map.h"
#include "view/shared_effects.h"

namespace {

using calls = std::vector<std::string>;

// The common start of the expected lists in the first test. The comparison is exact and in order,
// so a scenario text that came before `Update(0)` would fail it.
const calls kLoadingSteps = {
    "OnChangeLoadingText(Loading Basics)",
    "OnChangeLoadingText(Loading Object Scripts)",
    "OnChangeLoadingText(Loading QuendralStartup.fus)",
    "OnChangeLoadingText(Loading InterfaceData Hack)",
    "Update(0)",
};

// Takes `first` by value, so appending to it leaves the shared `kLoadingSteps` unchanged for the
// other cases.
calls Then(calls first, const calls& rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// Runs a whole set-up and shut-down per case and compares the logged interface calls with the
// expected list, then checks what set-up left in the globals and that shut-down cleared them.
TEST(SetupInterfaceCalls, LoadingTextsUpdateAndStartScenarioInOrder)
{
    // `start_scenario` is both the argument to set-up and the name expected in `current_scenario`
    // afterwards. `scenario_file_exists` decides whether the folder is written and whether a
    // scenario must stand after set-up.
    struct Case {
        const char* name;
        bool draw_interface;
        std::string start_scenario;
        bool scenario_file_exists;
        calls expected;
        const char* main_script;
    };
    // With `draw_interface` false the loading texts and the update are still expected; what
    // changes is that the main script's name is empty.
    const Case cases[] = {
        {"no start scenario", true, "", false, kLoadingSteps, "Resource/Interface/GameMain.fus"},
        {"no interface script", false, "", false, kLoadingSteps, ""},
        {"start scenario found", true, "Foo.vyrscn", true,
         Then(kLoadingSteps,
              {"OnChangeLoadingText(Loading Scenario Foo.vyrscn)",
               "OnChangeLoadingText(Copying Scenario to RunningScenario)",
               "OnChangeLoadingText(Loading Scenario Foo.vyrscn Map 0)",
               "OnChangeLoadingText(Loading Scenario Foo.vyrscn Map 1)",
               "OnChangeLoadingText(Loading Scenario Foo.vyrscn Running ScenarioProperties.txt)",
               "OnChangeLoadingText(Loading Scenario Foo.vyrscn Running MapObject*.txt)",
               "OnChangeLoadingText(Loading Scenario Foo.vyrscn Running Battalions.txt)",
               "OnChangeLoadingText(Loading Scenario Foo.vyrscn Running LevelScript.txt)",
               "OnChangeLoadingText(Loading Scenario Foo.vyrscn Calculating Bounds)",
               "OnChangeLoadingText(Loading Scenario Foo.vyrscn Doing Creation Follow Up)",
               "OnChangeLoadingText(Loading Scenario Foo.vyrscn Map 0 Doing Path Map Generation)",
               "OnFinishedLoadingScenario(0)"}),
         "Resource/Interface/GameMain.fus"},
        {"start scenario missing", true, "Gone.vyrscn", false,
         Then(kLoadingSteps, {"OnChangeLoadingText(Loading Scenario Gone.vyrscn)"}),
         "Resource/Interface/GameMain.fus"},
    };
    testsupport::use_temporary_appdata();
    for (const Case& c : cases) {
        testsupport::temp_dir work;
        // The setting has to be on disk before set-up runs. The other cases write no config.fus,
        // so they run on the default.
        if (!c.draw_interface)
            work.write("config.fus", "AppSetting.DrawInterface = false\n");
        if (c.scenario_file_exists)
            testsupport::write_scenario_folder(work, c.start_scenario);
        // Declared after `work`, so it is destroyed first: the process leaves the folder before
        // the folder's own object goes.
        testsupport::scoped_cwd cwd(work.path());
        // The cases share one process, so the globals are reset before the window and set-up use
        // them; otherwise one case could see the state of the case before.
        testsupport::reset_engine_globals();
        CreateMainWindow(GetModuleHandleA(nullptr));

        testsupport::call_log log;
        Quendral_SetUp(false, c.start_scenario, false);
        // An ASSERT leaves the test at once, which keeps the lines below from dereferencing a null
        // interface.
        ASSERT_NE(the_interface, nullptr) << c.name;
        EXPECT_EQ(log.of("interface"), c.expected) << c.name;
        EXPECT_EQ(the_interface->MainScript(), c.main_script) << c.name;
        // The name is kept even when loading fails: for "Gone.vyrscn", `current_scenario` holds
        // that name while `the_scenario` is null.
        EXPECT_EQ(engine().current_scenario, c.start_scenario) << c.name;
        // The request is used up by the first update, whether or not the scenario was found, so it
        // must be empty here.
        EXPECT_EQ(engine().scenario_request.name, "") << c.name;
        EXPECT_EQ(the_scenario != nullptr, c.scenario_file_exists) << c.name;
        Quendral_TakeDown();
        EXPECT_EQ(the_interface, nullptr) << c.name;
        EXPECT_EQ(the_scenario, nullptr) << c.name;
    }
    // Leaves no engine state behind for the tests that run later in this process.
    testsupport::reset_engine_globals();
}

// Provokes the same refused login twice, with the interface standing and after shut-down, and
// checks where the answer arrives: first in a script callback, then in the program log.
TEST(SetupInterfaceCalls, TheOnlineClientReportsToTheInterfaceWhileItStands)
{
    testsupport::use_temporary_appdata();
    testsupport::temp_dir work;
    // The callback stores its text in a global table, because the test can read a global back from
    // C++ after the call.
    work.write("Resource/Interface/GameMain.fus",
               "CallBack.OnLoginResult = function(text) __InterfaceData.Login = text end\n");
    testsupport::scoped_cwd cwd(work.path());
    testsupport::reset_engine_globals();
    CreateMainWindow(GetModuleHandleA(nullptr));
    Quendral_SetUp(false, "", false);
    ASSERT_NE(the_interface, nullptr);
    // 300 characters are more than the client accepts as a name, so the request is refused at once
    // with "name invalid" and returns false.
    const std::string too_long(300, 'x');
    EXPECT_FALSE(online_client().request_login(too_long));
    // A reference into the interface's script state, so it and the values read through it are used
    // before `Quendral_TakeDown`.
    const LuaValue& data = the_interface->GlobalValue("__InterfaceData");
    ASSERT_TRUE(data.IsTable());
    const LuaValue login = data.t->Get(the_interface->StringValue("Login"));
    // The tag is checked first because `login.s` is meaningful only when the value is a string.
    ASSERT_EQ(login.tag, LUA_TSTRING);
    EXPECT_EQ(std::string(login.s->bytes, login.s->length), "name invalid");
    Quendral_TakeDown();

    // Without the interface the client only writes the line.
    const size_t before = testsupport::log_lines(program_log().file_path()).size();
    EXPECT_FALSE(online_client().request_login(too_long));
    const calls after = testsupport::log_lines(program_log().file_path());
    // Exactly one new line: if the log had 40 lines before the request, it must have 41 now, and
    // the last is the callback's name with its text in brackets.
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), "OnLoginResult(name invalid)");
    testsupport::reset_engine_globals();
}

// Set-up and shut-down of the program in this process, in a working folder
// of its own.
void RunSetUp(const testsupport::temp_dir& work)
{
    // The caller must already have changed into its folder and written any config.fus there, since
    // set-up reads its files relative to the working folder. The empty name below means no start
    // scenario.
    testsupport::use_temporary_appdata();
    testsupport::reset_engine_globals();
    CreateMainWindow(GetModuleHandleA(nullptr));
    Quendral_SetUp(false, "", false);
}

TEST(SetupRenderResources, SharedEffectsAreSetUpAndReleasedInOrder)
{
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd(work.path());
    // Created before set-up so that the set-up calls are recorded in it.
    testsupport::call_log log;
    RunSetUp(work);
    EXPECT_EQ(log.of("shared effects"), (calls{"SetUp_ParticleTextureList", "SetUp_MapObjectEffects",
                                            "SetUp_TerrainEffects", "SetUp_WaterEffects",
                                            "SetUp_SkyEffects"}));
    ASSERT_TRUE(engine().fog_texture);
    EXPECT_TRUE(engine().fog_texture->set_up);
    ASSERT_TRUE(engine().minimap);
    EXPECT_TRUE(engine().minimap->set_up);
    ASSERT_TRUE(engine().shadow_map);
    EXPECT_TRUE(engine().shadow_map->set_up);

    // Drops the set-up calls, so the next comparison sees the release calls alone.
    log.clear("shared effects");
    Quendral_TakeDown();
    // The release order is a list of its own, not the set-up list reversed: the particle texture
    // list has no entry here, while the MSAA and HDR resources appear only here.
    EXPECT_EQ(log.of("shared effects"),
              (calls{"Release_MapObjectEffects", "Release_TerrainEffects", "Release_WaterEffects",
                     "Release_SkyResources", "ReleaseMSAASharedResources", "ReleaseHDRSharedResources"}));
    // The three objects outlive shut-down; what ends is their `set_up` state, so the pointers can
    // still be followed here.
    EXPECT_FALSE(engine().fog_texture->set_up);
    EXPECT_FALSE(engine().minimap->set_up);
    EXPECT_FALSE(engine().shadow_map->set_up);
}

// Counts over the whole log file, which also holds errors from earlier set-ups. A single count
// therefore says little; callers compare the counts before and after a step.
size_t LoadErrorLines()
{
    size_t n = 0;
    // Adds 0 or 1 per line, as the comparison yields a bool.
    for (const std::string& line : testsupport::log_lines(program_log().file_path()))
        n += line.find(" File Load Error ") != std::string::npos;
    return n;
}

TEST(SetupRenderResources, RallyFlagIsTakenAtSetUpAndGivenBackAtShutDown)
{
    // `files` are created in the working folder before set-up; the four flags tell which of the
    // engine's pointers must be non-null after it.
    struct Case {
        const char* name;
        const char* config;
        std::vector<const char*> files;
        bool mesh, texture, mask, animation;
    };
    // Settings give names without an extension, so "Flag" stands for Flag.vym as a mesh and
    // Flag.dds as a texture. In the second case Wave.vya exists but no setting names it, so no
    // animation is expected.
    const Case cases[] = {
        {"all present",
         "AppSetting.RallyFlagMesh = \"Flag\"\nAppSetting.RallyFlagTexture = \"Flag\"\n"
         "AppSetting.RallyFlagPlayerMask = \"Mask\"\nAppSetting.RallyFlagAnimation = \"Wave\"\n",
         {"Flag.vym", "Flag.dds", "Mask.dds", "Wave.vya"}, true, true, true, true},
        {"no animation named",
         "AppSetting.RallyFlagMesh = \"Flag\"\nAppSetting.RallyFlagTexture = \"Flag\"\n"
         "AppSetting.RallyFlagPlayerMask = \"Mask\"\n",
         {"Flag.vym", "Flag.dds", "Mask.dds", "Wave.vya"}, true, true, true, false},
        // The textures keep their default, the built-in "White".
        {"files missing: set-up goes on without them",
         "AppSetting.RallyFlagMesh = \"Gone\"\nAppSetting.RallyFlagAnimation = \"Gone\"\n",
         {}, false, true, true, false},
        {"every file missing",
         "AppSetting.RallyFlagMesh = \"Gone\"\nAppSetting.RallyFlagAnimation = \"Gone\"\n"
         "AppSetting.RallyFlagTexture = \"Gone\"\nAppSetting.RallyFlagPlayerMask = \"Gone\"\n",
         {}, false, false, false, false},
    };
    for (const Case& c : cases) {
        testsupport::temp_dir work;
        work.write("config.fus", c.config);
        for (const char* file : c.files)
            work.write(file, "data");
        testsupport::scoped_cwd cwd(work.path());
        RunSetUp(work);
        cengine& e = engine();
        ASSERT_EQ(e.rally_flag_mesh != nullptr, c.mesh) << c.name;
        ASSERT_EQ(e.rally_flag_texture != nullptr, c.texture) << c.name;
        ASSERT_EQ(e.rally_flag_mask != nullptr, c.mask) << c.name;
        ASSERT_EQ(e.rally_flag_animation != nullptr, c.animation) << c.name;
        // The managers keep the resources; only their use counts tell who holds them.
        GMesh* mesh = e.rally_flag_mesh.get();
        GTexture* texture = e.rally_flag_texture.get();
        GTexture* mask = e.rally_flag_mask.get();
        GAnimation* animation = e.rally_flag_animation.get();
        const int mesh_uses = mesh ? mesh->uses : 0;
        const int texture_uses = texture ? texture->uses : 0;
        const int mask_uses = mask ? mask->uses : 0;
        const int animation_uses = animation ? animation->uses : 0;
        // A case may expect no resource, and then there is no count to check.
        if (mesh) {
            EXPECT_GE(mesh_uses, 1) << c.name;
        }
        if (texture) {
            EXPECT_GE(texture_uses, 1) << c.name;
        }
        if (mask) {
            EXPECT_GE(mask_uses, 1) << c.name;
        }
        if (animation) {
            EXPECT_GE(animation_uses, 1) << c.name;
        }

        // The files hold no valid data, so every use still held when the
        // renderer takes its managers down is retried and logged once more.
        const size_t load_errors = LoadErrorLines();
        Quendral_TakeDown();
        EXPECT_EQ(e.rally_flag_mesh, nullptr) << c.name;
        EXPECT_EQ(e.rally_flag_texture, nullptr) << c.name;
        EXPECT_EQ(e.rally_flag_mask, nullptr) << c.name;
        EXPECT_EQ(e.rally_flag_animation, nullptr) << c.name;
        EXPECT_EQ(LoadErrorLines(), load_errors) << c.name;
    }
    testsupport::reset_engine_globals();
}

// Calls of the interface state's exit hook.
int g_exit_hook_calls = 0;
// Registered as a script function. It returns 0 because it leaves no results for the caller, and
// it counts in a global because the signature has no room for the test's own data.
int count_exit(LuaState*)
{
    ++g_exit_hook_calls;
    return 0;
}

// The hook is called once when `CallBack.OnAppExit` is a script or a native function; a missing
// hook or a number must be passed over without a call.
TEST(SetupInterfaceCalls, ShutDownCallsTheExitHookWhenItIsAFunction)
{
    struct Case {
        const char* name;
        const char* script; // run in the interface state before shut-down
        int calls;
    };
    const Case cases[] = {
        {"no hook", "", 0},
        {"function", "CallBack = {OnAppExit = function() count_exit() end}", 1},
        {"native function", "CallBack = {OnAppExit = count_exit}", 1},
        {"not a function", "CallBack = {OnAppExit = 1}", 0},
    };
    for (const Case& c : cases) {
        testsupport::temp_dir work;
        testsupport::scoped_cwd cwd(work.path());
        RunSetUp(work);
        ASSERT_NE(the_interface, nullptr) << c.name;
        LuaState& script = *the_interface->GetLuaState();
        // Registered before the script runs, because the "native function" case reads `count_exit`
        // while its table is being built.
        script.RegisterFunction("count_exit", count_exit);
        // Replaces whatever `CallBack` set-up left, so the "no hook" case really starts without
        // one.
        script.DeclareGlobal("CallBack", LuaValue());
        // A script that failed to run would also give 0 calls, so its success is checked before
        // the count is trusted.
        ASSERT_EQ(script.RunString(c.script, "test"), 0) << c.name;
        // Set back just before shut-down, so the count covers this case's shut-down alone.
        g_exit_hook_calls = 0;
        Quendral_TakeDown();
        EXPECT_EQ(g_exit_hook_calls, c.calls) << c.name;
    }
    testsupport::reset_engine_globals();
}

// Ending the online match depends on a scenario standing at shut-down: with one, a single
// `end_multiplayer_game` is logged, without one nothing.
TEST(SetupInterfaceCalls, ShutDownEndsTheOnlineMatchOnlyWithAScenario)
{
    struct Case {
        const char* name;
        std::string start_scenario;
        calls expected;
    };
    const Case cases[] = {
        {"running scenario", "Foo.vyrscn", {"end_multiplayer_game"}},
        {"no scenario", "", {}},
    };
    for (const Case& c : cases) {
        testsupport::temp_dir work;
        // Written in both cases, so the cases differ only in the name passed to set-up. `RunSetUp`
        // does not fit here because it passes an empty name.
        testsupport::write_scenario_folder(work, "Foo.vyrscn");
        testsupport::scoped_cwd cwd(work.path());
        testsupport::use_temporary_appdata();
        testsupport::reset_engine_globals();
        CreateMainWindow(GetModuleHandleA(nullptr));
        Quendral_SetUp(false, c.start_scenario, false);
        ASSERT_EQ(the_scenario != nullptr, !c.start_scenario.empty()) << c.name;
        // Created after set-up, as the expected calls are those of shut-down.
        testsupport::call_log log;
        Quendral_TakeDown();
        EXPECT_EQ(log.of("online"), c.expected) << c.name;
        EXPECT_EQ(the_scenario, nullptr) << c.name;
    }
    testsupport::reset_engine_globals();
}

} // namespace
