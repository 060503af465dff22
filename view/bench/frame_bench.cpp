// One map frame of an empty world on the headless device at 1280 x 720 (not a
// test): a map of 32 x 32 render cells without objects, seen from the default
// view, through the whole pass sequence (shadow map 4096 x 4096, main view,
// sky, terrain, fog, resolve, HDR chain, overlays).
//   EmptyFrame/0  multisampling and HDR off: the main view is the back buffer
//   EmptyFrame/4  4 samples, HDR off
//   EmptyFrame/1  HDR on (tone mapping and bloom), no multisampling
// Time: the main thread's CPU time of Render (the driver's own threads draw
// on). Counters: draw calls, state calls and target binds of one recorded
// frame, heap allocations per frame after one warm-up frame ("allocs").
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "platform/d3d11_test.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "render/raster.h"
#include "view/hdr_msaa.h"
#include "view/shadow_map.h"
#include "view/view_scene.h"

namespace {

std::atomic<long> allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

GFXSceneShape EmptyMap()
{
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 32;
    return shape;
}

struct Screen {
    Screen()
    {
        if (!std::getenv("BRX_APPDATA")) {
            const auto folder = std::filesystem::temp_directory_path() / "brx_bench";
            std::filesystem::create_directories(folder);
            setenv("BRX_APPDATA", folder.c_str(), 1);
        }
        setenv("BRX_CLIENT_SIZE", "1280x720", 1);
        ResetEngineRecords(engine());
        quendral_setting().SetDefaults();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "frame bench";
        RegisterClassExA(&wc);
        HWND window = CreateWindowExA(0, "frame bench", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        raster.SetUp(window, Raster::mode_windowed, 0, 0);
        main_local_saved_data().set_float("ShadowMapSize", 4096.0f);
        engine().shadow_map = std::make_shared<GFXShadowMap>();
        engine().shadow_map->SetUp();
        scene = std::make_unique<GFXViewScene>(EmptyMap());
        scene->view.target[0] = scene->view.target[1] = 8192.0f;
        scene->UpdateCellBounds();
    }

    std::unique_ptr<GFXViewScene> scene;
};

Screen& screen()
{
    static Screen* s = new Screen();
    return *s;
}

void EmptyFrame(benchmark::State& state)
{
    Screen& s = screen();
    const int mode = static_cast<int>(state.range(0));
    clocal_saved_data& saved = main_local_saved_data();
    saved.set_float("MSAASampleCount", mode == 4 ? 4.0f : 0.0f);
    saved.set_bool("ToneMaping", mode == 1);
    saved.set_bool("Bloom", mode == 1);
    engine().frame_delta = 1 << 14; // a 60th of a second, about
    s.scene->Render(0.5f);          // warm-up: targets made, settings taken

    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    s.scene->Render(0.5f);
    platform::test::record_calls(false);
    const auto frames = platform::test::recorded_frame_counts();
    platform::test::clear_recorded_calls();
    if (!frames.empty()) {
        state.counters["draw_calls"] = frames[0].draws;
        state.counters["state_calls"] = frames[0].state_changes;
        state.counters["target_binds"] = frames[0].target_binds;
        state.counters["clears"] = frames[0].clears;
    }

    const long before = allocations.load();
    for (auto _ : state)
        s.scene->Render(0.5f);
    const long made = allocations.load() - before;
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
    // What the frames left to the driver, outside the timing.
    raster.device->copy_render_target_to_image(*raster.device->swap_chain);
    state.SetLabel(mode == 0 ? "msaa off, hdr off" : mode == 4 ? "msaa 4x, hdr off" : "msaa off, hdr on");
}
BENCHMARK(EmptyFrame)->Arg(0)->Arg(4)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
