// The terrain passes on the real layer against CPU references at chosen
// pixels: the layers' order and thresholds, the point lights, the below-water
// cut and tint, the reflection's cut, the fog of war in colour and in alpha,
// the ground circle's chunk range, and the upload of only the dirty cells.
#include "view/terrain_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d11_test.h"
#include "render/dxdevice.h"
#include "render/tests/render_fixtures.h"
#include "render/texture.h"
#include "scenario/fog_of_war.h"
#include "scene/map_scene.h"
#include "scene/shadow_light.h"
#include "scene/terrain_vertices.h"
#include "scene/visibility.h"
#include "view/tests/terrain_fixture.h"

namespace {

constexpr int side = 16; // target pixels

using terrain_fixture::at;
using terrain_fixture::each_vertex;
using terrain_fixture::flat_map;
using terrain_fixture::top_down;
using terrain_fixture::vertex;

GFXTerrainCellEntry cell(int32_t index)
{
    GFXTerrainCellEntry e;
    e.cell = index;
    return e;
}

class TerrainDrawTest : public render_test::DeviceSuite {
protected:
    void SetUp() override
    {
        SetUp_TerrainEffects(*device);
        ASSERT_TRUE(terrain_shared_resources);
        device->recreate_render_target(target, DXGI_FORMAT_R8G8B8A8_UNORM, 1, side, side);
        device->recreate_depth_stencil(depth, 1, side, side);
        // Lit by the ambient colour alone, no fog: the lit colour is the layers'.
        std::fill(scene.ambient_color, scene.ambient_color + 3, 1.0f);
        std::fill(scene.sun_color, scene.sun_color + 3, 0.0f);
        top_down(scene.camera.viewProjection, 0.0f, 512.0f);
        scene.camera.eye[0] = scene.camera.eye[1] = 256.0f;
        scene.camera.eye[2] = 1000.0f;
        for (auto& layer : scene.splatter)
            layer.stretch = 8.0f;
        visible.terrainVertices = flat_map(1, 0);
        visible.mainCells = {cell(0)};
        Clear();
    }
    void TearDown() override
    {
        for (auto& layer : scene.splatter)
            layer.texture = nullptr;
        Release_TerrainEffects();
        platform::test::record_calls(false);
        platform::test::clear_recorded_calls();
    }

    void Clear(const float colour[4] = nullptr)
    {
        const float magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
        device->set_render_target(target, depth, dxviewport{});
        device->clear_render_target(*target, colour ? colour : magenta);
        device->clear_depth_stencil(*depth, 1.0f, 0);
    }
    // Layer i a solid texture of (r, g, b, a) bytes.
    void Layer(int i, std::array<uint8_t, 4> rgba)
    {
        uint32_t texels[4];
        std::fill(texels, texels + 4, uint32_t(rgba[0]) | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]) << 16 |
                                          uint32_t(rgba[3]) << 24);
        textures[i].texture = render_test::make_texture(*device, 2, 2, texels);
        scene.splatter[i].texture = &textures[i];
    }
    std::array<int, 4> Pixel(int x = side / 2, int y = side / 2)
    {
        return render_test::read_pixel(*device, *target, x, y);
    }
    void Draw(GFXTerrainTechnique technique = GFXTerrainTechnique::above_water)
    {
        DrawTerrain(*device, scene, visible, technique, nullptr);
    }

    std::shared_ptr<dxrender_target> target;
    std::shared_ptr<dxdepth_stencil> depth;
    GFXMapScene scene;
    GFXVisibleSet visible;
    GTexture textures[16];
};

void ExpectNear(const std::array<int, 4>& got, const std::array<float, 3>& want, const char* what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k] * 255.0f, 2.5f) << what << " channel " << k;
}

