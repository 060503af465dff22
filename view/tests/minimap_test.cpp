// The minimap on the real layer (llvmpipe) over a 4096-unit map whose view
// bounds (1000..2000 on both axes) give the area 0..3000, 11.7 units to a
// texel of the 256 x 256 target: the area, dot and footprint arithmetic,
// dots of at least 3 texels in their player's colour, flares on the area's
// edges, the footprint's quad, and the target registered as the texture
// "MiniMapUnitTexture".
#include "view/minimap.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/d3d11_test.h"
#include "render/dxdevice.h"
#include "render/raster.h"
#include "render/tests/render_fixtures.h"
#include "render/texture.h"
#include "scene/map_scene.h"
#include "scene/tests/scene_fixture.h"
#include "scene/visibility.h"

namespace {

// Two unit templates told apart by address: a tiny dot and a dot of radius 150.
auto* const tiny_unit = reinterpret_cast<GMapObjectBaseTemplate*>(0x10);
auto* const large_unit = reinterpret_cast<GMapObjectBaseTemplate*>(0x20);

GFXTemplateTraits Traits(const GMapObjectBaseTemplate* t)
{
    GFXTemplateTraits traits;
    traits.bareInteractive = t != nullptr;
    traits.minimapDotSize = t == large_unit ? 150.0f : 0.01f; // radius: (1 + 1) x size x 0.5
    return traits;
}

GFXSceneShape Shape()
{
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 8;
    shape.template_traits = Traits;
    return shape;
}

using rgba = std::array<int, 4>;
const rgba empty = {0, 0, 0, 0};

class MinimapDraw : public render_test::DeviceSuite {
protected:
    void SetUp() override
    {
        minimap.SetUp(*device);
        ASSERT_TRUE(minimap.effect);
        scene.view.targetMin[0] = scene.view.targetMin[1] = 1000.0f;
        scene.view.targetMax[0] = scene.view.targetMax[1] = 2000.0f;
        scene.view.target[0] = scene.view.target[1] = 1500.0f;
        scene.view.angle = 0.0f;
        scene.show_on_minimap[1] = true;
        const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
        std::copy(red, red + 4, scene.player_minimap_colors[1]);
        std::copy(blue, blue + 4, scene.player_minimap_colors[2]);
        scene.ResetCellBounds();
        white.SetView(render_test::make_texture(*device, 1, 1, &white_texel));
    }
    void TearDown() override
    {
        minimap.frustum_texture = nullptr; // the test's own, not the manager's
        minimap.Release();
        platform::test::record_calls(false);
        platform::test::clear_recorded_calls();
    }

    void Unit(float x, float y, int32_t player, GMapObjectBaseTemplate* t)
    {
        twins.push_back(std::make_unique<GFXModeledObject>(static_cast<uint32_t>(twins.size() + 1), t, 0));
        GFXModeledObject& m = *twins.back();
        scene_test::Stand(m.world, x, y, 0);
        m.player = player;
        m.PlaceInSector(&scene, x, y);
    }
    rgba Pixel(int x, int y) { return render_test::read_pixel(*device, *minimap.target, x, y); }

