// The water passes on the real layer against CPU references: the animated
// normal map's constants, its texels and their range, the pass without a
// height texture; the surface's mix of the below-water and reflection
// images and the direction its ripple pushes them.
#include "view/water_draw.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d11_test.h"
#include "render/dxdevice.h"
#include "render/tests/render_fixtures.h"
#include "render/texture.h"
#include "scene/visibility.h"
#include "tools/water_texture.h"
#include "view/terrain_fx.h"
#include "view/tests/half_target.h"
#include "view/tests/terrain_fixture.h"

namespace {

using half_target::texel;
using terrain_fixture::each_vertex;
using terrain_fixture::vertex;

constexpr float pi = 3.14159265f;

class WaterDrawTest : public render_test::DeviceSuite {
protected:
    void SetUp() override
    {
        SetUp_TerrainEffects(*device);
        SetUp_WaterEffects(*device);
        ASSERT_TRUE(terrain_shared_resources && water_shared_resources);
        loaded_texture = water_shared_resources->texture;
    }
    void TearDown() override
    {
        water_shared_resources->texture = loaded_texture;
        Release_WaterEffects();
        Release_TerrainEffects();
        platform::test::record_calls(false);
        platform::test::clear_recorded_calls();
    }

    GTexture* loaded_texture = nullptr;
};

// ---- the normal map ----

// The pass's texel (x, y) for a height texture of side `size` at offset t:
// central differences of h = 0.1 (r sin(2 pi g + t) + b sin(2 pi a + t)).
texel NormalAt(const std::vector<std::array<uint8_t, 4>>& height, int size, int x, int y, float t)
{
    auto h = [&](int i, int j) {
        const std::array<uint8_t, 4>& c = height[static_cast<size_t>(((j % size + size) % size) * size + (i % size + size) % size)];
        auto f = [](uint8_t b) { return b / 255.0f; };
        return 0.1f * (f(c[0]) * std::sin(2.0f * pi * f(c[1]) + t) + f(c[2]) * std::sin(2.0f * pi * f(c[3]) + t));
    };
    const float dx = (h(x + 1, y) - h(x - 1, y)) * 0.5f * size, dy = (h(x, y + 1) - h(x, y - 1)) * 0.5f * size;
    const float l = std::sqrt(dx * dx + dy * dy + 1.0f);
    return {-dx / l, -dy / l, 1.0f / l - 1.0f, 0.0f};
}

std::vector<std::array<uint8_t, 4>> Texels(const std::string& bytes)
{
    std::vector<std::array<uint8_t, 4>> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

TEST_F(WaterDrawTest, NormalMapPassTakesTheStepsOffsetAndDrawsOneStrip)
{
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    DrawWaterNormalMap(*device, 6, 0.5f);
    platform::test::record_calls(false);

    // Step 6 is 2 steps into its second; a half step on: (2 + 0.5) pi.
    const float want[4] = {6.2831855f, 2.5f * pi, 0.1f, 0.0f};
    const std::vector<unsigned char> bytes = platform::test::last_constants("cb_per_frame");
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), want, 16), 0);
    const water_normals_constants wrap = WaterNormalConstants(7, 1.0f), start = WaterNormalConstants(8, 0.0f);
    EXPECT_FLOAT_EQ(wrap.time_offset, 4.0f * pi);
    EXPECT_EQ(start.time_offset, 0.0f);

    int draws = 0;
    for (const platform::test::recorded_call& call : platform::test::recorded_call_list())
        if (call.kind == platform::test::call_kind::draw) {
            ++draws;
            EXPECT_EQ(call.vertices, 4u);
            EXPECT_EQ(call.target, water_shared_resources->normal_target->get_resource(*device));
            EXPECT_EQ(call.depth, nullptr);
        }
    EXPECT_EQ(draws, 1);
}

