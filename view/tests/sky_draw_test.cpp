// The sky pass on the real layer against CPU references at chosen pixels:
// the sun's glow by its direction and fall-off, the colour texture by the
// time of day and the direction's height, the dome drawn at every pixel
// beyond the far plane, the cloud plane's fade toward its rim and its scroll.
#include "view/sky_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/dxdevice.h"
#include "render/tests/render_fixtures.h"
#include "render/texture.h"
#include "scene/map_state.h"
#include "testsupport/temp_dir.h"
#include "tools/sky_assets.h"

namespace {

constexpr int side = 64; // target pixels

using vec3 = std::array<float, 3>;

vec3 normalized(vec3 v)
{
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}
float dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A camera at the eye looking along forward with a 90 degree field of view
// and its near plane at 0: the depth row is the view depth itself, so a
// pixel shows the dome's point in the pixel's direction from the eye.
struct look {
    vec3 eye, forward, right, up;

    // The view-projection rows; far/near set the depth row when given.
    void rows(float m[4][4], float near = 0.0f, float far = 0.0f) const
    {
        const vec3* axes[3] = {&right, &up, &forward};
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k)
                m[r][k] = (*axes[r])[k];
            m[r][3] = -dot(*axes[r], eye);
        }
        std::copy(m[2], m[2] + 4, m[3]);
        if (far > near && near > 0.0f) {
            const float k = far / (far - near);
            for (int c = 0; c < 4; ++c)
                m[2][c] *= k;
            m[2][3] -= k * near;
        }
    }
    // The direction through the centre of pixel (x, y).
    vec3 ray(int x, int y) const
    {
        const float nx = (x + 0.5f) * 2.0f / side - 1.0f, ny = 1.0f - (y + 0.5f) * 2.0f / side;
        vec3 d;
        for (int k = 0; k < 3; ++k)
            d[k] = forward[k] + nx * right[k] + ny * up[k];
        return normalized(d);
    }
};

// Looking along +x from (100, 200, 0), z up.
const look level_look{{100, 200, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}};

class SkyDrawTest : public render_test::DeviceSuite {
protected:
    void SetUp() override
    {
        for (const auto& [name, bytes] : assets::sky_files())
            folder.write(name, bytes);
        {
            testsupport::scoped_cwd cwd(folder.path());
            SetUp_SkyEffects(*device);
        }
        ASSERT_TRUE(sky_shared_resources.effect);
        ASSERT_NE(sky_shared_resources.color_dome, nullptr);
        ASSERT_NE(sky_shared_resources.cloud_plane, nullptr);
        device->recreate_render_target(target, DXGI_FORMAT_R8G8B8A8_UNORM, 1, side, side);
        device->recreate_depth_stencil(depth, 1, side, side);
        // No clouds unless a test gives them; no glow unless it gives a sun.
        sky.SkyCloudOpacity = 0.0f;
        sky.SkySunDrawColor[3] = 0.0f;
        gfx_cloud_offset[0] = gfx_cloud_offset[1] = 0.0f;
    }
    void TearDown() override
    {
        Release_SkyResources();
        EXPECT_EQ(sky_shared_resources.color_dome, nullptr);
    }

    void Draw(const look& camera, bool reflection = false, float clear_depth = 1.0f, float near = 0.0f,
              float far = 0.0f)
    {
        const float none[4] = {0, 0, 0, 0};
        device->set_render_target(target, depth, dxviewport{});
        device->clear_render_target(*target, none);
        device->clear_depth_stencil(*depth, clear_depth, 0);
        float m[4][4];
        camera.rows(m, near, far);
        DrawSky(*device, sky, m, camera.eye.data(), sun.data(), reflection);
    }
    // Draws with rows given whole.
    void DrawRows(const float m[4][4], const float eye[3])
    {
        const float none[4] = {0, 0, 0, 0};
        device->set_render_target(target, depth, dxviewport{});
        device->clear_render_target(*target, none);
        device->clear_depth_stencil(*depth, 1.0f, 0);
        DrawSky(*device, sky, m, eye, sun.data(), false);
    }
    std::array<int, 4> Pixel(int x, int y) { return render_test::read_pixel(*device, *target, x, y); }
    // A texture of RGBA texels (0xAABBGGRR), width x height.
    GTexture* Texture(int width, int height, std::vector<uint32_t> texels)
    {
        textures.push_back(std::make_unique<GTexture>());
        textures.back()->texture = render_test::make_texture(*device, width, height, texels.data());
        return textures.back().get();
    }

