/*
 * Checks the settings record mostly through the script table AppSetting: short scripts read or
 * assign keys, and the tests compare the script output or the C++ fields behind it. The fixture
 * fills in the defaults and then binds the record to a fresh script state, so both sides work on
 * the same object. A derived fixture runs the config script from a temporary working folder and
 * collects the errors it causes. A separate test covers the reset of the engine's own records.
 */
#include "app/records/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "scenario/scenario.h"
#include "script/tests/lib_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "testsupport/sim/test_sim_host.h"

namespace {

// record is declared before state and so is destroyed after it, because the script state is given
// the record's address.
struct Settings : ::testing::Test {
    const std::string& appdata = testsupport::use_temporary_appdata(); // script errors are logged
    QuendralSetting record;
    libtest::ScriptState state;

    Settings()
    {
        record.SetDefaults();
        LuaSetUp_AppSetting(&state.L, &record);
    }
};

TEST_F(Settings, DefaultsAsScriptsReadThem)
{
    // A colour answers to x, y, z and to Red, Green, Blue for the same three components. 0.7 reads
    // as 0.699999988 because it is stored as a float and printed with nine digits. Ignored keys
    // return their own name as a string.
    const libtest::Case cases[] = {
        {"camera", "out(AppSetting.ViewZoomedOutPitch, AppSetting.ViewZoomedInPitch, AppSetting.ViewHoverMin, "
                   "AppSetting.ViewHoverMax, AppSetting.ViewDefaultFov)",
         {"50 35 300 3000 60"}},
        {"switches", "out(AppSetting.EnableUnitAI, AppSetting.DrawInterface, AppSetting.HideErrors, "
                     "AppSetting.AutoChangeMultplayerInputDelay, AppSetting.MakeOutOfSyncDump)",
         {"true true false true false"}},
        {"integers", "out(AppSetting.DrawCollisionMapLevel, AppSetting.MaxUnitTextureSize, AppSetting.MaxTaskedPerStep, "
                     "AppSetting.MaxSelectedUnits, AppSetting.MaxSelectedBattalions, AppSetting.ObstructedWaterDepth)",
         {"-1 4194304 6 60 16 10"}},
        {"values the defaults leave alone",
         "out(AppSetting.TextObjectFontFilename, AppSetting.FriendlyCollisionSlowDownFactor, "
         "AppSetting.AutoAttackMoveLimit, AppSetting.MaxShadowDistance, AppSetting.DefaultCursor == '')",
         {"Art/Fonts/Lucida Console18.dxfont 0.5 1.5 0 true"}},
        {"colours", "local c = AppSetting.SelectionHighlightColor out(c.x, c.y, c.z)\n"
                    "c = AppSetting.PortraitSunColor out(c.Red, c.Green, c.Blue)",
         {"1 1 0", "0.699999988 0.699999988 0.699999988"}},
        {"keys that do nothing read as themselves", "out(AppSetting.Resolution, AppSetting.UsePS14)",
         {"Resolution UsePS14"}},
    };
    for (const libtest::Case& c : cases)
        libtest::ExpectCase(state, c);
    // Checked on the record, because scripts can write this key but not read it.
    EXPECT_EQ(record.RallyFlagMesh, "GeoSphere");
    EXPECT_EQ(record.RallyFlagTexture, "White");
    // The defaults fill nine player colours. Other tests use numbers 12 and 15, so the table is
    // not limited to these.
    ASSERT_EQ(record.PlayerColor.size(), 9u);
    EXPECT_FLOAT_EQ(record.PlayerColor[1][0], 0.435f);
    EXPECT_FLOAT_EQ(record.PlayerMiniMapColor[8][2], 0.165f);
    EXPECT_TRUE(record.fade_top && record.shut_down_steam && record.step_on_own_thread);
}

TEST_F(Settings, AssignedValuesAreConvertedNeverRefused)
{
    // The type of the setting decides the conversion. Unsigned values are cut and clamped: 12.9
    // gives 12, -3 gives 0 and 5e9 gives 4294967295. A numeric string counts as 0, yet a number
    // assigned to a string setting becomes its text. The upper limit is compared inside the
    // script, so the check does not depend on how out prints large numbers.
    const libtest::Case cases[] = {
        {"one key changes", "AppSetting.ViewZoomedOutPitch = 55 out(AppSetting.ViewZoomedOutPitch, "
                            "AppSetting.ViewZoomedInPitch)",
         {"55 35"}},
        {"unsigned truncates", "AppSetting.MaxSelectedUnits = 12.9 out(AppSetting.MaxSelectedUnits)", {"12"}},
        {"a numeric string is no number", "AppSetting.MaxSelectedUnits = '12' out(AppSetting.MaxSelectedUnits)",
         {"0"}},
        {"unsigned numbers beyond the range stop at its ends",
         "AppSetting.MaxSelectedUnits = -3 out(AppSetting.MaxSelectedUnits) AppSetting.MaxSelectedUnits = 5e9\n"
         "out(AppSetting.MaxSelectedUnits == 4294967295)",
         {"0", "true"}},
        {"signed truncates toward zero",
         "AppSetting.DrawCollisionMapLevel = -3.7 out(AppSetting.DrawCollisionMapLevel)", {"-3"}},
        {"only nil and false are false",
         "AppSetting.DrawInterface = 0 out(AppSetting.DrawInterface) AppSetting.DrawInterface = false\n"
         "out(AppSetting.DrawInterface) AppSetting.DrawInterface = '' out(AppSetting.DrawInterface)\n"
         "AppSetting.DrawInterface = nil out(AppSetting.DrawInterface)",
         {"true", "false", "true", "false"}},
        {"float from a non-number", "AppSetting.CollisionForce = 'x' out(AppSetting.CollisionForce)", {"0"}},
        {"string from a number and from a table",
         "AppSetting.DefaultCursor = 7.5 out(AppSetting.DefaultCursor) AppSetting.DefaultCursor = {}\n"
         "out(AppSetting.DefaultCursor == '')",
         {"7.5", "true"}},
        {"colour from a table, non-numbers read 0",
         "AppSetting.SelectionHighlightColor = {0.5, 0.25, 'x'} local c = AppSetting.SelectionHighlightColor\n"
         "out(c.x, c.y, c.z)",
         {"0.5 0.25 0"}},
        {"colour from another colour",
         "AppSetting.PortraitAmbientColor = AppSetting.SelectionHighlightColor local c = "
         "AppSetting.PortraitAmbientColor out(c.x, c.y, c.z)",
         {"1 1 0"}},
        {"colour from a number is black",
         "AppSetting.PortraitSunColor = 3 local c = AppSetting.PortraitSunColor out(c.x, c.y, c.z)", {"0 0 0"}},
        {"a colour handle writes the setting in place",
         "AppSetting.SelectionHighlightColor.y = 0.5\n"
         "out(AppSetting.SelectionHighlightColor.y)",
         {"0.5"}},
        {"ignored keys take any value", "AppSetting.Resolution = 5 AppSetting.UsePS14 = true out('ok')", {"ok"}},
    };
    for (const libtest::Case& c : cases) {
        // The cases share one record, so the defaults must come back each time. "Colour from
        // another colour" expects 1 1 0, but an earlier case set that source colour to 0.5, 0.25,
        // 0.
        record.SetDefaults();
        libtest::ExpectCase(state, c);
    }
}

TEST_F(Settings, WriteOnlyKeysAreStoredAsText)
{
    EXPECT_EQ(state.RunScript("AppSetting.RallyFlagMesh = 7 AppSetting.RallyFlagAnimation = 'Wave' "
                              "AppSetting.MusicStreamQuanity = 4.5 AppSetting.EnablePointLights = false")
                  .error,
              "");
    EXPECT_EQ(record.RallyFlagMesh, "7");
    EXPECT_EQ(record.RallyFlagAnimation, "Wave");
    // The field is a whole number, so 4.5 loses its fraction.
    EXPECT_EQ(record.MusicStreamQuanity, 4);
    EXPECT_FALSE(record.EnablePointLights);
}

TEST_F(Settings, PlayerColourTablesTakeTablesByPlayerNumber)
{
    // Player numbers are converted like other values: 12.7 means player 12 and 'a' means player 0.
    EXPECT_EQ(state.RunScript("AppSetting.PlayerColor[3] = {1, 0.5, 'x'} AppSetting.PlayerColor[12.7] = {0, 0, 1}\n"
                              "AppSetting.PlayerMiniMapColor['a'] = {0.25} AppSetting.PlayerColor[4] = 5")
                  .error,
              "");
    // The 'x' in the third place is no number and reads 0.
    const QuendralColor three{1.0f, 0.5f, 0.0f};
    const QuendralColor twelve{0.0f, 0.0f, 1.0f};
    // Components that the table lacks read 0, so {0.25} sets only the first one.
    const QuendralColor zero{0.25f, 0.0f, 0.0f};
    EXPECT_EQ(record.PlayerColor[3], three);
    EXPECT_EQ(record.PlayerColor[12], twelve);
    EXPECT_EQ(record.PlayerMiniMapColor[0], zero);
    EXPECT_FLOAT_EQ(record.PlayerColor[4][0], 0.2f); // a value that is no table is ignored
}

TEST_F(Settings, UnknownKeysAreScriptErrors)
{
    // PlayerColor itself cannot be assigned, although its elements can. The key with a zero byte
    // is compared in full and so does not match DrawInterface, but the message shows it only up to
    // that byte. A boolean key has no text and is reported as an empty name.
    const libtest::Case cases[] = {
        {"unknown read", "local x = AppSetting.Nope", {}, "QuendralSetting has no member named \"Nope\""},
        {"unknown write", "AppSetting.Nope = 1", {}, "QuendralSetting has no member named \"Nope\""},
        {"keys are case-sensitive", "local x = AppSetting.drawinterface", {},
         "QuendralSetting has no member named \"drawinterface\""},
        {"write-only keys cannot be read", "local x = AppSetting.RallyFlagMesh", {},
         "QuendralSetting has no member named \"RallyFlagMesh\""},
        {"colour tables cannot be replaced", "AppSetting.PlayerColor = {}", {},
         "QuendralSetting has no member named \"PlayerColor\""},
        {"number keys by their %.5g text", "local x = AppSetting[1.5]", {},
         "QuendralSetting has no member named \"1.5\""},
        {"a key is compared to its last byte", "local x = AppSetting['DrawInterface\\0x']", {},
         "QuendralSetting has no member named \"DrawInterface\""},
        {"other keys are the empty name", "AppSetting[true] = 1", {}, "QuendralSetting has no member named \"\""},
    };
    for (const libtest::Case& c : cases)
        libtest::ExpectCase(state, c);
}

TEST_F(Settings, DefaultsKeepWhatTheyDoNotOwn)
{
    record.PlayerColor[0] = {9.0f, 9.0f, 9.0f};
    // The defaults write players 0 to 8 without emptying the table, so an extra entry such as 15
    // stays.
    record.PlayerColor[15] = {1.0f, 2.0f, 3.0f};
    record.DefaultCursor = "Sword";
    record.MusicStreamQuanity = 3;
    record.RallyFlagAnimation = "Wave";
    record.TextObjectFontFilename = "Other";
    record.MaxTaskedPerStep = 99;
    // The fixture has already applied the defaults once. This second call shows which fields it
    // resets and which keep the values set above.
    record.SetDefaults();
    const QuendralColor grey{0.5f, 0.5f, 0.5f};
    const QuendralColor kept{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(record.PlayerColor[0], grey);
    EXPECT_EQ(record.PlayerColor[15], kept);
    EXPECT_EQ(record.DefaultCursor, "Sword");
    EXPECT_EQ(record.MusicStreamQuanity, 3);
    EXPECT_EQ(record.RallyFlagAnimation, "");
    EXPECT_EQ(record.TextObjectFontFilename, "Other");
    EXPECT_EQ(record.MaxTaskedPerStep, 6u);
}

TEST_F(Settings, FogOfWarFollowsIntoTheRunningScenario)
{
    GTestSimHost host;
    GScenario scenario{host};
    // Points the global at a local object, so it must be cleared before the scenario goes out of
    // scope.
    the_scenario = &scenario;
    state.RunScript("AppSetting.EnableFogofWar = false");
    // Also sets up the last step, where the same assignment must work with no scenario running.
    the_scenario = nullptr;
    EXPECT_FALSE(record.EnableFogofWar);
    // The assignment changes the record and is passed on to the running scenario at once.
    EXPECT_FALSE(scenario.FogOfWar());
    EXPECT_EQ(state.RunScript("AppSetting.EnableFogofWar = true").error, ""); // no scenario: fine
    EXPECT_TRUE(record.EnableFogofWar);
}

// The base fixture is built first, so the defaults are in place before a config script runs.
struct ConfigScript : Settings {
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd{work.path()};

    // Runs the config script and returns the error texts it caused.
    std::vector<std::string> Run()
    {
        // The error list is shared, so errors from an earlier run must go before this one is
        // counted.
        libtest::Errors().clear();
        const int top = state.L.GetTop();
        RunConfigScript(&state.L);
        // The script stack must be balanced after failed runs too, or each run would leave values
        // behind.
        EXPECT_EQ(state.L.GetTop(), top);
        return libtest::Errors();
    }
};

TEST_F(ConfigScript, RunsUntilItsFirstError)
{
    // The second line fails while running: the 9 set before it stays, and the third line is not
    // reached, so MaxSelectedUnits keeps its default of 60.
    work.write("config.fus", "AppSetting.MaxTaskedPerStep = 9\nAppSetting.Nope = 1\nAppSetting.MaxSelectedUnits = 3\n");
    const std::vector<std::string> errors = Run();
    EXPECT_EQ(record.MaxTaskedPerStep, 9u);
    EXPECT_EQ(record.MaxSelectedUnits, 60u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("QuendralSetting has no member named \"Nope\""), std::string::npos);
    EXPECT_NE(errors[0].find("ConfigScript"), std::string::npos);
}

TEST_F(ConfigScript, MissingEmptyOrBrokenFilesLeaveTheDefaults)
{
    EXPECT_TRUE(Run().empty());
    work.write("config.fus", "");
    EXPECT_TRUE(Run().empty());
    // A syntax error stops the whole text from compiling, so even the valid assignment at its
    // start does not run and the 6 stays. A runtime error would have kept the 9.
    work.write("config.fus", "AppSetting.MaxTaskedPerStep = 9 this is not a script");
    EXPECT_EQ(Run().size(), 1u);
    EXPECT_EQ(record.MaxTaskedPerStep, 6u);
}

TEST(EngineRecords, SetUpValues)
{
    // A local object, so the shared engine() is not touched. The fields get values unlike the
    // expected ones first, so the checks show that the reset wrote them.
    cengine e;
    e.window_active = false;
    e.fly_mode = true;
    e.debug_view_index = 3;
    e.logout_requested = true;
    e.scenario_request.name = "Old.vyrscn";
    e.scenario_request.random_seed = 99;
    ResetEngineRecords(e);
    EXPECT_TRUE(e.window_active && e.render_map && e.present_allowed);
    EXPECT_FALSE(e.fly_mode || e.logout_requested);
    EXPECT_EQ(e.debug_view_index, 0);
    EXPECT_EQ(e.scenario_request.name, "");
    // Asserted before back() is read, since that is undefined on an empty stack. After the reset
    // the stack holds one base entry of 1.
    ASSERT_EQ(e.creation_flag_stack.size(), 1u);
    EXPECT_EQ(e.creation_flag_stack.back(), 1);
}

} // namespace