TEST_F(WaterDrawTest, NormalMapHoldsUnitNormalsOfTheAnimatedHeights)
{
    // The shipped height texture, at 256 x 256 one texel per target texel.
    const std::vector<std::array<uint8_t, 4>> height = Texels(assets::water_height_texels());
    const int size = static_cast<int>(assets::water_texture_side);
    std::vector<uint32_t> packed(height.size());
    std::memcpy(packed.data(), height.data(), packed.size() * 4);
    GTexture texture;
    texture.texture = render_test::make_texture(*device, size, size, packed.data());
    water_shared_resources->texture = &texture;

    for (const auto& [step, fraction] : {std::pair{6u, 0.5f}, std::pair{1u, 0.0f}}) {
        DrawWaterNormalMap(*device, step, fraction);
        const std::vector<texel> got = half_target::read(*device, *water_shared_resources->normal_target);
        ASSERT_EQ(got.size(), 256u * 256u);
        const float t = WaterNormalConstants(step, fraction).time_offset;
        // Every texel: a unit normal facing up, stored less (0, 0, 1).
        float steepest = 0.0f;
        for (const texel& n : got) {
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + (n[2] + 1.0f) * (n[2] + 1.0f));
            ASSERT_NEAR(length, 1.0f, 2e-3f);
            ASSERT_LE(n[2], 0.0f);
            ASSERT_GT(n[2] + 1.0f, 0.0f);
            ASSERT_EQ(n[3], 0.0f);
            steepest = std::max(steepest, std::hypot(n[0], n[1]));
        }
        // The waves show, but stay ripples.
        EXPECT_GT(steepest, 0.1f);
        EXPECT_LT(steepest, 0.7f);
        // The CPU reference inside and across the wrapping edges.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{255, 17}, std::pair{100, 255}, std::pair{128, 64}}) {
            const texel want = NormalAt(height, size, x, y, t);
            const texel& n = got[static_cast<size_t>(y * 256 + x)];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(n[k], want[k], 3e-3f) << "texel " << x << ", " << y << " channel " << k << " step " << step;
        }
    }
    water_shared_resources->texture = loaded_texture;
}

