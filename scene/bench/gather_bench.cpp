// What gathering a frame's visible set costs (not a test).
//
// GatherTwins/N/H/F: N model twins of the four lists (with movements, one
// point light beside every 50th) spread over a map of 512 x 512
// height cells (32 x 32 render cells, a lake across part of it), seen over
// the middle from a view of hover H and far plane F (1000/0: the default
// view, its far plane by the hover; 3000/8000: zoomed out with a far plane
// that reaches across most of the map), angle 45 and the pitch of the hover;
// each frame runs the whole gathering: ticks, main view, reflection, depth
// fit, shadow fit and casters, the batches settled.
//
// GatherBattle/N: the generated battle of N creatures (generated_battle.h)
// marched into contact, then the current scene of its map gathered from the
// default view over the middle of the fight.
//
// Counters: frame_ms (median of the timed frames), gathered (twins in the
// above-water table), cells (terrain cells seen), allocations (heap allocations per frame after the
// warm-up frames; it must stay 0).
#include "render/resources.h"
#include "scenario/bench/generated_battle.h"
#include "scene/batch_tables.h"
#include "scene/camera.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/twin_movement.h"
#include "scene/visibility.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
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

constexpr int kWarmUpFrames = 5;
constexpr int kTimedFrames = 200;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A view of angle 45 at the hover, its pitch and far plane interpolated
// between the zoomed-in (300: 35 degrees, 1000) and zoomed-out (3000: 50
// degrees, 2000) ends; the default hover is 1000.
void DefaultView(GFXMapScene& scene, float x, float y, float ground, float hover, float far_given)
{
    const float s = (hover - 300.0f) / (3000.0f - 300.0f);
    const float pitch = 35.0f + s * 15.0f, far_plane = far_given > 0.0f ? far_given : 1000.0f + s * 1000.0f;
    const float a = 45.0f * 0.017453292f, p = pitch * 0.017453292f;
    GFXCamera& camera = scene.camera;
    camera.forward[0] = -std::cos(a) * std::cos(p);
    camera.forward[1] = -std::sin(a) * std::cos(p);
    camera.forward[2] = -std::sin(p);
    camera.eye[0] = x - hover * camera.forward[0];
    camera.eye[1] = y - hover * camera.forward[1];
    camera.eye[2] = ground - hover * camera.forward[2];
    camera.nearPlane = 8.0f;
    camera.farPlane = far_plane;
    camera.fieldOfView = 60.0f;
    scene.view.farPlane = far_plane;
}