TEST_F(TerrainDrawTest, LayersMixFromFifteenDownToZeroAboveTheirThresholds)
{
    // CPU reference: colour from black, layers 15 to 0, each with threshold
    // below 1 mixed in by saturate(2 (alpha - threshold)).
    struct layer_case {
        int layer;
        std::array<uint8_t, 4> texel; // none when alpha is 0 and colour 0: an empty slot
        uint8_t threshold;
        bool textured;
    };
    struct row {
        const char* what;
        std::vector<layer_case> layers;
    };
    const std::vector<row> rows = {
        {"layer 0 ends on top", {{0, {255, 0, 0, 255}, 0, true}, {1, {0, 255, 0, 255}, 0, true}}},
        {"a threshold of 255 skips its layer", {{0, {255, 0, 0, 255}, 255, true}, {1, {0, 255, 0, 255}, 0, true}}},
        {"half alpha over a quarter threshold mixes half",
         {{0, {255, 0, 0, 128}, 64, true}, {1, {0, 255, 0, 255}, 0, true}}},
        {"alpha below the threshold shows nothing", {{0, {255, 0, 0, 100}, 200, true}, {15, {0, 0, 255, 255}, 0, true}}},
        {"an empty slot contributes nothing", {{3, {0, 0, 0, 0}, 0, false}, {15, {0, 0, 255, 255}, 0, true}}},
        {"layer 15 alone", {{15, {40, 80, 120, 255}, 0, true}}},
    };
    for (const row& r : rows) {
        for (int i = 0; i < 16; ++i)
            scene.splatter[i].texture = nullptr;
        std::array<uint8_t, 16> thresholds;
        thresholds.fill(255);
        for (const layer_case& l : r.layers) {
            if (l.textured)
                Layer(l.layer, l.texel);
            thresholds[l.layer] = l.threshold;
        }
        each_vertex(*visible.terrainVertices, 0,
                    [&](vertex& v) { std::copy(thresholds.begin(), thresholds.end(), v.thresholds); });
        std::array<float, 3> want = {0, 0, 0};
        for (int i = 15; i >= 0; --i) {
            const float h = thresholds[i] / 255.0f;
            if (h >= 1.0f)
                continue;
            std::array<uint8_t, 4> texel = {0, 0, 0, 0};
            for (const layer_case& l : r.layers)
                if (l.layer == i && l.textured)
                    texel = l.texel;
            const float a = std::clamp(2.0f * (texel[3] / 255.0f - h), 0.0f, 1.0f);
            for (int k = 0; k < 3; ++k)
                want[k] += a * (texel[k] / 255.0f - want[k]);
        }
        Clear();
        Draw();
        ExpectNear(Pixel(), want, r.what);
    }
}