TEST_F(WaterDrawTest, WithoutItsHeightTextureTheNormalMapPassDrawsFlatWater)
{
    // First something in the target, then the pass with slot 0 empty.
    const float stale[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    device->clear_render_target(*water_shared_resources->normal_target, stale);
    GTexture unloaded;
    for (GTexture* texture : {static_cast<GTexture*>(nullptr), &unloaded}) {
        water_shared_resources->texture = texture;
        platform::test::clear_recorded_calls();
        platform::test::record_calls(true);
        DrawWaterNormalMap(*device, 3, 0.25f);
        platform::test::record_calls(false);
        int draws = 0;
        for (const platform::test::recorded_call& call : platform::test::recorded_call_list())
            draws += call.kind == platform::test::call_kind::draw;
        EXPECT_EQ(draws, 1);
        for (const texel& n : half_target::read(*device, *water_shared_resources->normal_target))
            ASSERT_EQ(n, (texel{0.0f, 0.0f, 0.0f, 0.0f}));
        device->clear_render_target(*water_shared_resources->normal_target, stale);
    }
}

// ---- the surface ----

constexpr int side = 16; // target pixels

class WaterSurfaceTest : public WaterDrawTest {
protected:
    void SetUp() override
    {
        WaterDrawTest::SetUp();
        device->recreate_render_target(target, DXGI_FORMAT_R8G8B8A8_UNORM, 1, side, side);
        device->recreate_depth_stencil(depth, 1, side, side);
        // Straight down on chunk 0; the surface at depth 0.9 - 10 / 4096.
        terrain_fixture::top_down(rows, 0.0f, 512.0f);
        rows[2][3] = 0.9f;
        visible.terrainVertices = terrain_fixture::flat_map(1, 0);
        visible.waterCells = {0};
        Water(10, 1.0f);
        normals = water_shared_resources->normal_target;
    }

    // The water 'height' above the flat ground, and its turbulence range.
    void Water(int16_t height, float inv_turbulence)
    {
        each_vertex(*visible.terrainVertices, 0, [&](vertex& v) {
            v.w = height;
            v.inv_turbulence_range = inv_turbulence;
        });
    }
    // The normal map, every texel (n.x, n.y, n.z - 1, 0) of the unit n.
    void Normal(float x, float y, float z)
    {
        const float l = std::sqrt(x * x + y * y + z * z);
        const float stored[4] = {x / l, y / l, z / l - 1.0f, 0.0f};
        device->clear_render_target(*water_shared_resources->normal_target, stored);
    }
    std::array<int, 4> Draw(int x = side / 2, int y = side / 2)
    {
        const float magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
        device->set_render_target(target, depth, dxviewport{});
        device->clear_render_target(*target, magenta);
        device->clear_depth_stencil(*depth, 1.0f, 0);
        DrawWater(*device, visible, rows, eye, normals, below, reflection);
        return render_test::read_pixel(*device, *target, x, y);
    }
    static std::shared_ptr<dxtexture> Solid(uint32_t rgba)
    {
        const uint32_t texels[4] = {rgba, rgba, rgba, rgba};
        return render_test::make_texture(*device, 2, 2, texels);
    }

    std::shared_ptr<dxrender_target> target;
    std::shared_ptr<dxdepth_stencil> depth;
    GFXVisibleSet visible;
    float rows[4][4];
    float eye[3] = {256.0f, 256.0f, 1000.0f};
    std::shared_ptr<dxshader_resource> normals, below, reflection;
};

TEST_F(WaterSurfaceTest, MixesTheBelowWaterAndReflectionImagesByTheViewAngle)
{
    below = Solid(0xFF2828C8);      // (200, 40, 40)
    reflection = Solid(0xFFC82828); // (40, 40, 200)
    const std::array<float, 3> b = {200, 40, 40}, r = {40, 40, 200};
    const float far = 100000.0f;
    const float c60 = std::cos(pi / 3.0f), s60 = std::sin(pi / 3.0f);
    struct row {
        const char* what;
        std::array<float, 3> normal;
        float inv_turbulence;
        std::array<float, 3> eye; // relative to the pixel's surface point
    };
    const row rows_[] = {
        {"straight down on flat water: the below-water image alone (f = 0)", {0, 0, 1}, 1.0f, {0, 0, far}},
        {"along flat water: the reflection alone (f = 1)", {0, 0, 1}, 1.0f, {-far, 0, 0}},
        {"from 60 degrees up", {0, 0, 1}, 1.0f, {far * c60, 0, far * s60}},
        {"tilted ripple in deep water, from straight above", {0.6f, 0, 0.8f}, 1.0f, {0, 0, far}},
        {"the ripple at half depth weight", {0.6f, 0, 0.8f}, 0.05f, {0, 0, far}},
        {"the ripple in water without turbulence range", {0.6f, 0, 0.8f}, 0.0f, {far * c60, 0, far * s60}},
        {"a ripple leaning away from a grazing eye: f saturates at 1", {0.8f, 0, 0.6f}, 1.0f, {-far, 0, 0}},
    };
    const float px = (side / 2 + 0.5f) * 512.0f / side;
    for (const row& c : rows_) {
        Normal(c.normal[0], c.normal[1], c.normal[2]);
        Water(10, c.inv_turbulence);
        eye[0] = px + c.eye[0];
        eye[1] = px + c.eye[1];
        eye[2] = 10.0f + c.eye[2];
        // CPU reference: N = stored x saturate(10 x inv range) + (0, 0, 1, 0).
        const float l = std::sqrt(c.normal[0] * c.normal[0] + c.normal[1] * c.normal[1] + c.normal[2] * c.normal[2]);
        const float weight = std::clamp(10.0f * c.inv_turbulence, 0.0f, 1.0f);
        float N[3] = {c.normal[0] / l * weight, c.normal[1] / l * weight, (c.normal[2] / l - 1.0f) * weight + 1.0f};
        const float nl = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        const float el = std::sqrt(c.eye[0] * c.eye[0] + c.eye[1] * c.eye[1] + c.eye[2] * c.eye[2]);
        const float dot = (N[0] * c.eye[0] + N[1] * c.eye[1] + N[2] * c.eye[2]) / (nl * el);
        const float f = 1.0f - std::clamp(dot, 0.0f, 1.0f);
        const std::array<int, 4> got = Draw();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], b[k] + f * (r[k] - b[k]), 2.5f) << c.what << " channel " << k << " f " << f;
        EXPECT_EQ(got[3], 255) << c.what;
    }

    // The length takes all four components: a fourth of 1 over flat water
    // shortens n to (0, 0, 1 / sqrt 2) and lets in some reflection.
    const float fourth[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device->clear_render_target(*water_shared_resources->normal_target, fourth);
    Water(10, 1.0f);
    eye[0] = eye[1] = px;
    eye[2] = 10.0f + far;
    const float f = 1.0f - std::sqrt(0.5f);
    const std::array<int, 4> got = Draw();
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], b[k] + f * (r[k] - b[k]), 2.5f) << "four components, channel " << k;
}

