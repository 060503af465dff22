// What a map frame of a running game costs the main thread (not a test): the
// whole engine set up as brx sets it up, headless at 1280 x 720 on the
// software rasterizer, in a copy of the sample data.
//   BattleFrame/S/M/H   the sample battle at step S (100, 300) seen by its
//                       camera over the fight; M samples (1: no multisampling,
//                       4), H the HDR chain (0: tone mapping and bloom off,
//                       1: both on)
//   CrowdFrame/M/H      10,098 creatures (1,122 battalions of footmen) in two
//                       blocks of about 500 x 1000 units in the middle of a
//                       flat 256 x 256-cell map, seen from the default view
//                       over the middle (as a cinematic camera)
// Time: the main thread's CPU time of the current scene's Render (camera,
// gathering and every pass; the driver's own threads draw on). Counters of one
// recorded frame: draw calls, state calls (target binds included) and
// triangles. The steps before the timed frames run without drawing the map.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/main_window.h"
#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "app/records/main_script_state.h"
#include "app/records/static_objects.h"
#include "app/run_limits.h"
#include "app/setup.h"
#include "platform/backend.h"
#include "platform/d3d11_test.h"
#include "platform/window.h"
#include "scenario/scenario.h"
#include "scenario/tools/make_scenario.h"
#include "scene/map_scene.h"
#include "script/state.h"

