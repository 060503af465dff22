// A cinematic played by a scenario's own level script on the engine's script
// library: the script begins the cinematic, fades in and moves the camera
// between two posts naming a trigger; every step the track moves one step
// further, the scene's blend follows it, and the trigger wakes and runs on
// the very step the move ends.
#include "script/tests/lib_fixture.h"

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "bindings/tests/binding_host.h"
#include "game/template_registry.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "scenario/tools/make_scenario.h"
#include "scene/camera_track.h"
#include "script/engine/engine_lib.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Two posts 200 units apart; 200 / (50 x 0.25) = 16 steps.
const char* const level_script = R"(
Trigger.Start = function()
    local a = Map1:NewObject({100, 100, 0}, 0, 0, 0, 0, 'Post')
    local b = Map1:NewObject({300, 100, 0}, 0, 0, 0, 0, 'Post')
    Map1:BeginCinematic()
    Map1:FadeIn(1)
    Map1:SetCamera(a, 60)
    moving = Map1:MoveCamera(b, 60, 50, 'Arrived')
    DisableSelf()
end
Trigger.Arrived = function()
    arrived = true
    Map1:EndCinematic()
    DisableSelf()
end
Trigger.Arrived = false
)";

// The level script above runs from real files: the constructor writes the template and startup
// script into a temporary folder, Make packs the level script into a scenario there, and the test
// loads that scenario and steps it by hand.
class Cinematic : public ::testing::Test {
protected:
    Cinematic()
    {
        testsupport::use_temporary_appdata();
        std::filesystem::create_directories(work.file("user"));
        LuaSetUp_Engine(&L);
        // Script errors are captured so that the test can assert that the start trigger raised
        // none.
        L.g->message_hook = &libtest::CaptureError;
        // The script assigns these two globals and the test reads them back; arrived stays untrue
        // until its trigger runs.
        for (const char* name : {"moving", "arrived"})
            L.DeclareGlobal(name, LuaValue());
        the_template_registry = &registry;
        host.main_state = &L;
        host.registry = &registry;
        host.settings.EnableTriggerScript = true;
        host.settings.EnableUnitAI = true;
        host.settings.InlineStep = true;
        host.user_folder = work.file("user");
        // The level script places objects of the template Post, so its file has to exist before
        // registry.Load.
        work.write("Resource/Unit/Post.fus", "NewSMObjectTemplate(SuggestedName)\n");
        work.write("Resource/Scripts/ScenarioStartup.fus", "");
        registry.Load(host);
    }
    ~Cinematic() override
    {
        // The fixture owns the loaded scenario through the global pointer. It is deleted here,
        // while the Lua state, registry and host it was loaded with still exist, since members are
        // destroyed after this body.
        delete the_scenario;
        the_scenario = nullptr;
        the_template_registry = nullptr;
    }

    void Make(const std::string& name)
    {
        work.write("level.txt", level_script);
        const std::vector<std::string> args = {work.file(name), "--map", "First", "32", "32", "--text",
                                               "LevelScript.txt", work.file("level.txt")};
        std::ostringstream out, err;
        ASSERT_EQ(::MakeScenario(args, out, err), 0) << err.str();
    }

    bool Global(const char* name) { return LuaIsTrue(L.GlobalValue(name)); }

    testsupport::temp_dir work;
    // The working directory is the temporary folder, so the test can load the scenario by its bare
    // name.
    testsupport::scoped_cwd cwd{work.path()};
    struct CinematicHost : bindtest::BindingHost {
        void SetRunningScenario(GScenario* scenario) override { the_scenario = scenario; }
    };
    LuaState L;
    GTemplateRegistry registry;
    CinematicHost host;
};

TEST_F(Cinematic, TheTriggerWakesOnTheStepTheTrackEnds)
{
    Make("Fly.vyrscn");
    LoadScenario(host, "Fly.vyrscn", "", 1, 13);
    ASSERT_NE(the_scenario, nullptr);
    GScenario& s = *the_scenario;
    const GCameraTrack& track = s.Maps()[0]->CameraTrack;

    s.Step(); // the start trigger
    ASSERT_TRUE(libtest::Errors().empty()) << libtest::Errors().front();
    EXPECT_TRUE(s.Cinematic());
    // 200 units at 50 a second take 4 seconds, and at 0.25 seconds a step that is the 16 steps
    // checked next.
    EXPECT_EQ(L.GlobalValue("moving").n, 4.0f) << "the move's duration in seconds";
    ASSERT_EQ(track.StepCount, 16u);
    // One second of fading is four steps; a fade in is held as a negative length.
    EXPECT_EQ(track.FadeLength, -4);

    float last_x = 0.0f;
    for (uint32_t step = 1; step <= 16; ++step) {
        GFXCameraBlend blend;
        // Sampling before each step must show x still growing. The first sample passes too because
        // the move starts at x = 100.
        blend.Sample(track, 2000);
        EXPECT_GT(blend.positions[1][0], last_x) << "step " << step;
        last_x = blend.positions[1][0];
        EXPECT_FALSE(Global("arrived")) << "step " << step;
        s.Step();
        // The sixteenth step ends the move and clears the track, so the step number is compared
        // only up to 15.
        if (step < 16) {
            EXPECT_EQ(track.Step, step);
        }
    }
    EXPECT_TRUE(Global("arrived")) << "woken and run on the sixteenth step";
    EXPECT_EQ(track.StepCount, 0u);
    EXPECT_TRUE(track.Name.empty());
    EXPECT_FALSE(s.Cinematic());
    EXPECT_EQ(track.FadeLength, 0) << "the fade in ended after its four steps";
    EXPECT_EQ(track.FadeHeld, 0);

    GFXCameraBlend blend;
    blend.Sample(track, 2000);
    EXPECT_EQ(blend.positions[0][0], 300.0f) << "a still track shows its last key";
    EXPECT_EQ(blend.fades[0], 0.0f);
}

} // namespace
