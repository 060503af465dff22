// The shadow map's size rule and its targets on the real layer.
#include "view/shadow_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/records/local_saved_data.h"
#include "render/dxdevice.h"
#include "render/tests/render_fixtures.h"
#include "scene/camera.h"
#include "scene/shadow_light.h"

namespace {

// Checks shadow map sizing, target lifetime and light fitting. The device tests put a size into
// the shared saved data, let GFXShadowMap read it, then look at the returned size, the value left
// in the store and the targets made from it. The light test needs no device: it fits a light to a
// camera, samples points in the view frustum and maps them through the light's rows. Since the
// saved data outlives a single case, each case writes its entry before reading.
class ShadowMapTest : public render_test::DeviceSuite {
protected:
    // Overwrites whatever an earlier case or a write-back left, so the order of the cases does not
    // matter.
    static void saved(std::optional<float> value)
    {
        // A string entry reads as missing to get_float.
        value ? main_local_saved_data().set_float("ShadowMapSize", *value)
              : main_local_saved_data().set_string("ShadowMapSize", "");
    }
    // Turns a failed read into nullopt, so a missing entry stays distinct from a stored 0.
    static std::optional<float> stored()
    {
        float f = 0.0f;
        if (!main_local_saved_data().get_float("ShadowMapSize", f))
            return std::nullopt;
        return f;
    }
};

TEST_F(ShadowMapTest, TheSizeIsTheTruncatedSettingOr4096WrittenBack)
{
    // The default is chosen after truncation: 0.5 becomes 0 and so gives 4096, while -5 is kept in
    // the store and only its result is raised to 1. The cap affects the result alone: a missing
    // entry with a largest size of 2048 returns 2048 but stores 4096.
    const struct {
        std::optional<float> saved;
        int32_t largest;
        int32_t size;
        std::optional<float> stored_after;
    } cases[] = {
        {std::nullopt, 16384, 4096, 4096.0f},
        {0.0f, 16384, 4096, 4096.0f},
        {0.5f, 16384, 4096, 4096.0f},
        {2048.7f, 16384, 2048, 2048.7f},
        {100000.0f, 16384, 16384, 100000.0f}, // capped, the user's value kept
        {3e12f, 8192, 8192, 3e12f},
        {std::nullopt, 2048, 2048, 4096.0f},
        {-5.0f, 16384, 1, -5.0f},
        {std::nanf(""), 16384, 4096, 4096.0f},
    };
    for (const auto& c : cases) {
        const std::string what = c.saved ? std::to_string(*c.saved) : "missing";
        saved(c.saved);
        EXPECT_EQ(GFXShadowMap::ReadSize(c.largest), c.size) << what;
        // Must follow ReadSize, which is what writes the default back.
        EXPECT_EQ(stored(), c.stored_after) << what;
    }
    EXPECT_EQ(GFXShadowMap::LargestTextureSize(*device), 16384) << "feature level 11";
}

TEST_F(ShadowMapTest, SetUpMakesTheTargetsAndReleaseDropsAllFour)
{
    saved(64.0f);
    GFXShadowMap map;
    map.SetUp(*device);
    EXPECT_TRUE(map.set_up);
    EXPECT_EQ(map.size, 64);
    ASSERT_TRUE(map.target && map.depth);
    EXPECT_EQ(map.target->format, DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(map.target->width, 64);
    EXPECT_EQ(map.target->height, 64);
    EXPECT_EQ(map.target->sample_count, 1u);
    EXPECT_EQ(map.depth->width, 64);
    EXPECT_EQ(map.depth->sample_count, 1u);

    const auto below = map.SpareTarget(*device, GFXShadowMap::spare_below_water, 40, 24);
    const auto reflection = map.SpareTarget(*device, GFXShadowMap::spare_reflection, 40, 24);
    ASSERT_TRUE(below && reflection);
    EXPECT_NE(below, reflection);
    EXPECT_EQ(below->format, DXGI_FORMAT_R16G16B16A16_FLOAT);
    EXPECT_EQ(reflection->height, 24);
    // The raw pointer is kept only to compare identity, showing that a second request of equal
    // size makes no new texture.
    const ID3D11Resource* texture = below->resource.get();
    EXPECT_EQ(map.SpareTarget(*device, 0, 40, 24)->resource.get(), texture) << "kept while the size holds";
    // A new size remakes the texture inside the same target object, so the pointer obtained
    // earlier sees width 48.
    EXPECT_EQ(map.SpareTarget(*device, 0, 48, 24), below);
    EXPECT_EQ(below->width, 48) << "made again at the back buffer's new size";
    // Only slots 0 and 1 exist; an index past them yields null.
    EXPECT_FALSE(map.SpareTarget(*device, 2, 48, 24));

    map.Release();
    EXPECT_FALSE(map.set_up);
    EXPECT_FALSE(map.target || map.depth || map.spare_targets[0] || map.spare_targets[1]);
}

// Applies an affine row, with the translation in row[3]; no divide by w is needed.
double Apply(const float row[4], const double p[3])
{
    return row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3];
}

// The fitted light box holds every point that can receive a shadow: inside the
// camera's frustum, between its near plane and the shadow distance, between
// the low and the high height; the clip rows are the texture rows in [-1, 1].
TEST(ShadowLightFit, TheBoxHoldsEveryReceiverTheCameraSees)
{
    GFXCamera camera;
    camera.eye[2] = 500;
    const float forward[3] = {0.8f, 0.0f, -0.6f};
    std::copy(forward, forward + 3, camera.forward);
    camera.farPlane = 1500;
    camera.Update(1000, 1000);
    const float low = 0, high = 100;
    float width_unlimited = 0;
    for (float max_distance : {0.0f, 600.0f}) {
        GFXShadowLight light;
        light.SetFromMap(0.5f, max_distance, 30, 50);
        light.Fit(camera, low, high);
        // A max distance of 0 means no limit, so the far plane at 1500 bounds the samples.
        const double s = max_distance > 0 ? max_distance : camera.farPlane;
        int receivers = 0;
        for (int a = 0; a <= 8; ++a)
            for (int b = 0; b <= 8; ++b)
                for (int k = 0; k <= 16; ++k) {
                    // A ray inside the frustum, then a point on it at a view depth.
                    const double u = a / 8.0, v = b / 8.0;
                    // Bilinear weights over the four corner rays, which run around the rectangle:
                    // u = v = 1 selects corner 2, and u = 0, v = 1 selects corner 3.
                    const double w[4] = {(1 - u) * (1 - v), u * (1 - v), u * v, (1 - u) * v};
                    double ray[3] = {0, 0, 0};
                    for (int c = 0; c < 4; ++c)
                        for (int i = 0; i < 3; ++i)
                            ray[i] += w[c] * camera.cornerRays[c][i];
                    // Dividing by the ray's forward component puts the point at the wanted view
                    // depth whatever the ray's length.
                    const double along = ray[0] * forward[0] + ray[1] * forward[1] + ray[2] * forward[2];
                    const double depth = camera.nearPlane + (s - camera.nearPlane) * k / 16.0;
                    double p[3];
                    for (int i = 0; i < 3; ++i)
                        p[i] = camera.eye[i] + ray[i] * depth / along;
                    // Points outside the height band receive no shadow, so the box need not hold
                    // them.
                    if (p[2] < low || p[2] > high)
                        continue;
                    ++receivers;
                    const double t[3] = {Apply(light.textureRows[0], p), Apply(light.textureRows[1], p),
                                         Apply(light.textureRows[2], p)};
                    for (int i = 0; i < 3; ++i) {
                        EXPECT_GE(t[i], -1e-4) << max_distance << " axis " << i;
                        EXPECT_LE(t[i], 1 + 1e-4) << max_distance << " axis " << i;
                    }
                    EXPECT_NEAR(Apply(light.clipRows[0], p), 2 * t[0] - 1, 1e-4);
                    // Texture v runs down while clip y runs up: v = 0.25 maps to y = 0.5.
                    EXPECT_NEAR(Apply(light.clipRows[1], p), 1 - 2 * t[1], 1e-4);
                    EXPECT_NEAR(Apply(light.clipRows[2], p), t[2], 1e-6);
                    // The depth range is widened by 32 on both sides.
                    EXPECT_GE(t[2], 32 * light.inverseRanges[2] - 1e-4);
                    // The margin is a fraction of the whole range: with a range of 640, receivers
                    // lie between 0.05 and 0.95.
                    EXPECT_LE(t[2], 1 - 32 * light.inverseRanges[2] + 1e-4);
                }
        // Guards against passing with nearly every sample skipped by the height test.
        EXPECT_GT(receivers, 50) << max_distance;
        // The unlimited pass must come first, as its box width is the reference for the 600 pass.
        if (max_distance == 0)
            width_unlimited = 1 / light.inverseRanges[0];
        else
            EXPECT_LT(1 / light.inverseRanges[0], width_unlimited) << "a shorter distance, a smaller box";
    }
}

} // namespace