    GFXMinimap minimap;
    GFXMapScene scene{Shape()};
    std::vector<std::unique_ptr<GFXModeledObject>> twins;
    const uint32_t white_texel = 0xFFFFFFFFu;
    GTexture white; // a texture with no file, as the minimap's own entry
};

TEST(MinimapArithmetic, TheAreaWidensTheViewBoundsWithinTheMap)
{
    struct row {
        float lo[2], hi[2];
        float area[4];
    } const rows[] = {
        {{1000, 1000}, {2000, 2000}, {0, 0, 3000, 3000}},
        {{1500, 200}, {2000, 3800}, {500, 0, 3000, 4096}},
        {{3500, 3500}, {3900, 3900}, {2500, 2500, 4096, 4096}},
    };
    GFXMapScene scene{Shape()};
    for (const row& r : rows) {
        std::copy(r.lo, r.lo + 2, scene.view.targetMin);
        std::copy(r.hi, r.hi + 2, scene.view.targetMax);
        float area[4];
        MinimapArea(scene, area);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(area[i], r.area[i]) << r.lo[0] << " " << i;
    }

    // A dot never shrinks below 3 texels of the target.
    const float area[4] = {0, 0, 3000, 1500};
    const float colour[3] = {0.25f, 0.5f, 1.0f};
    const GFXMinimapInstance tiny = MinimapDot(area, 1500, 750, 0.001f, colour);
    EXPECT_FLOAT_EQ(tiny.scale[0], 3.0f / 256.0f);
    EXPECT_FLOAT_EQ(tiny.scale[1], 3.0f / 256.0f);
    EXPECT_FLOAT_EQ(tiny.translation[0], 0.5f);
    EXPECT_FLOAT_EQ(tiny.translation[1], 0.5f);
    EXPECT_EQ(tiny.color[2], 1.0f);
    const GFXMinimapInstance large = MinimapDot(area, 0, 1500, 60.0f, colour);
    EXPECT_FLOAT_EQ(large.scale[0], 0.02f);
    EXPECT_FLOAT_EQ(large.scale[1], 0.04f);
    EXPECT_FLOAT_EQ(large.translation[1], 1.0f);
}

// The footprint reaches 2048 behind the target and 1024 ahead, 2048 to
// either side, in the order behind-left, behind-right, ahead-right, ahead-left.
TEST(MinimapArithmetic, TheFootprintCornersFollowTheViewAngle)
{
    GFXMapScene scene{Shape()};
    scene.view.target[0] = scene.view.target[1] = 1500.0f;
    const float area[4] = {0, 0, 3000, 3000};
    struct row {
        float angle;
        float corners[4][2]; // world units
    } const rows[] = {
        {0, {{-548, 3548}, {-548, -548}, {2524, -548}, {2524, 3548}}},
        {90, {{-548, -548}, {3548, -548}, {3548, 2524}, {-548, 2524}}},
        {180, {{3548, -548}, {3548, 3548}, {476, 3548}, {476, -548}}},
    };
    for (const row& r : rows) {
        scene.view.angle = r.angle;
        float corners[4][2];
        MinimapFootprint(scene, area, corners);
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 2; ++k)
                EXPECT_NEAR(corners[i][k], r.corners[i][k] / 3000.0f, 1e-4f) << r.angle << " corner " << i;
    }
}

TEST_F(MinimapDraw, DotsShowTheShownPlayersInTheirColoursAtLeastThreeTexelsWide)
{
    Unit(1500, 1500, 1, tiny_unit);   // texel 128: 125..131
    Unit(750, 750, 1, large_unit);    // texel 64, 12.8 texels to each side
    Unit(2250, 750, 2, large_unit);   // player 2 is not shown
    Unit(2250, 2250, 1, nullptr);     // not a building or creature
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    DrawMinimap(*device, minimap, scene);
    platform::test::record_calls(false);

    const rgba red = {255, 0, 0, 255};
    EXPECT_EQ(Pixel(128, 128), red);
    EXPECT_EQ(Pixel(126, 130), red) << "the tiny dot covers 3 texels to each side";
    EXPECT_EQ(Pixel(123, 128), empty);
    EXPECT_EQ(Pixel(128, 133), empty);
    EXPECT_EQ(Pixel(64 + 11, 64 - 11), red);
    EXPECT_EQ(Pixel(64 + 15, 64), empty);
    EXPECT_EQ(Pixel(192, 64), empty) << "a player not shown";
    EXPECT_EQ(Pixel(192, 192), empty) << "not a unit";

    std::vector<uint32_t> instances;
    for (const platform::test::recorded_call& c : platform::test::recorded_call_list())
        if (c.kind == platform::test::call_kind::draw) {
            EXPECT_EQ(c.target, minimap.target->resource.get());
            instances.push_back(c.instances);
        }
    EXPECT_EQ(instances, std::vector<uint32_t>{2}) << "one batch of dots; no flares, no footprint texture";

    // The next redraw starts from a cleared target.
    twins.clear();
    DrawMinimap(*device, minimap, scene);
    EXPECT_EQ(Pixel(128, 128), empty);
}