TEST_F(TerrainDrawTest, SunShadowAndPointLightsLightTheLayers)
{
    Layer(0, {255, 255, 255, 255});
    each_vertex(*visible.terrainVertices, 0, [](vertex& v) { v.thresholds[0] = 0; });
    std::fill(scene.ambient_color, scene.ambient_color + 3, 0.0f);

    // A point light 100 units above the pixel: 4 c / 100^2.
    const float cx = (side / 2 + 0.5f) * 512.0f / side, cy = cx;
    GFXTerrainCellEntry lit = cell(0);
    lit.lightCount = 1;
    lit.lights[0].position[0] = cx;
    lit.lights[0].position[1] = cy;
    lit.lights[0].position[2] = 100.0f;
    lit.lights[0].color[0] = 1250.0f;
    lit.lights[0].color[1] = 2500.0f;
    visible.mainCells = {lit};
    Draw();
    ExpectNear(Pixel(), {0.5f, 1.0f, 0.0f}, "point light");

    // The sun from 60 degrees up, half its colour removed by the shadow:
    // without a shadow map every point is lit, (dependent + independent) sin 60.
    visible.mainCells = {cell(0)};
    std::fill(scene.sun_color, scene.sun_color + 3, 1.0f);
    scene.shadow_light.intensity = 0.5f;
    scene.sun_direction[0] = 0.5f;
    scene.sun_direction[1] = 0.0f;
    scene.sun_direction[2] = std::sqrt(0.75f);
    Clear();
    Draw();
    ExpectNear(Pixel(), {0.866f, 0.866f, 0.866f}, "sun, no shadow map");

    // A shadow map nearer the light than the ground everywhere: only the
    // independent half stays.
    std::shared_ptr<dxrender_target> shadow;
    device->recreate_render_target(shadow, DXGI_FORMAT_R32_FLOAT, 1, 4, 4);
    const float nearer[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    device->clear_render_target(*shadow, nearer);
    Clear();
    DrawTerrain(*device, scene, visible, GFXTerrainTechnique::above_water, shadow);
    ExpectNear(Pixel(), {0.433f, 0.433f, 0.433f}, "sun, shadowed");
}

TEST_F(TerrainDrawTest, WaterViewsCutTheTerrainAtTheSurface)
{
    Layer(0, {200, 100, 0, 255});
    visible.belowWaterCells = {cell(0)};
    visible.reflectionCells = {cell(0)};
    struct row {
        const char* what;
        int16_t water_above_ground; // w - z
        GFXTerrainTechnique technique;
        bool drawn;
    };
    const row rows[] = {
        {"no water: below-water view drops it", -8, GFXTerrainTechnique::below_water, false},
        {"3 above the surface: still below-water", -3, GFXTerrainTechnique::below_water, true},
        {"5 above the surface: dropped", -5, GFXTerrainTechnique::below_water, false},
        {"no water: the reflection keeps it", -8, GFXTerrainTechnique::reflection, true},
        {"2 below the surface: not reflected", 2, GFXTerrainTechnique::reflection, false},
    };
    for (const row& r : rows) {
        each_vertex(*visible.terrainVertices, 0, [&](vertex& v) {
            v.thresholds[0] = 0;
            v.w = static_cast<int16_t>(v.z + r.water_above_ground);
        });
        // Seen from the mirrored side, flat ground turns its winding over.
        top_down(scene.camera.viewProjection, 0.0f, 512.0f);
        if (r.technique == GFXTerrainTechnique::reflection)
            for (float& m : scene.camera.viewProjection[0])
                m = -m;
        Clear();
        Draw(r.technique);
        const std::array<int, 4> p = Pixel();
        if (r.drawn)
            ExpectNear(p, {200 / 255.0f, 100 / 255.0f, 0.0f}, r.what);
        else
            EXPECT_EQ(p, (std::array<int, 4>{255, 0, 255, 255})) << r.what;
    }

    top_down(scene.camera.viewProjection, 0.0f, 512.0f);
    // 10 units of water over a fog range of 20, seen from straight above:
    // t = 0.5 of the way to the water colour.
    each_vertex(*visible.terrainVertices, 0, [](vertex& v) {
        v.w = static_cast<int16_t>(v.z + 10);
        v.inv_fog_range = 1.0f / 20.0f;
        v.water_color[0] = 0;
        v.water_color[1] = 0;
        v.water_color[2] = 255;
        v.water_color[3] = 255;
    });
    Clear();
    Draw(GFXTerrainTechnique::below_water);
    ExpectNear(Pixel(), {100 / 255.0f, 50 / 255.0f, 0.5f}, "water tint");
}

// The reflection is the ground mirrored in the frame's water level. A bank
// rising steeply towards a camera that looks along +y and down shows in the
// main view and, mirrored, in the reflection; drawn unmirrored the reflection
// would cull it and show nothing.
TEST_F(TerrainDrawTest, TheReflectionMirrorsTheGroundInTheWaterLevel)
{
    Layer(0, {200, 100, 0, 255});
    each_vertex(*visible.terrainVertices, 0, [](vertex& v) {
        v.thresholds[0] = 0;
        v.z = static_cast<int16_t>(2 * v.y);
        v.w = static_cast<int16_t>(v.z - 8); // no water on it
    });
    visible.mainCells = {cell(0)};
    visible.reflectionCells = {cell(0)};
    visible.reflection.level = 256.0f;
    // Target x is world x; target row r (from the top) shows y + z near
    // 96 (r + 0.5): the main view's bank (y + z = 3y) fills every row, the
    // mirrored one (y + 512 - 2y) only the rows above 512.
    const float oblique[4][4] = {{2.0f / 512.0f, 0, 0, -1.0f},
                                 {0, -2.0f / 1536.0f, -2.0f / 1536.0f, 1.0f},
                                 {0, 1.0f / 8192.0f, 0, 0.5f},
                                 {0, 0, 0, 1}};
    std::memcpy(scene.camera.viewProjection, oblique, sizeof oblique);
    const std::array<int, 4> background{255, 0, 255, 255};

    Clear();
    Draw(GFXTerrainTechnique::above_water);
    EXPECT_NE(Pixel(side / 2, 2), background) << "main view, high rows";
    EXPECT_NE(Pixel(side / 2, 10), background) << "main view, low rows";

    Clear();
    Draw(GFXTerrainTechnique::reflection);
    EXPECT_NE(Pixel(side / 2, 2), background) << "reflection within the mirrored bank";
    EXPECT_EQ(Pixel(side / 2, 10), background) << "reflection beyond the mirrored bank";
}

TEST_F(TerrainDrawTest, DistanceFogAndItsEmptyRange)
{
    Layer(0, {0, 0, 0, 255});
    each_vertex(*visible.terrainVertices, 0, [](vertex& v) { v.thresholds[0] = 0; });
    // Looking straight down from 1000: the ground lies 1000 along forward.
    scene.camera.forward[0] = scene.camera.forward[1] = 0.0f;
    scene.camera.forward[2] = -1.0f;
    scene.view.fogColor[0] = 1.0f;
    scene.view.fogColor[1] = scene.view.fogColor[2] = 0.0f;
    scene.view.fogNear = 500.0f;
    scene.view.fogFar = 1500.0f;
    Draw();
    ExpectNear(Pixel(), {0.5f, 0.0f, 0.0f}, "half way through the fog");
    float row[4];
    scene.view.fogFar = 500.0f;
    TerrainFogRow(scene.camera, scene.view, row);
    EXPECT_EQ((std::array<float, 4>{row[0], row[1], row[2], row[3]}), (std::array<float, 4>{0, 0, 0, 0}));
    Clear();
    Draw();
    ExpectNear(Pixel(), {0.0f, 0.0f, 0.0f}, "fog ending at its start");
}

TEST_F(TerrainDrawTest, FogOfWarBlendsInColourOrWritesItsAmountToAlpha)
{
    Layer(0, {255, 255, 255, 255});
    each_vertex(*visible.terrainVertices, 0, [](vertex& v) { v.thresholds[0] = 0; });
    fog_of_war_t fog(32, 32); // 16-unit cells: 512 units
    std::shared_ptr<dxrender_target> texture = fog.get_texture(*device);
    visible.fogCells = {0};

    struct row {
        const char* what;
        float fog; // the fog texture's red
        bool alpha_only;
        float intensity;
        std::array<int, 4> want; // -1: not checked
    };
    const row rows[] = {
        {"three quarters black over white", 1.0f, false, 0.75f, {64, 64, 64, -1}},
        {"half fogged", 0.5f, false, 1.0f, {128, 128, 128, -1}},
        {"intensity 0 hides the blended fog", 1.0f, false, 0.0f, {255, 255, 255, -1}},
        {"alpha only: the colour kept, the amount in alpha", 1.0f, true, 0.0f, {255, 255, 255, 255}},
        {"alpha only over revealed ground: alpha 0", 0.0f, true, 0.75f, {255, 255, 255, 0}},
    };
    for (const row& r : rows) {
        const float amount[4] = {r.fog, 0.0f, 0.0f, 0.0f};
        device->clear_render_target(*texture, amount);
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        Clear(clear);
        Draw();
        // The terrain leaves alpha 1, which the alpha-only form replaces.
        DrawTerrainFogOfWar(*device, visible, fog, scene.camera.viewProjection, r.alpha_only, r.intensity);
        const std::array<int, 4> p = Pixel();
        for (int k = 0; k < 4; ++k)
            if (r.want[k] >= 0)
                EXPECT_NEAR(p[k], r.want[k], 2) << r.what << " channel " << k;
    }
}

TEST_F(TerrainDrawTest, FogOfWarLiesOnWaterAboveTheGround)
{
    Layer(0, {255, 255, 255, 255});
    // Ground at 0, water surface at 50: a fog drawn on the ground would fail
    // the depth test against a plane at 25 drawn first; on the water it passes.
    each_vertex(*visible.terrainVertices, 0, [](vertex& v) {
        v.thresholds[0] = 0;
        v.z = 25;
        v.w = 50;
    });
    Draw();
    each_vertex(*visible.terrainVertices, 0, [](vertex& v) { v.z = 0; });
    fog_of_war_t fog(32, 32);
    const float fogged[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    device->clear_render_target(*fog.get_texture(*device), fogged);
    device->set_render_target(target, depth, dxviewport{});
    visible.fogCells = {0};
    DrawTerrainFogOfWar(*device, visible, fog, scene.camera.viewProjection, false, 1.0f);
    ExpectNear(Pixel(), {0.0f, 0.0f, 0.0f}, "fog over the higher water");
}

// The light's rows around a box, as the shadow light's fit makes them: each
// axis scaled to 0..1 over the box, the clip rows with y mirrored.
void FitLightToBox(GFXShadowLight& light, const float lo_corner[3], const float hi_corner[3])
{
    const float* axes[3] = {light.side, light.up, light.direction};
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int c = 0; c < 8; ++c) {
        const float p[3] = {(c & 1) ? hi_corner[0] : lo_corner[0], (c & 2) ? hi_corner[1] : lo_corner[1],
                            (c & 4) ? hi_corner[2] : lo_corner[2]};
        for (int a = 0; a < 3; ++a) {
            const float t = axes[a][0] * p[0] + axes[a][1] * p[1] + axes[a][2] * p[2];
            lo[a] = std::min(lo[a], t);
            hi[a] = std::max(hi[a], t);
        }
    }
    lo[2] -= 32.0f;
    hi[2] += 32.0f;
    for (int a = 0; a < 3; ++a) {
        const float inv = 1.0f / (hi[a] - lo[a]);
        for (int i = 0; i < 3; ++i)
            light.textureRows[a][i] = axes[a][i] * inv;
        light.textureRows[a][3] = -lo[a] * inv;
    }
    for (int c = 0; c < 4; ++c) {
        light.clipRows[0][c] = light.textureRows[0][c] * 2.0f;
        light.clipRows[1][c] = light.textureRows[1][c] * -2.0f;
        light.clipRows[2][c] = light.textureRows[2][c];
    }
    light.clipRows[0][3] -= 1.0f;
    light.clipRows[1][3] += 1.0f;
}

TEST_F(TerrainDrawTest, TheShadowIsTheBilinearShareOfPassingTexels)
{
    // A 4 x 4 shadow map over the chunk, the receivers at depth 0.5 against
    // texels of 0.25 (shadowing) and 0.75 (lit) in a pattern; every pixel of
    // the target against the CPU's linear comparison filter (clamped edges).
    const float texels[16] = {0.25f, 0.75f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.75f,
                              0.25f, 0.25f, 0.75f, 0.25f, 0.75f, 0.75f, 0.25f, 0.25f};
    D3D11_SUBRESOURCE_DATA data;
    data.pSysMem = texels;
    data.SysMemPitch = 16;
    dxtexture_objects o = device->create_texture(4, 4, 0, 1, 1, DXGI_FORMAT_R32_FLOAT, 1, 0,
                                                 D3D11_BIND_SHADER_RESOURCE, 0, &data);
    auto shadow = std::make_shared<dxtexture>(4, 4, 0, DXGI_FORMAT_R32_FLOAT, o.resource.add_ref(), o.view.add_ref());
    const float rows[3][4] = {{1.0f / 512.0f, 0, 0, 0}, {0, 1.0f / 512.0f, 0, 0}, {0, 0, 0, 0.5f}};
    std::memcpy(scene.shadow_light.textureRows, rows, sizeof rows);
    Layer(0, {255, 255, 255, 255});
    each_vertex(*visible.terrainVertices, 0, [](vertex& v) { v.thresholds[0] = 0; });
    std::fill(scene.ambient_color, scene.ambient_color + 3, 0.0f);
    std::fill(scene.sun_color, scene.sun_color + 3, 1.0f);
    scene.shadow_light.intensity = 1.0f;
    scene.sun_direction[0] = 0.0f;
    scene.sun_direction[2] = 1.0f;
    DrawTerrain(*device, scene, visible, GFXTerrainTechnique::above_water, shadow);
    const auto image = device->copy_render_target_to_image(*target);
    auto lit = [&](int i, int j) {
        i = std::clamp(i, 0, 3);
        j = std::clamp(j, 0, 3);
        return 0.5f < texels[j * 4 + i] ? 1.0f : 0.0f;
    };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float tx = (x + 0.5f) / side * 4.0f - 0.5f, ty = (y + 0.5f) / side * 4.0f - 0.5f;
            const int i = static_cast<int>(std::floor(tx)), j = static_cast<int>(std::floor(ty));
            const float fx = tx - i, fy = ty - j;
            const float top = lit(i, j) + (lit(i + 1, j) - lit(i, j)) * fx;
            const float bottom = lit(i, j + 1) + (lit(i + 1, j + 1) - lit(i, j + 1)) * fx;
            const float want = top + (bottom - top) * fy;
            const unsigned char* p = image->data + y * image->row_pitch + x * 4;
            EXPECT_NEAR(p[0], want * 255.0f, 2.5f) << "pixel " << x << ", " << y;
        }
}

