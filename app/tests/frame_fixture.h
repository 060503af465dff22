// The engine's records as set-up leaves them, a main window, a device that
// records its calls, an interface stand-in and a fake clock, for driving the
// frame functions one frame at a time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/engine.h"
#include "app/engine_clock.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "game/template_registry.h"
#include "online/online.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "platform/d3d11_test.h"
#include "render/raster.h"
#include "scenario/scenario.h"
#include "testsupport/fake_clock.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "ui/interface.h"

namespace frametest {

constexpr int64_t kStep = engine_clock::step_ticks;
constexpr int64_t ms(int64_t milliseconds) { return milliseconds * engine_clock::ticks_per_second / 1000; }

class Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        platform::test::reset();
        engine() = cengine();
        ResetEngineRecords(engine());
        engine().user_folder = user.path();
        quendral_setting().SetDefaults();
        frame_step_due() = false;
        app_state = capp_state{};
        CreateMainWindow(GetModuleHandleA(nullptr));
        raster = Raster();
        raster.SetUp(app_state.main_window, Raster::mode_windowed, 0, 0);
        platform::test::record_calls(true);
        the_interface = new GInterface(nullptr, "");
        ResetOnline();
    }
    void TearDown() override
    {
        delete_singleton(the_scenario);
        delete_singleton(the_interface);
        delete_singleton(the_template_registry);
        ResetOnline();
        raster = Raster();
        app_state = capp_state{};
        platform::test::reset();
    }

    static void ResetOnline()
    {
        conline& net = online_client();
        net.match.reset();
        net.in_match = false;
        net.turn_complete = true;
        net.desync = false;
        net.calls.clear();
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
        the_scenario = new GScenario();
        the_scenario->file_name = file_name;
        the_scenario->maps.push_back(std::make_shared<GAIMap>());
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

    testsupport::temp_dir user;
    testsupport::fake_clock clock;
};

} // namespace frametest