// A flare on the area's minimum edge is drawn, one on its maximum edge not;
// a flare is size x 20 units to each side (60 units: 5 texels).
TEST_F(MinimapDraw, FlaresInsideTheAreaAreDrawnWithTheirTexture)
{
    GFXMinimapFlare on_minimum, on_maximum, inside;
    on_minimum.X = 0;
    on_minimum.Y = 1500;
    on_maximum.X = 3000;
    on_maximum.Y = 750;
    inside.X = 1500;
    inside.Y = 2250;
    for (GFXMinimapFlare* f : {&on_minimum, &on_maximum, &inside}) {
        const float values[4] = {0, 1, 0, 3};
        std::copy(values, values + 4, f->Values);
        f->Texture = &white;
    }
    scene.minimap_flares[&white] = {on_minimum, on_maximum, inside};
    DrawMinimap(*device, minimap, scene);
    const rgba green = {0, 255, 0, 255};
    EXPECT_EQ(Pixel(0, 128), green);
    EXPECT_EQ(Pixel(3, 130), green);
    EXPECT_EQ(Pixel(255, 64), empty);
    EXPECT_EQ(Pixel(250, 64), empty);
    EXPECT_EQ(Pixel(128, 192), green);
    EXPECT_EQ(Pixel(128 + 7, 192), empty);
}

// With the frustum texture the footprint covers its quad in the texture's
// colour, over the dots drawn before it; angle 0 puts its corners at x
// -46.8 and 215.4 texels, beyond the target above and below.
TEST_F(MinimapDraw, TheFootprintCoversItsQuadInTheFrustumTexture)
{
    minimap.frustum_texture = &white;
    Unit(1500, 1500, 1, large_unit);
    DrawMinimap(*device, minimap, scene);
    const rgba opaque_white = {255, 255, 255, 255};
    EXPECT_EQ(Pixel(128, 128), opaque_white) << "drawn over the dot";
    EXPECT_EQ(Pixel(0, 0), opaque_white);
    EXPECT_EQ(Pixel(210, 250), opaque_white);
    EXPECT_EQ(Pixel(220, 128), empty);
    EXPECT_EQ(Pixel(255, 0), empty);
}

TEST_F(MinimapDraw, TheTargetIsTheTextureMiniMapUnitTexture)
{
    GTexture* entry = raster.TextureManager.FindOrCreateUnchecked("MiniMapUnitTexture");
    ASSERT_EQ(entry, minimap.unit_texture);
    EXPECT_EQ(entry->uses, 1u);
    EXPECT_EQ(entry->GetTexture(), minimap.target) << "before the first redraw too";
    EXPECT_EQ(entry->GetWidth(), 256);
    EXPECT_EQ(entry->GetHeight(), 256);
    raster.TextureManager.UpdateLoaded();
    EXPECT_EQ(entry->GetTexture(), minimap.target) << "a texture with no file is not loaded from one";

    minimap.Release();
    EXPECT_EQ(entry->uses, 0u);
    EXPECT_EQ(entry->GetTexture(), nullptr);
    EXPECT_EQ(entry->GetWidth(), 0);
    raster.TextureManager.UpdateLoaded();
    minimap.SetUp(*device);
    EXPECT_EQ(raster.TextureManager.FindOrCreateUnchecked("MiniMapUnitTexture"), entry);
    EXPECT_EQ(entry->uses, 1u);
    EXPECT_EQ(entry->GetTexture(), minimap.target);
}

} // namespace
