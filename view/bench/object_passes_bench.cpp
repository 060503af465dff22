// 10,000 animated, player-masked creatures in the main view's batch table on
// the headless device at 1280 x 720 (not a test): 20 battalions of 500, each
// of one of two meshes, two textures and five animations, as the battle's
// armies come.
//   BatchBuild    the table emptied, the twins added and settled
//   InstanceFill  the eight opaque permutation draws over the settled table:
//                 every twin's ORMInstance written into the shared
//                 512-record buffer, a draw per full buffer and per rest
// The permutation effect is a flat shader pair with the sixteen technique
// names (view/tests/fake_permutation_fx.h), so the time is the CPU side of
// the draws and what the driver takes of the buffers, not the shading.
// Time: the main thread's CPU time. Counters: draw calls and state calls of
// one recorded fill, heap allocations per iteration after a warm-up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "app/records/engine.h"
#include "app/records/settings.h"
#include "platform/d3d11_test.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "render/animation.h"
#include "render/mesh.h"
#include "render/raster.h"
#include "render/texture.h"
#include "scene/map_scene.h"
#include "scene/render_twin.h"
#include "view/object_batches.h"
#include "view/object_fx.h"
#include "view/object_passes.h"
#include "view/tests/fake_permutation_fx.h"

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

constexpr int creatures = 10000;
constexpr int battalion = 500;

struct Army {
    Army()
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
        wc.lpszClassName = "object passes bench";
        RegisterClassExA(&wc);
        HWND window = CreateWindowExA(0, "object passes bench", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        raster.SetUp(window, Raster::mode_windowed, 0, 0);
        dxdevice& device = *raster.device;
        device.set_render_target(device.swap_chain, raster.default_depth_buffer, dxviewport{});
        fx = std::make_unique<object_test::FakePermutationFx>(device);
        resources.mainInstances =
            device.create_vertex_buffer(sizeof(ORMInstance), orm_instance_buffer_records, nullptr);
        for (GMesh& m : meshes) {
            m.Shape(3, 1, true);
            m.indices[1] = 1;
            m.indices[2] = 2;
        }
        for (GAnimation& a : animations)
            a.MakeIdentity(1);
        for (int i = 0; i < creatures; ++i) {
            const int b = i / battalion;
            auto t = std::make_unique<GFXModeledObject_Ani_Mask>(static_cast<uint32_t>(i + 1), nullptr, 0.0f);
            t->SetMesh(&meshes[b % 2]);
            t->SetBaseTexture(&textures[(b / 2) % 2]);
            t->SetMaskTexture(&mask);
            t->SetAnimation(&animations[i % 5], 0.01f * (i % 97));
            t->player = 1 + b % 2;
            t->world[0][0] = t->world[1][1] = t->world[2][2] = 1.0f;
            t->world[0][3] = static_cast<float>(i % 100) * 32.0f;
            t->world[1][3] = static_cast<float>(i / 100) * 32.0f;
            t->lightCount = i % 3;
            twins.push_back(std::move(t));
        }
    }

    void Build()
    {
        GFXORMBatchTable& table = batches.aboveWater;
        table.Reset(true);
        for (auto& t : twins)
            table.AddAnimatedMasked(t.get());
        table.Settle();
    }

    void Fill()
    {
        const GFXPermutationEffect effect = fx->View();
        for (int group : gfx_orm_draw_order)
            DrawPermutation(*raster.device, group, batches.aboveWater, scene, false, resources, effect, 0.5f);
    }

    std::unique_ptr<object_test::FakePermutationFx> fx;
    GFXORM_shared_resources resources;
    GFXORMFrameBatches batches;
    GFXMapScene scene;
    GMesh meshes[2];
    GAnimation animations[5];
    GTexture textures[2], mask;
    std::vector<std::unique_ptr<GFXModeledObject_Ani_Mask>> twins;
};

Army& army()
{
    static Army* a = new Army();
    return *a;
}

void BatchBuild(benchmark::State& state)
{
    Army& a = army();
    a.Build(); // warm-up: the lists grow to their room
    const long before = allocations.load();
    for (auto _ : state)
        a.Build();
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
    state.counters["twins"] = creatures;
}
BENCHMARK(BatchBuild)->Unit(benchmark::kMicrosecond);

void InstanceFill(benchmark::State& state)
{
    Army& a = army();
    a.Build();
    a.fx->log.reserve(4096);
    a.Fill(); // warm-up: buffers made, bone textures uploaded
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    a.Fill();
    platform::test::record_calls(false);
    const auto frames = platform::test::recorded_frame_counts();
    platform::test::clear_recorded_calls();
    if (!frames.empty()) {
        state.counters["draw_calls"] = frames[0].draws;
        state.counters["state_calls"] = frames[0].state_changes;
    }
    const long before = allocations.load();
    for (auto _ : state) {
        a.fx->log.clear();
        a.Fill();
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
    raster.device->copy_render_target_to_image(*raster.device->swap_chain);
}
BENCHMARK(InstanceFill)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
