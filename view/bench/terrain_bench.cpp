// What the terrain costs a frame (not a test): a map of 512 x 512 height
// cells (32 x 32 chunks) of rolling hills under four layers and the fog of
// war, seen from the default view (hover 1000, angle 45, pitch 35 + the
// hover's share of 15 degrees, far plane 1000 + the same share of 1000) over
// the middle at 1280 x 720 on the headless GL context. A frame draws the
// terrain's shadow casters into a 4096 x 4096 shadow map, the lit terrain
// and the blended fog of war, each pass after its target's clear.
//
// With water (the second case) a river three chunks wide runs down the middle
// at height 50: the frame adds the below-water and reflection views of the
// terrain into two more 1280 x 720 FP16 targets, the water's normal map and
// the water surface over the river's chunks.
//
// Counters: submit_ms (median CPU time of the passes' calls),
// frame_ms (median time until the device has drawn them and the target is
// read back), readback_ms (the read-back alone on an idle device), draws
// (draw calls per frame), chunks (main-view chunks), water_chunks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/d3d11_test.h"
#include "render/dxdevice.h"
#include "render/texture.h"
#include "scenario/fog_of_war.h"
#include "scene/batch_tables.h"
#include "scene/map_scene.h"
#include "scene/terrain_vertices.h"
#include "scene/visibility.h"
#include "util/log.h"
#include "view/terrain_draw.h"
#include "view/water_draw.h"

