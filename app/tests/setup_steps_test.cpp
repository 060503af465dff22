// The display, audio and intro-video steps of set-up: the local saved data
// keys they ensure, the display mode, the voice caps of the cap script and
// its isolation, and the frames the intro video draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/records/app_state.h"
#include "app/intro_video.h"
#include "app/records/local_saved_data.h"
#include "app/main_window.h"
#include "app/setup.h"
#include "app/tests/screenshot_pixels.h"
#include "audio/audio_system.h"
#include "platform/dsound_test.h"
#include "platform/win32.h"
#include "platform/win32_test.h"
#include "render/raster.h"
#include "script/engine/engine_lib.h"
#include "script/state.h"
#include "testsupport/call_log.h"
#include "testsupport/program_log.h"
#include "testsupport/sound_files.h"
#include "testsupport/temp_dir.h"

namespace {

// Base for the tests that need a window. The raster, the audio system and the local saved data are
// shared by the whole process, so the teardown releases the first and empties the registry of the
// second. The saved data is not cleared here, and keys set by one test remain visible to the next.
class SetupSteps : public ::testing::Test {
protected:
    // Runs once per suite, not per test, which is why the first test can count on an empty store
    // and later ones cannot. The derived fixtures inherit it.
    static void SetUpTestSuite() { testsupport::use_temporary_appdata(); }
    void SetUp() override
    {
        // The reset comes before the window is made, so the window belongs to the fresh platform
        // state.
        platform::test::reset();
        CreateMainWindow(GetModuleHandleA(nullptr));
    }
    void TearDown() override
    {
        raster.TakeDown();
        audio_system().registry.Clear();
    }

    // The check on the return value tells a missing key from a stored false; without it, both
    // would read as false.
    static bool Bool(const std::string& key)
    {
        bool b = false;
        EXPECT_TRUE(main_local_saved_data().get_bool(key, b)) << key;
        return b;
    }
    static float Float(const std::string& key)
    {
        // No test here expects -1, so a key that was not read cannot pass for a right value.
        float f = -1.0f;
        EXPECT_TRUE(main_local_saved_data().get_float(key, f)) << key;
        return f;
    }
};

// Runs first: the store is still empty.
TEST_F(SetupSteps, AFirstRunWritesEveryDisplayAndSoundKey)
{
    // With the full-window flag off and no "WindowMode" stored yet, the mode comes from the
    // default written for that key, which is false and leads to exclusive full screen.
    SetUp_Display(app_state.main_window, false);
    SetUp_Audio(app_state.main_window);
    EXPECT_FALSE(Bool("WindowMode"));
    EXPECT_TRUE(Bool("ToneMaping"));
    EXPECT_TRUE(Bool("Bloom"));
    EXPECT_TRUE(Bool("PointLights"));
    EXPECT_TRUE(Bool("NormalMapUnits"));
    EXPECT_TRUE(Bool("LocalReflections"));
    EXPECT_EQ(Float("MSAASampleCount"), 1.0f);
    EXPECT_EQ(Float("MaxEffectPlay"), 6.0f);
    // Exclusive full screen: the saved resolution is the swap chain's.
    EXPECT_EQ(raster.mode, Raster::mode_fullscreen);
    // Stops the test before the pointers are followed below if set-up made no device or swap
    // chain.
    ASSERT_TRUE(raster.device && raster.device->swap_chain);
    // Rules out a match in which both the saved size and the swap chain are zero.
    EXPECT_GT(raster.device->swap_chain->width, 0);
    EXPECT_EQ(Float("ScreenResolutionX"), static_cast<float>(raster.device->swap_chain->width));
    EXPECT_EQ(Float("ScreenResolutionY"), static_cast<float>(raster.device->swap_chain->height));
}

// The flag wins over the saved key: when it is set, both values of "WindowMode" give the fake full
// screen. When it is clear, the key chooses between windowed and exclusive full screen.
TEST_F(SetupSteps, DisplayModeFromTheFullWindowFlagAndWindowMode)
{
    struct ModeCase {
        bool full_window;
        bool window_mode;
        int mode;
    };
    const ModeCase cases[] = {
        {true, true, Raster::mode_fake_fullscreen},
        {true, false, Raster::mode_fake_fullscreen},
        {false, true, Raster::mode_windowed},
        {false, false, Raster::mode_fullscreen},
    };
    for (const ModeCase& c : cases) {
        // The key must be stored before the call, which takes the mode from it. The raster is not
        // taken down between cases, so each pass also sets up the display over a running one.
        main_local_saved_data().set_bool("WindowMode", c.window_mode);
        SetUp_Display(app_state.main_window, c.full_window);
        EXPECT_EQ(raster.mode, c.mode) << c.full_window << c.window_mode;
    }
}

TEST_F(SetupSteps, FontsOfTheFontFolderAreAdded)
{
    testsupport::temp_dir work;
    work.write("Font/Serif.ttf", "font");
    work.write("Font/readme.txt", "not a font");
    work.write("Font/Folder.ttf/inside.ttf", "a folder named like a font is passed over");
    // The font folder is looked up relative to the working folder, so this has to be in force
    // before the display is set up.
    testsupport::scoped_cwd cwd(work.path());
    SetUp_Display(app_state.main_window, false);
    // Comparing the whole list shows that the text file and the folder were left out and that the
    // one font was added once.
    EXPECT_EQ(platform::test::font_resources(), (std::vector<std::string>{"Font\\Serif.ttf"}));
}

// Adds a script state and two registered effects, "Hit" and "Step", with a maximum of 6 plays as
// the base for the percentages. "Later" gets a file but is not registered, which leaves that to
// the test that needs it.
class CapScript : public SetupSteps {
protected:
    void SetUp() override
    {
        SetupSteps::SetUp();
        LuaSetUp_Engine(&L);
        GAudioSystem& audio = audio_system();
        audio.max_effect_plays = 6;
        // Clearing also forgets caps left by an earlier script, which would otherwise apply to the
        // effects created below.
        audio.registry.Clear();
        // Empty files are enough, since these tests look at caps and play nothing.
        sounds.write("Hit.wav", "");
        sounds.write("Step.wav", "");
        sounds.write("Later.wav", "");
        ASSERT_NE(Effect("Hit"), nullptr);
        ASSERT_NE(Effect("Step"), nullptr);
    }
    // The result of Find is followed without a check, so the name must already be registered.
    static int Cap(const char* name) { return audio_system().registry.Find(name)->voice_cap; }
    static void SetCap(const char* name, int cap) { audio_system().registry.Find(name)->voice_cap = cap; }
    static GSoundEffect* Effect(const char* name) { return audio_system().registry.FindOrCreate(name); }