TEST_F(TerrainDrawTest, ARidgeShadowsTheGroundBehindItFromTheSun)
{
    // A wall 200 high along columns 6 and 7 (x 192 to 224); the sun 45
    // degrees up in the west, so the shadow reaches about 200 units east.
    each_vertex(*visible.terrainVertices, 0, [](vertex& v) {
        v.thresholds[0] = 0;
        if (v.x == 192 || v.x == 224)
            v.z = 200;
    });
    Layer(0, {255, 255, 255, 255});
    GFXShadowLight& light = scene.shadow_light;
    light.SetFromMap(1.0f, 0.0f, 180.0f, 45.0f);
    const float lo[3] = {0, 0, 0}, hi[3] = {512, 512, 200};
    FitLightToBox(light, lo, hi);
    for (int i = 0; i < 3; ++i)
        scene.sun_direction[i] = -light.direction[i];
    std::fill(scene.sun_color, scene.sun_color + 3, 1.0f);
    std::fill(scene.ambient_color, scene.ambient_color + 3, 0.2f);

    std::shared_ptr<dxrender_target> shadow;
    std::shared_ptr<dxdepth_stencil> shadow_depth;
    device->recreate_render_target(shadow, DXGI_FORMAT_R32_FLOAT, 1, 128, 128);
    device->recreate_depth_stencil(shadow_depth, 1, 128, 128);
    device->set_render_target(shadow, shadow_depth, dxviewport{});
    const float white[4] = {1, 1, 1, 1};
    device->clear_render_target(*shadow, white);
    device->clear_depth_stencil(*shadow_depth, 1.0f, 0);
    visible.shadowCells = {0};
    DrawTerrainShadow(*device, visible, light);

    Clear();
    DrawTerrain(*device, scene, visible, GFXTerrainTechnique::above_water, shadow);
    const float lit = 0.2f + std::sqrt(0.5f), dark = 0.2f;
    struct row {
        const char* what;
        float x;
        float want;
    };
    const row rows[] = {
        {"west of the ridge, in the sun", 96, lit},
        {"just behind the ridge", 288, dark},
        {"at the shadow's far end", 400, dark},
        {"beyond the shadow", 480, lit},
    };
    for (const row& r : rows) {
        const int px = static_cast<int>(r.x / 512.0f * side);
        ExpectNear(Pixel(px, side / 2), {r.want, r.want, r.want}, r.what);
    }
}