namespace {

constexpr int32_t chunks = 32;
constexpr int kFrames = 30;

dxdevice& device()
{
    static dxdevice* d = [] {
        if (!std::getenv("BRX_APPDATA")) {
            const auto folder = std::filesystem::temp_directory_path() / "brx_bench";
            std::filesystem::create_directories(folder);
            setenv("BRX_APPDATA", folder.c_str(), 1);
        }
        return new dxdevice(program_log());
    }();
    return *d;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

float HillHeight(int32_t c, int32_t r)
{
    return 60.0f * std::sin(static_cast<float>(c) * 0.05f) * std::cos(static_cast<float>(r) * 0.07f) + 60.0f;
}

// Every chunk's 289 vertices: hills, layer 0 everywhere, 1 to 3 in bands.
std::shared_ptr<GTerrainVertexBuffer> HillVertices()
{
    auto map = std::make_shared<GTerrainVertexBuffer>(chunks * chunks * 289u);
    for (int32_t k = 0; k < chunks * chunks; ++k)
        for (int32_t r = 0; r < 17; ++r)
            for (int32_t c = 0; c < 17; ++c) {
                const int32_t mc = (k % chunks) * 16 + c, mr = (k / chunks) * 16 + r;
                uint8_t* v = map->bytes.data() + (size_t(k) * 289 + r * 17 + c) * 48;
                const int16_t p[4] = {static_cast<int16_t>(mc * 32), static_cast<int16_t>(mr * 32),
                                      static_cast<int16_t>(HillHeight(mc, mr)),
                                      static_cast<int16_t>(HillHeight(mc, mr) - 8)};
                std::memcpy(v, p, 8);
                const float nx = 64.0f * (HillHeight(mc - 1, mr) - HillHeight(mc + 1, mr));
                const float ny = 64.0f * (HillHeight(mc, mr - 1) - HillHeight(mc, mr + 1));
                const float l = std::sqrt(nx * nx + ny * ny + 4096.0f * 4096.0f);
                const float n[5] = {nx / l, ny / l, 4096.0f / l, 1.0f, 1.0f};
                std::memcpy(v + 8, n, 20);
                std::memset(v + 28, 255, 4);
                std::memset(v + 32, 255, 16);
                v[32] = 0;
                v[33 + (mc / 40) % 3] = static_cast<uint8_t>((mr * 7) % 256);
            }
    return map;
}

constexpr int16_t river_level = 50;
bool InRiver(int32_t chunk) { return chunk % chunks >= chunks / 2 - 1 && chunk % chunks <= chunks / 2 + 1; }

// The river's chunks get their water surface at river_level.
void AddRiver(GTerrainVertexBuffer& map)
{
    for (int32_t k = 0; k < chunks * chunks; ++k)
        if (InRiver(k))
            for (int32_t i = 0; i < 289; ++i)
                std::memcpy(map.bytes.data() + (size_t(k) * 289 + i) * 48 + 6, &river_level, 2);
}

std::shared_ptr<dxtexture> Solid(dxdevice& d, uint32_t texel, int32_t side = 64)
{
    std::vector<uint32_t> texels(size_t(side) * side, texel);
    D3D11_SUBRESOURCE_DATA data;
    data.pSysMem = texels.data();
    data.SysMemPitch = static_cast<UINT>(side * 4);
    dxtexture_objects o = d.create_texture(side, side, 0, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0,
                                           D3D11_BIND_SHADER_RESOURCE, 0, &data);
    return std::make_shared<dxtexture>(side, side, 0, DXGI_FORMAT_R8G8B8A8_UNORM, o.resource.add_ref(),
                                       o.view.add_ref());
}

void TerrainFrame(benchmark::State& state)
{
    const bool water = state.range(0) != 0;
    dxdevice& d = device();
    SetUp_TerrainEffects(d);
    SetUp_WaterEffects(d);
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = chunks;
    GFXMapScene scene(shape);
    for (int32_t i = 0; i < scene.CellCount(); ++i) {
        scene.CellByIndex(i).TerrainMin = 0;
        scene.CellByIndex(i).TerrainMax = 120;
    }
    // The cells' boxes over their terrain range, as a step leaves them.
    scene.ResetCellBounds();
    scene.UpdateCellBounds();
    scene.terrain_vertices = HillVertices();
    if (water)
        AddRiver(*scene.terrain_vertices);
    GTexture layers[4];
    const uint32_t colours[4] = {0xFF3A7040, 0xC0807060, 0xA0506070, 0x90406080};
    for (int i = 0; i < 4; ++i) {
        layers[i].texture = Solid(d, colours[i]);
        scene.splatter[i].texture = &layers[i];
    }
    scene.shadow_light.SetFromMap(0.5f, 0.0f, 30.0f, 50.0f);
    scene.view.fogNear = 800.0f;
    scene.view.fogFar = 2000.0f;
    // The default view over the middle.
    const float hover = 1000.0f, s = (hover - 300.0f) / 2700.0f;
    const float a = 45.0f * 0.017453292f, p = (35.0f + s * 15.0f) * 0.017453292f;
    GFXCamera& camera = scene.camera;
    camera.forward[0] = -std::cos(a) * std::cos(p);
    camera.forward[1] = -std::sin(a) * std::cos(p);
    camera.forward[2] = -std::sin(p);
    for (int i = 0; i < 3; ++i)
        camera.eye[i] = (i < 2 ? 8192.0f : 60.0f) - hover * camera.forward[i];
    camera.farPlane = scene.view.farPlane = 1000.0f + s * 1000.0f;
    camera.Update(1280, 720);
    GFXFrameSettings settings;
    GFXVisibleSet visible;
    GFXORMFrameBatches batches;
    scene.CollectVisible(0.0f, settings, visible, batches);
    visible.terrainVertices = scene.terrain_vertices;
    fog_of_war_t fog(chunks * 32, chunks * 32);
    visible.fogCells.clear();
    for (const GFXTerrainCellEntry& e : visible.mainCells)
        visible.fogCells.push_back(e.cell);
    // The river's chunks as the gather lists water: below water, the water
    // set; the reflection view takes every chunk in view.
    visible.belowWaterCells.clear();
    visible.waterCells.clear();
    visible.reflectionCells.clear();
    if (water)
        for (const GFXTerrainCellEntry& e : visible.mainCells) {
            visible.reflectionCells.push_back(e);
            if (InRiver(e.cell)) {
                visible.belowWaterCells.push_back(e);
                visible.waterCells.push_back(e.cell);
            }
        }

    std::shared_ptr<dxrender_target> target, shadow;
    std::shared_ptr<dxdepth_stencil> depth, shadow_depth;
    d.recreate_render_target(target, DXGI_FORMAT_R16G16B16A16_FLOAT, 1, 1280, 720);
    d.recreate_depth_stencil(depth, 1, 1280, 720);
    d.recreate_render_target(shadow, DXGI_FORMAT_R32_FLOAT, 1, 4096, 4096);
    d.recreate_depth_stencil(shadow_depth, 1, 4096, 4096);
    std::shared_ptr<dxrender_target> below, reflection;
    if (water) {
        d.recreate_render_target(below, DXGI_FORMAT_R16G16B16A16_FLOAT, 1, 1280, 720);
        d.recreate_render_target(reflection, DXGI_FORMAT_R16G16B16A16_FLOAT, 1, 1280, 720);
    }
    // Water heights of the shipped size: the pass costs the same whatever they hold.
    GTexture heights;
    heights.texture = Solid(d, 0x80408040u, 256);
    GTexture* shipped = water_shared_resources->texture;
    water_shared_resources->texture = &heights;

    const float white[4] = {1, 1, 1, 1}, clear[4] = {0, 0, 0, 0};
    auto frame = [&] {
        d.set_render_target(shadow, shadow_depth, dxviewport{});
        d.clear_render_target(*shadow, white);
        d.clear_depth_stencil(*shadow_depth, 1.0f, 0);
        DrawTerrainShadow(d, visible, scene.shadow_light);
        if (water) {
            for (auto [view, technique] : {std::pair{below, GFXTerrainTechnique::below_water},
                                           std::pair{reflection, GFXTerrainTechnique::reflection}}) {
                d.set_render_target(view, depth, dxviewport{});
                d.clear_render_target(*view, clear);
                d.clear_depth_stencil(*depth, 1.0f, 0);
                DrawTerrain(d, scene, visible, technique, shadow);
            }
            DrawWaterNormalMap(d, 6, 0.5f);
        }
        d.set_render_target(target, depth, dxviewport{});
        d.clear_render_target(*target, clear);
        d.clear_depth_stencil(*depth, 1.0f, 1);
        DrawTerrain(d, scene, visible, GFXTerrainTechnique::above_water, shadow);
        if (water)
            DrawWater(d, visible, camera.viewProjection, camera.eye, water_shared_resources->normal_target, below,
                      reflection);
        DrawTerrainFogOfWar(d, visible, fog, camera.viewProjection, false, 0.75f);
    };
    auto finish = [&] { d.copy_render_target_to_image(*target); };
    for (int i = 0; i < 3; ++i) {
        frame();
        finish();
    }
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    frame();
    platform::test::record_calls(false);
    int draws = 0;
    for (const platform::test::recorded_call& call : platform::test::recorded_call_list())
        draws += call.kind == platform::test::call_kind::draw;
    platform::test::clear_recorded_calls();
    finish();

    // The read-back alone, on an idle device: frame_ms less this is the drawing.
    std::vector<double> reads;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        finish();
        reads.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::vector<double> submit, whole;
    for (auto _ : state) {
        submit.clear();
        whole.clear();
        for (int i = 0; i < kFrames; ++i) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            const auto submitted = std::chrono::steady_clock::now();
            finish();
            const auto done = std::chrono::steady_clock::now();
            submit.push_back(std::chrono::duration<double, std::milli>(submitted - start).count());
            whole.push_back(std::chrono::duration<double, std::milli>(done - start).count());
        }
        state.SetIterationTime(Median(whole) / 1000.0);
    }
    state.counters["submit_ms"] = Median(submit);
    state.counters["frame_ms"] = Median(whole);
    state.counters["readback_ms"] = Median(reads);
    state.counters["draws"] = draws;
    state.counters["chunks"] = static_cast<double>(visible.mainCells.size());
    state.counters["water_chunks"] = static_cast<double>(visible.waterCells.size());
    for (auto& layer : scene.splatter)
        layer.texture = nullptr;
    water_shared_resources->texture = shipped;
    Release_WaterEffects();
    Release_TerrainEffects();
}

} // namespace

BENCHMARK(TerrainFrame)->ArgName("water")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
