// What the scene buffers cost the step (not a test).
//
// SceneShare/N: the generated battle of N creatures (generated_battle.h),
// marched into contact untimed, then 40 fighting steps timed one
// by one in inline mode with each step's boundary as the frame loop runs it
// (flush, swap with the copy of every map's state, flush), once on maps with
// scenes and once on maps without (a factory that makes none, so no twin is
// written). Counters: step_ms (median with scenes), bare_step_ms (median
// without), scene_ms (their difference plus the median boundary), share (of
// the bare step).
//
// TwinWrites/N: N creature-like twins written per step as the creatures'
// sync writes them (get-or-create masked, mesh, textures, animation, the
// turning movement, placement), the fill's bounds, the boundary and the
// interpolation of one frame. Counters: step_ms and allocations (heap
// allocations per step after warm-up; it must stay 0).
#include "render/resources.h"
#include "scenario/bench/generated_battle.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/twin_movement.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<uint64_t> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kTimedSteps = 40;

struct NoScenes : GFXSceneFactory {
    GFXMapScene* NewScene(const GFXSceneShape&) override { return nullptr; }
    void DeleteScene(GFXMapScene*) override {}
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double Ms(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

struct Battle : bench::generated_battle {
    Battle(int creatures, bool scenes) : bench::generated_battle(creatures, scenes ? nullptr : &none) {}

    // One frame loop's step: the step, then its boundary, timed apart.
    void Step(std::vector<double>& step_ms, std::vector<double>& boundary_ms)
    {
        auto start = std::chrono::steady_clock::now();
        scenario->Step();
        step_ms.push_back(Ms(start));
        start = std::chrono::steady_clock::now();
        scenario->FlushPendingDeletes();
        scenario->SwapBuffers();
        scenario->FlushPendingDeletes();
        boundary_ms.push_back(Ms(start));
    }

    void March()
    {
        std::vector<double> a, b;
        march_into_contact([&] { Step(a, b); });
    }

    static inline NoScenes none;
};

void SceneShare(benchmark::State& state)
{
    double with = 0, bare = 0, boundary = 0;
    for (auto _ : state) {
        for (const bool scenes : {true, false}) {
            Battle battle(static_cast<int>(state.range(0)), scenes);
            battle.March();
            std::vector<double> step_ms, boundary_ms;
            for (int i = 0; i < kTimedSteps; ++i)
                battle.Step(step_ms, boundary_ms);
            (scenes ? with : bare) = Median(step_ms);
            if (scenes)
                boundary = Median(boundary_ms);
        }
        state.SetIterationTime((with + bare) / 1000.0);
    }
    state.counters["step_ms"] = with;
    state.counters["bare_step_ms"] = bare;
    state.counters["scene_ms"] = with - bare + boundary;
    state.counters["share"] = bare > 0 ? (with - bare + boundary) / bare : 0.0;
}
BENCHMARK(SceneShare)->Arg(2000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void TwinWrites(benchmark::State& state)
{
    GRenderResources& r = render_resources();
    r.TextureManager.SetLoadingDeferred();
    r.MeshManager.SetLoadingDeferred();
    r.AnimationManager.SetLoadingDeferred();
    r.SetUp_BuiltIns();
    const int n = static_cast<int>(state.range(0));
    GMesh body;
    body.animated = true;
    body.vertex_count = 1;
    body.bounds.maximum[0] = body.bounds.maximum[1] = body.bounds.maximum[2] = 8;
    body.animated_bounds[r.default_animation->id] = body.bounds;
    GTexture skin, mask;
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 16;
    std::unique_ptr<GFXMapScene> scenes[2];
    for (int b = 0; b < 2; ++b) {
        shape.buffer = b;
        scenes[b] = std::make_unique<GFXMapScene>(shape);
    }
    std::vector<GFXTwin<GFXModeledObject>> twins(static_cast<size_t>(n));
    GFXMapState map_state;
    GSelectionDrawInfo selection;
    int flag = 0;
    auto step = [&](int s) {
        GFXMapScene& scene = *scenes[flag];
        scene.BeginFill();
        for (int i = 0; i < n; ++i) {
            GFXModeledObject* twin = twins[static_cast<size_t>(i)].GetOrCreateMasked(flag, static_cast<uint32_t>(i + 1),
                                                                                      nullptr, &body, &mask, 500);
            const float x = static_cast<float>((i * 37 + s * 3) % 8000), y = static_cast<float>((i * 53) % 8000);
            const float m[3][4] = {{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, 0}};
            std::copy(&m[0][0], &m[0][0] + 12, &twin->world[0][0]);
            twin->SetMesh(&body);
            twin->SetBaseTexture(&skin);
            twin->SetMaskTexture(&mask);
            twin->SetAnimation(nullptr, static_cast<float>(s) * 0.25f);
            twin->SetAnimationEnd(1000000.0f);
            const float from[3] = {x - 3, y, 0}, to[3] = {x, y, 0};
            const float f0[3] = {1, 0, 0}, f1[3] = {0.8f, 0.6f, 0};
            twin->SetStraitAndTurningMovement(from, to, f0, f1);
            twin->battalionId = static_cast<uint32_t>(i / 9);
            twin->PlaceInSector(&scene, x, y);
        }
        scene.EndFill();
        scene.FlushPendingDeletes();
        selection.Twins.clear();
        scene.TakeSelection(selection);
        map_state.step_counter = static_cast<uint32_t>(s);
        scene.CopyFromMap(map_state, *scenes[1 - flag]);
        flag = 1 - flag;
        scenes[flag]->FlushPendingDeletes();
        scenes[1 - flag]->TickCells(0.5f);
    };
    for (int s = 0; s < 4; ++s)
        step(s); // warm-up: both buffers made, movements in place
    std::vector<double> ms;
    uint64_t allocated = 0;
    int s = 4;
    for (auto _ : state) {
        const uint64_t before = allocations.load();
        const auto start = std::chrono::steady_clock::now();
        step(s++);
        const double took = Ms(start);
        allocated += allocations.load() - before;
        ms.push_back(took);
    }
    state.counters["step_ms"] = Median(ms);
    state.counters["allocations"] = static_cast<double>(allocated) / static_cast<double>(ms.size());
    for (auto& t : twins)
        t.Release();
    for (auto& scene : scenes)
        scene->FlushPendingDeletes();
}
BENCHMARK(TwinWrites)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