    testsupport::temp_dir folder;
    std::shared_ptr<dxrender_target> target;
    std::shared_ptr<dxdepth_stencil> depth;
    GFXSkyState sky;
    vec3 sun{0, 0, 1};
    std::vector<std::unique_ptr<GTexture>> textures;
};

void ExpectRGB(const std::array<int, 4>& got, const std::array<float, 3>& want, const std::string& what,
               float tolerance = 2.5f)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k] * 255.0f, tolerance) << what << " channel " << k;
}

TEST_F(SkyDrawTest, TheSunGlowsAroundItsDirectionAsCosineToThe3000th)
{
    // Black dome (no colour texture), so the pixel is the glow alone.
    const float draw[4] = {1.0f, 0.5f, 0.25f, 0.8f}; // colour times alpha: (0.8, 0.4, 0.2)
    std::copy(draw, draw + 4, sky.SkySunDrawColor);
    sun = level_look.ray(40, 20);
    Draw(level_look);
    const int pixels[][2] = {{40, 20}, {41, 20}, {40, 21}, {39, 19}, {42, 20}, {40, 23}, {10, 50}};
    for (const auto& p : pixels) {
        const float glow = std::pow(std::max(0.0f, dot(level_look.ray(p[0], p[1]), sun)), 3000.0f);
        ExpectRGB(Pixel(p[0], p[1]), {0.8f * glow, 0.4f * glow, 0.2f * glow},
                  "pixel " + std::to_string(p[0]) + "," + std::to_string(p[1]));
    }
    EXPECT_GT(Pixel(41, 20)[0], 20) << "the glow reaches the next pixel";
    EXPECT_LT(Pixel(41, 20)[0], Pixel(40, 20)[0] - 20);

    const struct {
        const char* what;
        float alpha;
        bool reflection;
        vec3 sun;
    } dark[] = {
        {"a sun draw colour of alpha 0 draws no glow", 0.0f, false, level_look.ray(40, 20)},
        {"the reflection never shows the sun", 0.8f, true, level_look.ray(40, 20)},
        {"a sun behind the eye lights nothing", 0.8f, false, {-1, 0, 0}},
    };
    for (const auto& c : dark) {
        sky.SkySunDrawColor[3] = c.alpha;
        sun = c.sun;
        Draw(level_look, c.reflection);
        int brightest = 0;
        for (int y = 0; y < side; y += 3)
            for (int x = 0; x < side; x += 3)
                brightest = std::max(brightest, Pixel(x, y)[0]);
        brightest = std::max(brightest, Pixel(40, 20)[0]);
        EXPECT_EQ(brightest, 0) << c.what;
    }
}

TEST_F(SkyDrawTest, TheColourTextureRunsTheDayAcrossAndTheHeightDown)
{
    // Four hours of the day across one row: red, green, blue, grey.
    sky.ColorTexture = Texture(4, 1, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF808080});
    const std::array<float, 3> red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1}, grey{128 / 255.f, 128 / 255.f, 128 / 255.f};
    const struct {
        float hour;
        std::array<float, 3> want;
        const char* what;
    } hours[] = {
        {9, red, "9 h is the first texel's centre"},
        {15, green, "15 h the second"},
        {21, blue, "21 h the third"},
        {27, grey, "27 h the fourth"},
        {33, red, "33 h wraps to 9 h"},
        {-15, red, "-15 h wraps to 9 h"},
        {6, {(1 + 128 / 255.f) / 2, 64 / 255.f, 64 / 255.f}, "6 h lies between the last texel and the first"},
    };
    for (const auto& h : hours) {
        sky.SkyTimeofDay = h.hour;
        Draw(level_look);
        ExpectRGB(Pixel(32, 32), h.want, h.what, 3.0f);
        ExpectRGB(Pixel(5, 60), h.want, std::string(h.what) + ", below the horizon", 3.0f);
    }

    // The horizon's row (first) and the zenith's (last), clamped beyond.
    sky.ColorTexture = Texture(1, 2, {0xFF0000FF, 0xFFFF0000});
    sky.SkyTimeofDay = 12;
    const struct {
        vec3 forward, up;
        bool reflection;
        std::array<float, 3> want;
        const char* what;
    } heights[] = {
        {{0, 0, 1}, {1, 0, 0}, false, blue, "looking up shows the zenith's row"},
        {{0, 0, -1}, {1, 0, 0}, false, red, "looking down repeats the horizon's row"},
        {{0, 0, -1}, {1, 0, 0}, true, blue, "the reflection shows the zenith below"},
        {{0, 0, 1}, {1, 0, 0}, true, red, "and the horizon's row above"},
    };
    for (const auto& h : heights) {
        look camera = level_look;
        camera.forward = h.forward;
        camera.up = h.up;
        camera.right = {0, 1, 0};
        if (h.forward[2] < 0)
            camera.right = {0, -1, 0};
        Draw(camera, h.reflection);
        ExpectRGB(Pixel(32, 32), h.want, h.what);
    }
}