TEST_F(WaterSurfaceTest, TheRipplePushesTheImagesAgainstItsLeanByDepth)
{
    // Below water a ramp: red counts the texel column, green the row; the
    // reflection is never seen from straight above flat water.
    std::vector<uint32_t> ramp(256 * 256);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            ramp[y * 256 + x] = 0xFF000000u | y << 8 | x;
    below = render_test::make_texture(*device, 256, 256, ramp.data());
    reflection = below;
    // The pixel's depth: 0.9 less 10 units of 4096.
    const float z = 0.9f - 10.0f / 4096.0f;
    struct row {
        const char* what;
        float nx, ny, nz;
    };
    const row rows_[] = {
        {"flat: no shift", 0, 0, 1},
        {"leaning to +x: the image comes from the left", 0.6f, 0, 0.8f},
        {"leaning to -x: from the right", -0.6f, 0, 0.8f},
        {"leaning to +y: from above", 0, 0.6f, 0.8f},
        {"leaning both ways", 0.28f, -0.48f, 0.83f},
    };
    for (const auto& [px, py] : {std::pair{8, 8}, std::pair{3, 12}})
        for (const row& c : rows_) {
            Normal(c.nx, c.ny, c.nz);
            const float l = std::sqrt(c.nx * c.nx + c.ny * c.ny + c.nz * c.nz);
            const float u = (px + 0.5f) / side - c.nx / l * z * 0.1f;
            const float v = (py + 0.5f) / side - c.ny / l * z * 0.1f;
            // Linear filtering over a ramp of one step a texel.
            const std::array<int, 4> got = Draw(px, py);
            EXPECT_NEAR(got[0], std::clamp(u * 256.0f - 0.5f, 0.0f, 255.0f), 1.5f) << c.what << " at " << px;
            EXPECT_NEAR(got[1], std::clamp(v * 256.0f - 0.5f, 0.0f, 255.0f), 1.5f) << c.what << " at " << px;
        }

    // The normal map repeats every 256 units: an 8 x 8 map whose column 2
    // leans to +x puts a texel centre under every pixel of chunk 0's first
    // half, and again under its second. Columns 2 and 10 shift, 3 does not.
    std::vector<texel> map(64, texel{0, 0, 0, 0});
    for (int j = 0; j < 8; ++j)
        map[static_cast<size_t>(j * 8 + 2)] = {0.6f, 0.0f, -0.2f, 0.0f};
    normals = half_target::make(*device, 8, 8, map);
    for (const auto& [px, leaning] : {std::pair{2, true}, std::pair{10, true}, std::pair{3, false}}) {
        const float u = (px + 0.5f) / side - (leaning ? 0.6f * z * 0.1f : 0.0f);
        EXPECT_NEAR(Draw(px, 5)[0], u * 256.0f - 0.5f, 1.5f) << "column " << px;
    }
}

TEST_F(WaterSurfaceTest, DrawsTheWaterChunksInTheirOrderAndOnlyThose)
{
    visible.terrainVertices = terrain_fixture::flat_map(3, 0);
    visible.waterCells = {0, 2, 7};
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    Draw();
    platform::test::record_calls(false);
    std::vector<uint32_t> counts;
    for (const platform::test::recorded_call& call : platform::test::recorded_call_list())
        if (call.kind == platform::test::call_kind::draw)
            counts.push_back(call.vertices);
    // Chunk 7 lies beyond the map's three.
    EXPECT_EQ(counts, (std::vector<uint32_t>{1536, 1536}));
    const std::vector<unsigned char> frame = platform::test::last_constants("cb_per_frame");
    ASSERT_EQ(frame.size(), sizeof(terrain_per_frame));
    terrain_per_frame c;
    std::memcpy(&c, frame.data(), sizeof c);
    EXPECT_EQ(std::memcmp(c.render_matrix, rows, sizeof rows), 0);
    EXPECT_EQ(c.camera_focal[2], eye[2]);

    // No water cells: nothing drawn.
    visible.waterCells.clear();
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    EXPECT_EQ(Draw(), (std::array<int, 4>{255, 0, 255, 255}));
    platform::test::record_calls(false);
    for (const platform::test::recorded_call& call : platform::test::recorded_call_list())
        EXPECT_NE(call.kind, platform::test::call_kind::draw);
}

} // namespace