// Frames of the gathering; the camera placed again before each as the frame does.
void Frames(benchmark::State& state, GFXMapScene& scene, float x, float y, float ground, float hover = 1000.0f,
            float far_plane = 0.0f)
{
    GFXFrameSettings settings;
    GFXVisibleSet visible;
    GFXORMFrameBatches batches;
    auto frame = [&](int n) {
        DefaultView(scene, x, y, ground, hover, far_plane);
        scene.camera.Update(1920, 1080);
        scene.CollectVisible(static_cast<float>(n % 4) / 4.0f, settings, visible, batches);
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        frame(i);
    std::vector<double> ms;
    ms.reserve(kTimedFrames);
    uint64_t allocated = 0;
    for (auto _ : state) {
        ms.clear();
        const uint64_t before = allocations.load();
        for (int i = 0; i < kTimedFrames; ++i) {
            const auto start = std::chrono::steady_clock::now();
            frame(i);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        allocated = allocations.load() - before;
        state.SetIterationTime(Median(ms) / 1000.0);
    }
    state.counters["frame_ms"] = Median(ms);
    state.counters["gathered"] = static_cast<double>(batches.aboveWater.ModelCount());
    state.counters["cells"] = static_cast<double>(visible.mainCells.size() + visible.belowWaterCells.size());
    state.counters["allocations"] = static_cast<double>(allocated) / kTimedFrames;
}

void GatherTwins(benchmark::State& state)
{
    GRenderResources& r = render_resources();
    r.TextureManager.SetLoadingDeferred();
    r.MeshManager.SetLoadingDeferred();
    r.AnimationManager.SetLoadingDeferred();
    r.SetUp_BuiltIns();
    const int n = static_cast<int>(state.range(0));
    constexpr int32_t cells = 32; // 512 height cells
    const int32_t vertices = cells * 16 + 1;
    std::vector<GFXWaterRecord> water(static_cast<size_t>(vertices) * vertices);
    for (int32_t row = 0; row < vertices; ++row)
        for (int32_t column = 200; column < 260; ++column)
            water[static_cast<size_t>(row) * vertices + column].Height = 20;
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = cells;
    shape.water = &water;
    GFXMapScene scene(shape);
    for (int32_t i = 0; i < scene.CellCount(); ++i) {
        GFXMapSector& cell = scene.CellByIndex(i);
        cell.TerrainMin = 0;
        cell.TerrainMax = 60;
        const float x0 = static_cast<float>(cell.column) * 512.0f;
        if (x0 + 512.0f > 200 * 32.0f && x0 < 260 * 32.0f) {
            cell.WaterFlags = 0x1;
            cell.WaterHeight = 20.0f;
            const float lo[3] = {std::max(x0, 6400.0f), static_cast<float>(cell.row) * 512.0f, 20.0f};
            const float hi[3] = {std::min(x0 + 512.0f, 8320.0f), lo[1] + 512.0f, 20.0f};
            std::copy(lo, lo + 3, cell.WaterBoxMin);
            std::copy(hi, hi + 3, cell.WaterBoxMax);
        }
    }
    scene.shadow_light.SetFromMap(0.5f, 0.0f, 30.0f, 50.0f);
    GMesh body, rock;
    for (GMesh* m : {&body, &rock}) {
        m->animated = m == &body;
        m->vertex_count = 1;
        m->bounds.minimum[0] = m->bounds.minimum[1] = -8;
        m->bounds.maximum[0] = m->bounds.maximum[1] = 8;
        m->bounds.maximum[2] = 24;
        m->bounds.centre[2] = 12;
        m->bounds.radius = 16.5f;
        m->bounds.horizontal_radius = 8;
        m->bounds.kind = m == &body ? 3 : 0;
        m->bounds_unsettled = false;
    }
    body.animated_bounds[r.default_animation->id] = body.bounds;
    GTexture skins[4];
    std::vector<std::unique_ptr<GFXModeledObject>> twins;
    std::vector<std::unique_ptr<GFXLightObject>> lights;
    const float world_size = static_cast<float>(cells) * 512.0f;
    scene.ResetCellBounds();
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<GFXModeledObject> t;
        switch (i % 4) {
        case 0: t = std::make_unique<GFXModeledObject>(static_cast<uint32_t>(i + 1), nullptr, 3000.0f); break;
        case 1: t = std::make_unique<GFXModeledObject_Mask>(static_cast<uint32_t>(i + 1), nullptr, 3000.0f); break;
        case 2: t = std::make_unique<GFXModeledObject_Ani>(static_cast<uint32_t>(i + 1), nullptr, 3000.0f); break;
        default: t = std::make_unique<GFXModeledObject_Ani_Mask>(static_cast<uint32_t>(i + 1), nullptr, 3000.0f); break;
        }
        t->SetMesh(t->IsAnimated() ? &body : &rock);
        t->SetBaseTexture(&skins[i % 4]);
        t->SetMaskTexture(nullptr);
        const float x = next() * world_size, y = next() * world_size;
        const float m[3][4] = {{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, 0}};
        std::copy(&m[0][0], &m[0][0] + 12, &t->world[0][0]);
        const float from[3] = {x - 4, y, 0}, to[3] = {x, y, 0};
        t->SetStraitMovement(from, to);
        t->PlaceInSector(&scene, x, y);
        if (i % 50 == 0) {
            auto light = std::make_unique<GFXLightObject>(static_cast<uint32_t>(n + i), nullptr, 0.0f);
            light->position[0] = x + 20;
            light->position[1] = y;
            light->position[2] = 40;
            light->range = 200;
            light->strength = 50;
            light->PlaceInSector(&scene, x + 20, y);
            lights.push_back(std::move(light));
        }
        twins.push_back(std::move(t));
    }
    scene.UpdateCellBounds();
    Frames(state, scene, world_size * 0.5f, world_size * 0.5f, 0.0f, static_cast<float>(state.range(1)),
           static_cast<float>(state.range(2)));
    for (auto& t : twins) {
        t->SetBaseTexture(nullptr);
        t->SetMaskTexture(nullptr);
    }
    twins.clear();
    lights.clear();
}
BENCHMARK(GatherTwins)
    ->Args({10000, 1000, 0})
    ->Args({10000, 3000, 8000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void GatherBattle(benchmark::State& state)
{
    // The generated templates name no mesh, so their creatures would write
    // no twins: each gets an animated body of a creature's size.
    GMesh body;
    body.animated = true;
    body.vertex_count = 1;
    body.bounds.minimum[0] = body.bounds.minimum[1] = -6;
    body.bounds.maximum[0] = body.bounds.maximum[1] = 6;
    body.bounds.maximum[2] = 20;
    body.bounds.centre[2] = 10;
    body.bounds.radius = 12;
    body.bounds.horizontal_radius = 6;
    body.bounds.kind = 3;
    body.bounds_unsettled = false;
    bench::generated_battle battle(static_cast<int>(state.range(0)));
    body.animated_bounds[render_resources().default_animation->id] = body.bounds;
    body.animated_bounds[battle.swing.id] = body.bounds;
    for (const auto& b : battle.army)
        for (const auto& [id, c] : b->Members)
            c->CurMesh = &body;
    battle.march_into_contact([&] {
        battle.scenario->Step();
        battle.scenario->FlushPendingDeletes();
        battle.scenario->SwapBuffers();
        battle.scenario->FlushPendingDeletes();
    });
    GFXMapScene* scene = battle.scenario->CurrentScene();
    if (!scene) {
        state.SkipWithError("no scene");
        return;
    }
    const GAIMap& map = *battle.scenario->Maps()[0];
    Frames(state, *scene, map.WorldWidth * 0.5f, map.WorldHeight * 0.5f, 0.0f);
    battle.army.clear(); // the twins go with the scenario, before the body
    battle.scenario.reset();
}
BENCHMARK(GatherBattle)->Arg(2000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