TEST_F(TerrainDrawTest, OnlyDirtyCellsAreUploaded)
{
    // Two chunks side by side, both red (layer 0) over green (layer 1).
    visible.terrainVertices = flat_map(2, 0);
    GTerrainVertexBuffer& map = *visible.terrainVertices;
    top_down(scene.camera.viewProjection, 0.0f, 1024.0f);
    Layer(0, {255, 0, 0, 255});
    Layer(1, {0, 255, 0, 255});
    for (int k = 0; k < 2; ++k)
        each_vertex(map, k, [](vertex& v) {
            v.thresholds[0] = 0;
            v.thresholds[1] = 0;
        });
    visible.mainCells = {cell(0), cell(1)};
    const uint64_t before = terrain_shared_resources->uploaded_chunks;
    Draw();
    EXPECT_EQ(terrain_shared_resources->uploaded_chunks - before, 2u);
    EXPECT_EQ(map.dirty_count, 0u);

    // Both chunks lose layer 0 in memory, but only the second is marked.
    for (int i = 0; i < 289; ++i)
        at(map, 0, i).thresholds[0] = 255;
    each_vertex(map, 1, [](vertex& v) { v.thresholds[0] = 255; });
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    Clear();
    Draw();
    platform::test::record_calls(false);
    EXPECT_EQ(terrain_shared_resources->uploaded_chunks - before, 3u);
    ExpectNear(Pixel(side / 4, side / 2), {1.0f, 0.0f, 0.0f}, "the unmarked chunk keeps its upload");
    ExpectNear(Pixel(3 * side / 4, side / 2), {0.0f, 1.0f, 0.0f}, "the marked chunk is new");

    // One draw of 1536 indices per chunk of the list, each reading its light count.
    int draws = 0;
    for (const platform::test::recorded_call& call : platform::test::recorded_call_list())
        if (call.kind == platform::test::call_kind::draw) {
            ++draws;
            EXPECT_EQ(call.vertices, 1536u);
        }
    EXPECT_EQ(draws, 2);
    const std::vector<unsigned char> per_call = platform::test::last_constants("cb_per_call");
    ASSERT_EQ(per_call.size(), 208u);
    int32_t light_count = -1;
    std::memcpy(&light_count, per_call.data() + 4, 4);
    EXPECT_EQ(light_count, 0);

    // Nothing dirty: the next frame copies nothing.
    Draw();
    EXPECT_EQ(terrain_shared_resources->uploaded_chunks - before, 3u);
}