namespace {

namespace fs = std::filesystem;

// The crowd: two armies of 561 battalions of nine footmen (10,098 creatures),
// blocks of 17 x 33 battalions 30 units apart west and east of the map's
// middle, standing, seen by a cinematic camera made from the default view
// over the middle.
const char kCrowdScript[] = "Trigger.Start = function()\n"
                            "    local m = MapList[1]\n"
                            "    for side = 1, 2 do\n"
                            "        local x0 = 4096 - 510\n"
                            "        if side == 2 then x0 = 4096 + 30 end\n"
                            "        for row = 0, 32 do\n"
                            "            for column = 0, 16 do\n"
                            "                local x, y = x0 + column * 30, 4096 - 495 + row * 30\n"
                            "                m:NewBattalion({x, y, 0}, (side - 1) * 3.14159, \"Battle-Footmen\", side)\n"
                            "            end\n"
                            "        end\n"
                            "    end\n"
                            "    m:CenterViewOnPoint(4096, 4096)\n"
                            "    m:BeginCinematic()\n"
                            "    Log(\"Crowd: battalions deployed\")\n"
                            "    DisableSelf()\n"
                            "end\n";

void WriteText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

void MakeCrowd(const fs::path& work)
{
    const fs::path sources = work / "crowd_sources";
    fs::create_directories(sources);
    WriteText(sources / "ScenarioProperties.txt", "Saved[\"Title\"]=\"Crowd\"\n");
    WriteText(sources / "MapObject0.txt",
              "var M=CurMap;\nM.Ambient={0.7,0.7,0.7}\nM.SunColor={0.8,0.8,0.75}\nM.SunAngle=30\nM.SunPitch=60\n"
              "M.SplatterPalette[1].Texture=\"Art/Textures/Terrain/Grass\"\nM.SplatterPalette[1].Name=\"Grass\"\n"
              "M:SetViewTargetBounds(0,0,8192,8192)\nSetObjectIDCurrentIndex(1,0,0,0)\n"
              "SetFormationIDCurrentIndex(1,0,0,0)\n");
    WriteText(sources / "LevelScript.txt", kCrowdScript);
    std::vector<std::string> args = {(work / "Scenarios/Crowd.vyrscn").string(), "--map", "Crowd", "256", "256",
                                     "--layer", "0", "0", "0", "256", "256", "255"};
    for (const char* member : {"ScenarioProperties.txt", "MapObject0.txt", "LevelScript.txt"}) {
        args.push_back("--text");
        args.push_back(member);
        args.push_back((sources / member).string());
    }
    std::ostringstream out, err;
    if (MakeScenario(args, out, err) != 0)
        std::fprintf(stderr, "the crowd was not made: %s\n", err.str().c_str());
}

// The engine as brx runs it, in a working folder of its own.
struct Engine {
    Engine()
    {
        const fs::path root = fs::temp_directory_path() / ("brx_frame_bench_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        const fs::path work = root / "data", appdata = root / "appdata";
        fs::copy(fs::path(BRX_SOURCE_DIR) / "data", work, fs::copy_options::recursive);
        MakeCrowd(work);
        fs::create_directories(appdata / "brx");
        WriteText(appdata / "brx/InterfaceData.dat", "InterfaceData[\"BattleCamera\"]=true\r\n");
        setenv("BRX_PLATFORM", "headless", 1);
        setenv("BRX_AUDIO", "none", 1);
        setenv("BRX_HEADLESS_DISPLAY", "1280x720@60", 1);
        setenv("BRX_FRAME_MS", "250", 1);
        setenv("BRX_APPDATA", appdata.c_str(), 1);
        if (chdir(work.c_str()) != 0)
            std::perror("chdir");
        platform::reload_settings();
        construct_static_objects();
        RunLimits_BeginRun();
        CreateMainWindow(GetModuleHandleA(nullptr));
        Quendral_SetUp(false, "Scenarios/Battle.vyrscn", false);
        // The battle's shadow map at the engine's default size.
        main_local_saved_data().set_float("ShadowMapSize", 4096.0f);
    }

    static void Frame()
    {
        Quendral_FrameBegin();
        Quendral_FrameStepAndRender();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Quendral_FrameEnd();
    }

    // Frames without the map drawn until the running scenario's step count reaches step.
    static GScenario* AdvanceTo(uint64_t step)
    {
        engine().render_map = false;
        for (int frame = 0; frame < 20000; ++frame) {
            if (the_scenario) {
                the_scenario->JoinStepThread();
                if (the_scenario->StepCounter() >= step)
                    break;
            }
            Frame();
        }
        engine().render_map = true;
        if (the_scenario)
            the_scenario->JoinStepThread();
        return the_scenario;
    }

    void Load(const char* name)
    {
        if (the_scenario)
            the_scenario->JoinStepThread();
        main_script_state().RunString((std::string("LoadScenario(\"") + name + "\")").c_str(), "frame bench");
        // Until the new scenario runs its first steps.
        const std::string old = engine().current_scenario;
        for (int frame = 0; frame < 200 && engine().current_scenario == old; ++frame)
            Frame();
    }
};

Engine& engine_once()
{
    static Engine* e = new Engine();
    return *e;
}

void SetModes(int samples, bool hdr)
{
    clocal_saved_data& saved = main_local_saved_data();
    saved.set_float("MSAASampleCount", static_cast<float>(samples));
    saved.set_bool("ToneMaping", hdr);
    saved.set_bool("Bloom", hdr);
}

void TimeFrames(benchmark::State& state, GScenario* scenario, int samples, bool hdr)
{
    GFXMapScene* scene = scenario ? scenario->CurrentScene() : nullptr;
    if (!scene) {
        state.SkipWithError("no scene");
        return;
    }
    SetModes(samples, hdr);
    ::engine().frame_delta = 1 << 14;
    scene->Render(1.0f); // warm-up: targets made, settings taken
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    scene->Render(1.0f);
    platform::test::record_calls(false);
    const auto frames = platform::test::recorded_frame_counts();
    platform::test::clear_recorded_calls();
    if (!frames.empty()) {
        state.counters["draw_calls"] = frames[0].draws;
        state.counters["state_calls"] = frames[0].state_changes;
        state.counters["triangles"] = static_cast<double>(frames[0].triangles);
    }
    for (auto _ : state)
        scene->Render(1.0f);
    state.SetLabel(std::string("msaa ") + (samples > 1 ? "4x" : "off") + ", hdr " + (hdr ? "on" : "off"));
}

void BattleFrame(benchmark::State& state)
{
    engine_once();
    GScenario* scenario = Engine::AdvanceTo(static_cast<uint64_t>(state.range(0)));
    TimeFrames(state, scenario, static_cast<int>(state.range(1)), state.range(2) != 0);
}
BENCHMARK(BattleFrame)
    ->ArgNames({"step", "msaa", "hdr"})
    ->Args({100, 1, 0})
    ->Args({100, 4, 0})
    ->Args({100, 1, 1})
    ->Args({100, 4, 1})
    ->Args({300, 1, 0})
    ->Args({300, 4, 0})
    ->Args({300, 1, 1})
    ->Args({300, 4, 1})
    ->Unit(benchmark::kMillisecond);

void CrowdFrame(benchmark::State& state)
{
    Engine& e = engine_once();
    static bool loaded = false;
    if (!loaded) {
        Engine::AdvanceTo(1); // the battle runs: its scripts can ask for the next scenario
        e.Load("Scenarios/Crowd.vyrscn");
        loaded = true;
    }
    // A few steps: the battalions placed and their twins in the drawn scene.
    GScenario* scenario = Engine::AdvanceTo(4);
    TimeFrames(state, scenario, static_cast<int>(state.range(0)), state.range(1) != 0);
}
BENCHMARK(CrowdFrame)
    ->ArgNames({"msaa", "hdr"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