TEST_F(SkyDrawTest, TheDomeFillsTheViewBeyondTheFarPlaneAtDepthOne)
{
    // The dome's radius (5000) lies far beyond a far plane of 1000; with the
    // depth row as w it still covers every pixel, and it draws whatever the
    // depth buffer holds (depth 1 would fail a less test against a clear of 1).
    sky.ColorTexture = Texture(1, 1, {0xFF406080});
    for (float clear_depth : {1.0f, 0.0f}) {
        look camera = level_look;
        camera.forward = normalized({1, 0, -0.4f});
        camera.up = normalized({0.4f, 0, 1});
        Draw(camera, false, clear_depth, 64.0f, 1000.0f);
        for (int y = 0; y < side; y += 7)
            for (int x = 0; x < side; x += 7)
            {
                const std::string what = "pixel " + std::to_string(x) + "," + std::to_string(y) + " over depth " +
                                         std::to_string(clear_depth);
                ExpectRGB(Pixel(x, y), {0x80 / 255.f, 0x60 / 255.f, 0x40 / 255.f}, what);
                EXPECT_EQ(Pixel(x, y)[3], 0) << what << ": the sky is never fogged";
            }
    }
}

// The cloud plane's opacity at model point (x, y), interpolated over the
// plane's quads as the rasterizer does: max(0, 1 - r^2) at the vertices.
float PlaneOpacity(float x, float y)
{
    auto at = [](int i, int j) {
        const float vx = -1.0f + i / 8.0f, vy = -1.0f + j / 8.0f;
        return std::max(0.0f, 1.0f - vx * vx - vy * vy);
    };
    const int i = std::clamp(static_cast<int>(std::floor((x + 1.0f) * 8.0f)), 0, 15);
    const int j = std::clamp(static_cast<int>(std::floor((y + 1.0f) * 8.0f)), 0, 15);
    const float s = (x + 1.0f) * 8.0f - i, t = (y + 1.0f) * 8.0f - j;
    const float a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
    return s >= t ? a + s * (b - a) + t * (d - b) : a + t * (c - a) + s * (d - c);
}

