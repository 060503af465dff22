// The engine's records as set-up leaves them, a main window, a device that
// records its calls, an interface stand-in and a fake clock, for driving the
// frame functions one frame at a time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/engine_clock.h"
#include "app/frame.h"
#include "app/sim_host.h"
#include "app/main_window.h"
#include "app/records/settings.h"
#include "game/template_registry.h"
#include "online/online.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "app/tests/raster_reset.h"
#include "platform/d3d11_test.h"
#include "render/raster.h"
#include "scenario/scenario.h"
#include "testsupport/call_log.h"
#include "testsupport/engine/engine_globals.h"
#include "testsupport/fake_clock.h"
#include "testsupport/program_log.h"
#include "testsupport/scenario_files.h"
#include "testsupport/temp_dir.h"
#include "ui/interface.h"
#include "view/view_scene.h"

namespace frametest {

constexpr int64_t kStep = engine_clock::step_ticks;
constexpr int64_t ms(int64_t milliseconds) { return milliseconds * engine_clock::ticks_per_second / 1000; }

class Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        testsupport::reset_engine_globals();
        ResetEngineRecords(engine());
        engine().user_folder = user.path();
        quendral_setting().SetDefaults();
        frame_step_due() = false;
        CreateMainWindow(GetModuleHandleA(nullptr));
        reset_raster();
        raster.SetUp(app_state.main_window, Raster::mode_windowed, 0, 0);
        platform::test::record_calls(true);
        the_interface = new GInterface(nullptr, "");
        ResetOnline();
    }
    void TearDown() override
    {
        if (the_scenario) // a test may end with a step running; it ends before the platform resets
            the_scenario->JoinStepThread();
        ResetOnline();
        // As shut-down does: the scenario's maps give back their textures before the renderer goes.
        delete_singleton(the_scenario);
        reset_raster();
        testsupport::reset_engine_globals();
    }

    static void ResetOnline()
    {
        conline& net = online_client();
        net.match.reset();
    }

    // One loop iteration whose frame lasts length ticks; true when a step was due.
    bool Frame(int64_t length)
    {
        Quendral_FrameBegin();
        clock.advance(length);
        Quendral_FrameStepAndRender();
        const bool due = frame_step_due();
        Quendral_FrameEnd();
        return due;
    }

    // A running scenario with one map.
    GScenario& StartScenario(const std::string& file_name = "Levels/1/Base.vyrscn")
    {
        the_scenario = new GScenario(host);
        for (const char* channel : {"scenario", "map scene 0", "map scene 1"})
            log.clear(channel);
        the_scenario->SetFileName(file_name);
        the_scenario->SetCurrentMap(the_scenario->NewMap("Map1", 16, 16));
        return *the_scenario;
    }

    // The presents that reached the graphics layer.
    std::vector<std::string> Presents() const
    {
        std::vector<std::string> presents;
        for (const std::string& call : platform::test::recorded_calls())
            if (call.rfind("Present(", 0) == 0)
                presents.push_back(call);
        return presents;
    }

    // What the stand-ins were asked, by trace point.
    std::vector<std::string> ScenarioCalls() const { return log.of("scenario"); }
    std::vector<std::string> InterfaceCalls() const { return log.of("interface"); }
    std::vector<std::string> SceneCalls(int buffer) const { return log.of("map scene " + std::to_string(buffer)); }
    std::vector<std::string> OnlineCalls() const { return log.of("online"); }

    // View scenes that keep the fraction of the last frame they drew.
    struct DrawnScene : GFXViewScene {
        using GFXViewScene::GFXViewScene;
        void Render(float fraction) override
        {
            GFXViewScene::Render(fraction);
            last_fraction = fraction;
        }
        float last_fraction = -1.0f;
    };
    static float LastFraction(const GFXMapScene* scene)
    {
        return static_cast<const DrawnScene*>(scene)->last_fraction;
    }

    // The engine's host whose scenarios' maps get drawn scenes.
    struct DrawnScenes : GFXSceneFactory {
        GFXMapScene* NewScene(const GFXSceneShape& shape) override { return new DrawnScene(shape); }
        void DeleteScene(GFXMapScene* scene) override { delete scene; }
    };
    struct DrawingHost : GEngineSimHost {
        GFXSceneFactory* Scenes() override { return &scenes; }
        DrawnScenes scenes;
    };

    testsupport::call_log log;
    testsupport::temp_dir user;
    testsupport::fake_clock clock;
    DrawingHost host; // outlives the scenario made on it
};

// A match in game of the local player (0) and one other player (1), both
// holding turn 0 as the launch stores it; without a network peer the local
// turns go nowhere.
inline conline_match& TwoPlayerMatch()
{
    conline& net = online_client();
    net.match = std::make_shared<conline_match>();
    conline_match& m = *net.match;
    m.state = conline_match::state_in_game;
    m.players.resize(2);
    m.players[0].is_me = true;
    for (uint16_t i = 0; i < 2; ++i) {
        m.players[i].address.ip = 0x7F000001;
        m.players[i].address.port = uint16_t(40000 + i);
        m.players[i].name = i == 0 ? "Ann" : "Bob";
        m.players[i].turns[0].events.resize(1); // last_turn is 0 already
    }
    return m;
}

// Turn `turn` of player 1 arrives with the hash and one event of the type.
inline void PeerTurn(conline_match& m, uint32_t turn, uint32_t hash, GInputEventType type = GInputEventType::None)
{
    std::vector<GInputEvent> events(1, GInputEvent(type));
    m.store_player_turn(m.players[1], turn, hash, events, false);
}

} // namespace frametest