    LuaState L;
    testsupport::temp_dir sounds;
    // Declared after the folder because it is built from the folder's path. Members are destroyed
    // in reverse order, so the working folder is given up before the temporary folder goes.
    testsupport::scoped_cwd cwd{sounds.path()};
};

// The cap is the percentage of 6 plays, with fractions dropped: 33.9 percent is 2.03 and gives 2.
// One percent is 0.06 yet gives 1, so a small share still allows one play, while 0 stays 0. In the
// rows with a wrong name or bad arguments, 6 is the value set before the call, meaning unchanged.
TEST_F(CapScript, CapsAreAShareOfTheMaximumPlays)
{
    struct CapCase {
        const char* call;
        int hit_cap;
    };
    const CapCase cases[] = {
        {"cap(\"Hit\", 50)", 3},
        {"cap(\"Hit\", 33.9)", 2},
        {"cap(\"Hit\", 100)", 6},
        {"cap(\"Hit\", 1)", 1},
        {"cap(\"Hit\", 0)", 0},
        {"cap(\"hit\", 50)", 6},     // names match exactly
        {"cap(\"Missing\", 50)", 6}, // unknown names are ignored
        {"cap(\"Hit\")", 6},         // an argument error stops the script
        {"cap(50, \"Hit\")", 6},
    };
    for (const CapCase& c : cases) {
        // Puts the cap back before each call, so a result cannot be left over from the row before.
        SetCap("Hit", 6);
        RunAudioCapScript(&L, c.call);
        EXPECT_EQ(Cap("Hit"), c.hit_cap) << c.call;
    }
    EXPECT_EQ(Cap("Step"), 6);
}

// A cap for an unregistered name is remembered instead of creating the effect, which is why both
// lookups give null after the script. When "Later" is created, it takes its stored share at once:
// 50 percent of 6 is 3.
TEST_F(CapScript, ACapReachesAnEffectRegisteredAfterTheScript)
{
    RunAudioCapScript(&L, "cap(\"Later\", 50) cap(\"Nowhere\", 50)");
    EXPECT_EQ(audio_system().registry.Find("Later"), nullptr);
    EXPECT_EQ(audio_system().registry.Find("Nowhere"), nullptr);
    ASSERT_NE(Effect("Later"), nullptr);
    EXPECT_EQ(Cap("Later"), 3);
    // Emptying the registry forgets the caps.
    audio_system().registry.Clear();
    // Created again without a stored cap, the effect gets the full maximum of 6.
    EXPECT_EQ(Effect("Later")->voice_cap, 6);
}

TEST_F(CapScript, TheScriptSeesOnlyCapAndLeavesTheGlobalsAsTheyWere)
{
    const LuaValue log = L.GlobalValue("Log");
    // The tag is checked first because the comparisons below read the C function pointer, which
    // means something for this tag alone.
    ASSERT_TRUE(log.tag == LUA_TCFUNCTION);
    const int top = L.GetTop();
    // The call to cap depends on the other globals being nil. If one were visible, "Hit" would
    // keep its 6 and the next check would fail.
    RunAudioCapScript(&L, "if Log == nil and AppSetting == nil and InterfaceData == nil then cap(\"Hit\", 50) end");
    EXPECT_EQ(Cap("Hit"), 3);
    EXPECT_EQ(L.GlobalValue("Log").c, log.c);
    EXPECT_TRUE(L.GlobalValue("cap").IsNil());
    EXPECT_EQ(L.GetTop(), top);
    // A failing script restores them too.
    RunAudioCapScript(&L, "cap(\"Hit\", 100) undefined_function()");
    // The cap was 3 before, so 6 shows that the call ahead of the error took effect and was not
    // rolled back.
    EXPECT_EQ(Cap("Hit"), 6);
    EXPECT_EQ(L.GlobalValue("Log").c, log.c);
    EXPECT_TRUE(L.GlobalValue("cap").IsNil());
    EXPECT_EQ(L.GetTop(), top);
    EXPECT_EQ(L.RunString("Log(\"globals are back\")", "after"), 0);
}

// Frame numbers are padded with zeros to the digits of the count: one for 5, three for 120, four
// for 1024. The wide sizes have ratios of 1.78 and 1.6; those at 1.33 and below are not wide.
// Count text is read like a C integer, skipping leading blanks and ignoring what follows the
// digits. Text without digits gives 0, and a number too large stops at 2147483647.
TEST(IntroVideo, FrameNamesTargetsAndCounts)
{
    EXPECT_EQ(IntroFrameName("v.ws/introvid", 4, 5), "v.ws/introvid4");
    EXPECT_EQ(IntroFrameName("v.ws/introvid", 0, 120), "v.ws/introvid000");
    EXPECT_EQ(IntroFrameName("v.ws/introvid", 119, 120), "v.ws/introvid119");
    EXPECT_EQ(IntroFrameName("v.ws/introvid", 7, 1024), "v.ws/introvid0007");
    EXPECT_EQ(IntroFrameName("v.ws/introvid", 1023, 1024), "v.ws/introvid1023");

    const std::pair<std::pair<int, int>, bool> targets[] = {
        {{1920, 1080}, true}, {{1680, 1050}, true}, {{1024, 768}, false}, {{1280, 1024}, false}, {{1, 1}, false}};
    for (const auto& [size, wide] : targets)
        EXPECT_EQ(IsWideTarget(size.first, size.second), wide) << size.first << "x" << size.second;

    const std::pair<const char*, int> counts[] = {
        {"5", 5}, {"  120\r\n", 120}, {"+7x", 7}, {"-3", -3}, {"abc", 0}, {"", 0}, {"99999999999999", 2147483647}};
    for (const auto& [text, n] : counts)
        EXPECT_EQ(IntroFrameCount(text), n) << text;
}

// The standard folder holds all three frames, the wide one just the frame count and frame 1. The
// count thus comes from the wide folder even when standard frames are drawn, and a wide target
// meets missing frames at 0 and 2.
class IntroVideoPlay : public SetupSteps {
protected:
    void SetUp() override
    {
        SetupSteps::SetUp();
        work.write("introvid.ws/framecount.txt", "3\n");
        for (int i = 0; i < 3; ++i)
            work.write("introvid.st/introvid" + std::to_string(i) + ".dds", "frame");
        work.write("introvid.ws/introvid1.dds", "wide frame");
        // A windowed back buffer takes the client size.
        platform::test::set_client_size(app_state.main_window, 1280, 1024);
        // 1280 by 1024 is a ratio of 1.25, so the raster starts as a standard target.
        raster.SetUp(app_state.main_window, Raster::mode_windowed, 1280, 1024);
    }
    std::vector<std::string> drawn() const { return calls.of("intro video"); }
    testsupport::temp_dir work;
    testsupport::call_log calls;
};

TEST_F(IntroVideoPlay, StandardTargetsDrawTheStandardFrames)
{
    testsupport::scoped_cwd cwd(work.path());
    PlayIntroVideo("introvid");
    // One draw per counted frame, in order. The corners run from -1 to 1 on both axes, so each
    // frame fills the target.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"DrawTexturedRect(introvid.st/introvid0,-1,1,1,-1)",
                                                      "DrawTexturedRect(introvid.st/introvid1,-1,1,1,-1)",
                                                      "DrawTexturedRect(introvid.st/introvid2,-1,1,1,-1)"}));
}