TEST_F(SkyDrawTest, CloudsFadeTowardTheRimOfThePlaneAndScrollByTheOffset)
{
    // Rows that put the cloud plane's model x and y on the screen's x and y
    // (the plane is 200000 across, centred under the eye at height 750),
    // with depth and w 1; the dome shrinks to a speck in the middle.
    const float eye[3] = {1000, 3000, 900};
    const float s = 1.0f / 200000.0f;
    const float m[4][4] = {{s, 0, 0, -eye[0] * s}, {0, s, 0, -eye[1] * s}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    sky.CloudTexture = Texture(1, 1, {0xFFFFFFFF});
    sky.SkyCloudOpacity = 0.8f;
    DrawRows(m, eye);
    const int pixels[][2] = {{16, 16}, {48, 16}, {20, 40}, {32, 2}, {2, 32}, {61, 61}, {56, 10}};
    for (const auto& p : pixels) {
        const float x = (p[0] + 0.5f) * 2.0f / side - 1.0f, y = 1.0f - (p[1] + 0.5f) * 2.0f / side;
        const float want = 0.8f * PlaneOpacity(x, y);
        const std::string what = "pixel " + std::to_string(p[0]) + "," + std::to_string(p[1]);
        ExpectRGB(Pixel(p[0], p[1]), {want, want, want}, what);
        EXPECT_EQ(Pixel(p[0], p[1])[3], 0) << what << ": the clouds leave alpha (the fog amount) alone";
    }
    EXPECT_EQ(Pixel(63, 0)[0], 0) << "nothing beyond radius 1";

    // Half the texture opaque: the offset picks the half under the plane's
    // centre (a stretch this small keeps the whole plane within one texel).
    sky.CloudTexture = Texture(2, 1, {0xFFFFFFFF, 0x00000000});
    sky.SkyCloudStretch = 1e-6f;
    sky.SkyCloudOpacity = 1.0f;
    const struct {
        float u, direction, speed;
        int red;
        const char* what;
    } scrolls[] = {
        {0.25f, 0, 0, 255, "the opaque texel's centre"},
        {0.75f, 0, 0, 0, "the clear texel's centre"},
        {0.70f, 0, -4500, 255, "one draw moves the offset back to 0.25 first"},
        {0.70f, 180, 4500, 255, "direction 180 moves it back too"},
    };
    for (const auto& c : scrolls) {
        gfx_cloud_offset[0] = c.u;
        gfx_cloud_offset[1] = 0.5f;
        sky.SkyCloudDirection = c.direction;
        sky.SkyCloudSpeed = c.speed;
        DrawRows(m, eye);
        EXPECT_NEAR(Pixel(32, 32)[0], c.red, 3) << c.what;
    }
}

TEST(SkyCloudOffset, MovesOncePerDrawAlongTheDirectionAndWrapsIntoZeroToOne)
{
    const struct {
        float u, v, direction, speed;
        float want_u, want_v;
        const char* what;
    } cases[] = {
        {0.3f, 0.6f, 45, 0, 0.3f, 0.6f, "speed 0 stays"},
        {0.25f, 0.5f, 0, 10000, 0.25f, 0.5f, "a whole texture per draw wraps back to the same place"},
        {0.5f, 0.5f, 90, 500, 0.5f, 0.55f, "direction 90 moves only v"},
        {0.95f, 0.5f, 0, 1000, 0.05f, 0.5f, "past 1 loses 1"},
        {0.25f, 0.02f, 270, 500, 0.25f, 0.97f, "below 0 gains 1"},
        {0.25f, 0.5f, 0, -5000, 0.75f, 0.5f, "a negative speed moves backwards"},
        {0.5f, 0.5f, 0, 5000, 0.0f, 0.5f, "exactly 1 becomes 0"},
    };
    for (const auto& c : cases) {
        float offset[2] = {c.u, c.v};
        AdvanceCloudOffset(offset, c.direction, c.speed);
        EXPECT_NEAR(offset[0], c.want_u, 1e-5f) << c.what;
        EXPECT_NEAR(offset[1], c.want_v, 1e-5f) << c.what;
        EXPECT_TRUE(offset[0] >= 0.0f && offset[0] < 1.0f && offset[1] >= 0.0f && offset[1] < 1.0f) << c.what;
    }
}

TEST(SkyConstants, MirrorTheDomeAndThePlaneInTheReflectionAndScaleTheDay)
{
    // Identity camera rows: the combined rows are the world transforms.
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float eye[3] = {10, 20, 30}, sun[3] = {0, 0.6f, 0.8f}, offset[2] = {0.1f, 0.2f};
    GFXSkyState sky;
    sky.SkyTimeofDay = 18;
    sky.SkyCloudStretch = 2;
    for (bool reflection : {false, true}) {
        const sky_per_frame c = SkyConstants(sky, identity, eye, sun, reflection, offset);
        const float z = reflection ? -1.0f : 1.0f;
        EXPECT_EQ(c.color_render_matrix[0][3], 10.0f);
        EXPECT_EQ(c.color_render_matrix[1][3], 20.0f);
        EXPECT_EQ(c.color_render_matrix[2][2], z * 5000.0f) << "the dome sits on the eye's ground point";
        EXPECT_EQ(c.color_render_matrix[2][3], 0.0f);
        EXPECT_EQ(c.cloud_render_matrix[0][0], 200000.0f);
        EXPECT_EQ(c.cloud_render_matrix[2][2], z * 200000.0f);
        EXPECT_EQ(c.cloud_render_matrix[2][3], 750.0f);
        EXPECT_EQ(c.sun_color[0], reflection ? 0.0f : 24.0f);
        EXPECT_EQ(c.sun_color[3], 3000.0f);
        EXPECT_EQ(c.time_of_day, 0.5f);
        EXPECT_EQ(c.cloud_texcoord_matrix[2], 0.5f);
        EXPECT_EQ(c.cloud_texcoord_matrix[1], 0.2f);
    }
}

} // namespace