TEST_F(TerrainDrawTest, GroundCircleDrawsTheChunksItReaches)
{
    visible.terrainVertices = flat_map(4, 0); // 4 x 1 chunks
    struct row {
        const char* what;
        float x, y, radius;
        int draws;
    };
    const row rows[] = {
        {"radius 0 draws nothing", 256, 256, 0, 0},
        {"a negative radius draws nothing", 256, 256, -1, 0},
        {"inside one chunk", 256, 256, 100, 1},
        {"across a chunk edge", 512, 256, 100, 2},
        {"past the map's edge", 0, 0, 600, 2},
        {"over the whole row", 1024, 256, 5000, 4},
    };
    for (const row& r : rows) {
        platform::test::clear_recorded_calls();
        platform::test::record_calls(true);
        DrawCircleCursor(*device, visible, scene.camera.viewProjection, 4, 1, r.x, r.y, r.radius);
        platform::test::record_calls(false);
        int draws = 0;
        for (const platform::test::recorded_call& call : platform::test::recorded_call_list())
            draws += call.kind == platform::test::call_kind::draw;
        EXPECT_EQ(draws, r.draws) << r.what;
    }
}

TEST_F(TerrainDrawTest, ChunkIndicesMakeTwoTrianglesPerCell)
{
    const std::vector<uint16_t> indices = TerrainChunkIndices();
    ASSERT_EQ(indices.size(), 1536u);
    EXPECT_EQ((std::vector<uint16_t>(indices.begin(), indices.begin() + 6)),
              (std::vector<uint16_t>{0, 1, 18, 0, 18, 17}));
    // The last cell: row 15, column 15, e = 270.
    EXPECT_EQ((std::vector<uint16_t>(indices.end() - 6, indices.end())),
              (std::vector<uint16_t>{270, 271, 288, 270, 288, 287}));
    terrain_fx& fx = *terrain_shared_resources->effect;
    EXPECT_EQ(fx.techniques.size(), 9u);
    EXPECT_EQ(fx.cb_per_frame->size, 496u);
    EXPECT_EQ(fx.cb_per_call->size, 208u);
    EXPECT_EQ(fx.fog_of_war_cb->size, 32u);
}

} // namespace