TEST_F(IntroVideoPlay, AMissingFrameShowsWhiteAndSpaceSkips)
{
    testsupport::scoped_cwd cwd(work.path());
    // The client size is changed before the raster is set up again, since the windowed back buffer
    // follows it. At 1920 by 1080 the target is wide.
    platform::test::set_client_size(app_state.main_window, 1920, 1080);
    raster.SetUp(app_state.main_window, Raster::mode_windowed, 1920, 1080);
    PlayIntroVideo("introvid");
    // Frames 0 and 2 exist in the standard folder, yet white is drawn: a missing wide frame does
    // not fall back to the standard one.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"DrawTexturedRect(white,-1,1,1,-1)",
                                                      "DrawTexturedRect(introvid.ws/introvid1,-1,1,1,-1)",
                                                      "DrawTexturedRect(white,-1,1,1,-1)"}));
    // The last frame shown is the white stand-in over the whole back buffer.
    raster.SaveScreenshot();
    const screenshot_pixels shot = read_screenshot(work.file("Screenshot0.png"));
    ASSERT_FALSE(shot.rgb.empty());
    const std::vector<unsigned char>& rgb = shot.rgb;
    EXPECT_EQ(shot.width, 1920u);
    EXPECT_EQ(rgb.front(), 255);
    EXPECT_EQ(rgb.back(), 255);
    EXPECT_EQ(rgb[rgb.size() / 2], 255);

    calls.clear();
    // The key goes down before the video starts and is released afterwards, so it counts as held
    // from the first frame and does not stay down for later code. No frame is drawn at all.
    SendMessageA(app_state.main_window, WM_KEYDOWN, VK_SPACE, 0);
    PlayIntroVideo("introvid");
    SendMessageA(app_state.main_window, WM_KEYUP, VK_SPACE, 0);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(IntroVideoPlay, TheMusicPlaysFromTheFirstFrameAndStopsAtTheEnd)
{
    testsupport::scoped_cwd cwd(work.path());
    work.write("introvid.ws/sound.ogg",
               testsupport::ogg_file(1, 22050, testsupport::sine(1, 22050, 1.0, 440.0, 0.5), 0.0f));
    platform::test::reset_dsound();
    // The backend and the stepped clock are chosen before the audio system is set up, so that it
    // starts with them.
    platform::test::set_audio_backend("null");
    platform::test::use_stepped_audio_clock(true);
    ASSERT_TRUE(audio_system().SetUp(app_state.main_window, 6, 1600.0f, 6400.0f, 1.0f, 32.0f));
    // Taken after set-up, so the primary buffer is part of the baseline and a music buffer left
    // behind would raise the number.
    const int buffers = platform::test::live_dsound_buffers();
    PlayIntroVideo("introvid");
    using platform::test::dsound_call;
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::create_buffer), 2) << "primary and music";
    // One play call for three frames: the music is started once, not with every frame.
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::play), 1);
    EXPECT_GE(platform::test::dsound_call_count(dsound_call::stop), 1);
    EXPECT_EQ(platform::test::live_dsound_buffers(), buffers) << "the music is dropped at the end";
    EXPECT_EQ(drawn().size(), 3u);
    // The fixture's teardown clears the registry but does not shut the audio system down, so the
    // test does it.
    audio_system().TakeDown();
    platform::test::set_audio_backend("");
}

// The frames are present in the folder, so an empty draw list comes from the count alone. 1025 is
// refused as too many, and "none" reads as 0, the same as the first case.
TEST_F(IntroVideoPlay, BadCountsSkipTheVideo)
{
    testsupport::scoped_cwd cwd(work.path());
    for (const char* count : {"0", "1025", "none"}) {
        work.write("introvid.ws/framecount.txt", count);
        calls.clear();
        PlayIntroVideo("introvid");
        EXPECT_TRUE(drawn().empty()) << count;
    }
}

} // namespace
