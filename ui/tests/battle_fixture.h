// An interface over the sample battle: the interface fixture's headless
// window and interface (no main script), the battle loaded from a copy of the
// shipped data with player 1 local and stepped as the frame loop steps it,
// and the drawn scene's camera aimed where a test wants it for the back
// buffer's size.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "app/records/app_state.h"
#include "bindings/tests/binding_host.h"
#include "game/player.h"
#include "game/template_registry.h"
#include "render/raster.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "script/engine/engine_lib.h"
#include "ui/tests/interface_fixture.h"
#include "view/picking.h"
#include "view/view_scene.h"

namespace uitest {

class BattleFixture : public InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        std::filesystem::copy(std::filesystem::path(BRX_DATA_DIR), work.path(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
        LuaSetUp_Engine(&main);
        the_template_registry = &registry;
        host.main_state = &main;
        host.registry = &registry;
        host.scenes = &view_scene_factory();
        host.settings.EnableTriggerScript = true;
        host.settings.EnableUnitAI = true;
        host.settings.InlineStep = true;
        host.settings.map.PathMapUpdatePerStepLimit = 1; // as the engine's settings have it
        host.user_folder = work.file("user");
        registry.Load(host);
        LoadScenario(host, "Scenarios/Battle.vyrscn", "", 1, 13);
        ASSERT_NE(host.running, nullptr);
        Make(nullptr);
        const POINT size = raster.GetBackBufferSize();
        width = size.x;
        height = size.y;
    }
    void TearDown() override
    {
        ui.reset();
        delete host.running;
        host.running = the_scenario = nullptr;
        the_template_registry = nullptr;
        InterfaceFixture::TearDown();
    }

    GScenario& Scenario() { return *host.running; }
    GPlayer& Local() { return *Scenario().LocalPlayer(); }

    // Steps in the frame loop's order; the interface's update after each finished step.
    void Steps(int n, bool update = false)
    {
        GScenario& s = Scenario();
        for (int step = 0; step < n; ++step) {
            s.FinishStep();
            if (update)
                ui->Update(s.StepCounter(), 0, false, s.LocalPlayer(), nullptr, &main);
            s.RunPlayerInputs();
            s.SwapBuffers();
            s.FlushPendingDeletes();
            s.StartStep();
        }
    }

    // The drawn scene with its default view aimed at (x, y), its camera built for the back buffer.
    GFXViewScene& Aim(float x, float y)
    {
        auto& scene = *static_cast<GFXViewScene*>(Scenario().CurrentScene());
        scene.view.target[0] = x;
        scene.view.target[1] = y;
        scene.view.target[2] = 0.0f;
        scene.view.moved = true;
        GFXListener listener;
        scene.view.UpdateCamera(scene, scene.camera, width, height, listener);
        return scene;
    }

    // The back-buffer pixel of a world point.
    void Pixel(const GFXCamera& camera, const float p[3], int32_t& px, int32_t& py) const
    {
        float clip[4];
        for (int i = 0; i < 4; ++i)
            clip[i] = camera.viewProjection[i][0] * p[0] + camera.viewProjection[i][1] * p[1] +
                      camera.viewProjection[i][2] * p[2] + camera.viewProjection[i][3];
        px = static_cast<int32_t>(std::lround((clip[0] / clip[3] + 1.0f) * 0.5f * width));
        py = static_cast<int32_t>(std::lround((1.0f - clip[1] / clip[3]) * 0.5f * height));
    }

    LuaState main;
    GTemplateRegistry registry;
    struct Host : bindtest::BindingHost {
        void SetRunningScenario(GScenario* scenario) override { running = the_scenario = scenario; }
        GScenario* running = nullptr;
    } host;
    int32_t width = 0, height = 0;
};

} // namespace uitest
