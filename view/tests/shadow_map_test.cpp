// The shadow map's size rule and its targets on the real layer.
#include "view/shadow_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/records/local_saved_data.h"
#include "render/dxdevice.h"
#include "render/tests/render_fixtures.h"

namespace {

class ShadowMapTest : public render_test::DeviceSuite {
protected:
    static void saved(std::optional<float> value)
    {
        // A string entry reads as missing to get_float.
        value ? main_local_saved_data().set_float("ShadowMapSize", *value)
              : main_local_saved_data().set_string("ShadowMapSize", "");
    }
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
    const ID3D11Resource* texture = below->resource.get();
    EXPECT_EQ(map.SpareTarget(*device, 0, 40, 24)->resource.get(), texture) << "kept while the size holds";
    EXPECT_EQ(map.SpareTarget(*device, 0, 48, 24), below);
    EXPECT_EQ(below->width, 48) << "made again at the back buffer's new size";
    EXPECT_FALSE(map.SpareTarget(*device, 2, 48, 24));

    map.Release();
    EXPECT_FALSE(map.set_up);
    EXPECT_FALSE(map.target || map.depth || map.spare_targets[0] || map.spare_targets[1]);
}

} // namespace
