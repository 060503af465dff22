// The fog-of-war texture drawn on the real layer (llvmpipe) over a 1024 x
// 1024-unit map (64 x 64 texels of 16 units): all fogged with nothing
// revealing, the edge ramp of one revealer against its formula, overlaps
// keeping the smaller value in either order, cells the camera does not see
// left fogged, and the 512-circle batches of the shared instance buffer.
#include "view/fog_of_war_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/d3d11_test.h"
#include "render/dxdevice.h"
#include "render/tests/render_fixtures.h"
#include "scenario/fog_of_war.h"
#include "scene/map_scene.h"
#include "scene/tests/scene_fixture.h"
#include "scene/visibility.h"

namespace {

constexpr int texels = 64; // 1024 units of 16

GFXSceneShape Shape()
{
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 2;
    return shape;
}

struct circle {
    float x, y, radius;
};

// What a texel's centre should hold: the smallest ramp value of the circles
// whose square covers it, 1 where none does.
float Reference(const std::vector<circle>& circles, int i, int j)
{
    const float px = 16.0f * static_cast<float>(i) + 8.0f, py = 16.0f * static_cast<float>(j) + 8.0f;
    float value = 1.0f;
    for (const circle& c : circles) {
        const float dx = px - c.x, dy = py - c.y;
        if (std::fabs(dx) >= c.radius || std::fabs(dy) >= c.radius)
            continue;
        const float d = std::sqrt(dx * dx + dy * dy);
        value = std::min(value, std::clamp((d - (c.radius - 32.0f)) / 32.0f, 0.0f, 1.0f));
    }
    return value;
}

class FogTextureDraw : public render_test::DeviceSuite {
protected:
    void SetUp() override
    {
        record.SetUp(*device);
        ASSERT_TRUE(record.effect);
        scene.fog_of_war = fog;
        scene.ResetCellBounds();
    }
    void TearDown() override
    {
        record.Release();
        platform::test::record_calls(false);
        platform::test::clear_recorded_calls();
    }

    void Reveal(const std::vector<circle>& circles)
    {
        scene.timed_revealers.clear();
        for (const circle& c : circles)
            scene.timed_revealers.push_back({1, c.x, c.y, c.radius, 10});
    }
    // A unit with a view circle, its cell's bounds settled as a step's end settles them.
    void Unit(float x, float y, float radius)
    {
        twins.push_back(std::make_unique<GFXModeledObject>(static_cast<uint32_t>(twins.size() + 1), nullptr, 0));
        GFXModeledObject& m = *twins.back();
        scene_test::Stand(m.world, x, y, 0);
        m.viewRadius = radius;
        m.PlaceInSector(&scene, x, y);
        m.UpdateSectorBounds();
        scene.UpdateCellBounds();
    }
    // The texture's bytes, row by row.
    std::vector<int> Texels()
    {
        EXPECT_TRUE(fog->texture);
        const auto image = device->copy_render_target_to_image(*fog->texture);
        std::vector<int> out;
        for (int j = 0; j < texels; ++j)
            for (int i = 0; i < texels; ++i)
                out.push_back(image->data[j * image->row_pitch + i]);
        return out;
    }
    int At(const std::vector<int>& t, int i, int j) { return t[j * texels + i]; }
    void ExpectReference(const std::vector<circle>& circles, const char* what)
    {
        const std::vector<int> t = Texels();
        int wrong = 0;
        for (int j = 0; j < texels; ++j)
            for (int i = 0; i < texels; ++i)
                if (std::abs(At(t, i, j) - Reference(circles, i, j) * 255.0f) > 1.5f && wrong++ < 5)
                    ADD_FAILURE() << what << ": texel (" << i << ", " << j << ") holds " << At(t, i, j)
                                  << ", expected " << Reference(circles, i, j) * 255.0f;
        EXPECT_EQ(wrong, 0) << what;
    }

    GFXFogOfWarTexture record;
    std::shared_ptr<fog_of_war_t> fog = std::make_shared<fog_of_war_t>(texels, texels);
    GFXMapScene scene{Shape()};
    std::vector<std::unique_ptr<GFXModeledObject>> twins;
};

TEST_F(FogTextureDraw, NothingRevealingLeavesTheWholeTextureFogged)
{
    EXPECT_EQ(DrawFogTexture(*device, record, scene), 0u);
    const std::vector<int> t = Texels();
    EXPECT_EQ(std::count(t.begin(), t.end(), 255), texels * texels);

    // A redraw replaces everything a revealer left.
    Reveal({{504, 504, 320}});
    EXPECT_EQ(DrawFogTexture(*device, record, scene), 1u);
    EXPECT_EQ(At(Texels(), 31, 31), 0);
    Reveal({});
    DrawFogTexture(*device, record, scene);
    const std::vector<int> again = Texels();
    EXPECT_EQ(std::count(again.begin(), again.end(), 255), texels * texels);

    // A revealer of radius 0 reveals nothing and is not drawn.
    Reveal({{504, 504, 0}});
    EXPECT_EQ(DrawFogTexture(*device, record, scene), 0u);
}

// Radius 320 about the centre of texel (31, 31): texel 31 + k along x lies
// 16 k units out.
TEST_F(FogTextureDraw, OneRevealerRampsFromItsCoreToItsEdge)
{
    const std::vector<circle> one = {{504, 504, 320}};
    Reveal(one);
    DrawFogTexture(*device, record, scene);
    const std::vector<int> t = Texels();
    struct probe {
        int i, j;
        float units;
        int low, high;
    } const probes[] = {
        {31, 31, 0, 0, 0},       {31 + 18, 31, 288, 0, 0},     {31 + 19, 31, 304, 126, 129},
        {31 - 19, 31, 304, 126, 129}, {31, 31 + 19, 304, 126, 129}, {31 + 20, 31, 320, 255, 255},
        {31 + 21, 31, 336, 255, 255},
    };
    for (const probe& p : probes)
        EXPECT_TRUE(At(t, p.i, p.j) >= p.low && At(t, p.i, p.j) <= p.high)
            << p.units << " units out: " << At(t, p.i, p.j);
    ExpectReference(one, "one revealer");
}

TEST_F(FogTextureDraw, OverlappingCirclesKeepTheSmallerValueInEitherOrder)
{
    // The small circle lies in the large one's core, its square's corners
    // (1 there) over the large one's 0; a third crosses the large one's edge.
    std::vector<circle> circles = {{504, 504, 320}, {600, 504, 64}, {808, 504, 100}};
    Reveal(circles);
    DrawFogTexture(*device, record, scene);
    const std::vector<int> forward = Texels();
    ExpectReference(circles, "in order");
    EXPECT_EQ(At(forward, 40, 34), 0) << "the small square's corner keeps the large circle's 0";
    EXPECT_EQ(At(forward, 31 + 19, 31), 0) << "the large circle's edge under the third circle's core";

    std::reverse(circles.begin(), circles.end());
    Reveal(circles);
    DrawFogTexture(*device, record, scene);
    EXPECT_EQ(Texels(), forward);
}

TEST_F(FogTextureDraw, CellsTheCameraDoesNotSeeStayFogged)
{
    Unit(256, 256, 200); // cell (0, 0)
    Unit(800, 800, 150); // cell (1, 1)
    std::vector<GFXFogCircleInstance> circles;
    CollectFogCircles(scene, circles);
    EXPECT_EQ(circles.size(), 2u) << "a camera never placed sees everything";

    // Straight down on (256, 256) from 1000 up with a 30-degree view: the
    // ground it sees reaches about 270 units from the point.
    GFXCamera& camera = scene.camera;
    camera.eye[0] = camera.eye[1] = 256.0f;
    camera.eye[2] = 1000.0f;
    camera.forward[0] = camera.forward[1] = 0.0f;
    camera.forward[2] = -1.0f;
    camera.fieldOfView = 30.0f;
    camera.farPlane = 3000.0f;
    camera.Update(64, 64);
    CollectFogCircles(scene, circles);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].center[0], 256.0f);

    Reveal({{800, 200, 100}}); // revealers are drawn wherever the camera looks
    EXPECT_EQ(DrawFogTexture(*device, record, scene), 2u);
    ExpectReference({{256, 256, 200}, {800, 200, 100}}, "seen unit and revealer");
    EXPECT_EQ(At(Texels(), 49, 49), 255) << "the unit out of view reveals nothing";
}

// 600 circles: one full buffer of 512, then the remaining 88, each batch
// mapped with its contents discarded.
TEST_F(FogTextureDraw, CirclesBeyondTheBufferGoInFurtherBatches)
{
    std::vector<circle> many;
    for (int k = 0; k < 600; ++k)
        many.push_back({40.0f + static_cast<float>(k % 30) * 32.0f, 40.0f + static_cast<float>(k / 30) * 48.0f, 40});
    Reveal(many);
    platform::test::clear_recorded_calls();
    platform::test::record_calls(true);
    EXPECT_EQ(DrawFogTexture(*device, record, scene), 600u);
    platform::test::record_calls(false);
    std::vector<uint32_t> instances;
    for (const platform::test::recorded_call& c : platform::test::recorded_call_list())
        if (c.kind == platform::test::call_kind::draw) {
            instances.push_back(c.instances);
            EXPECT_EQ(c.vertices, 4u);
            EXPECT_EQ(c.target, fog->texture->resource.get());
            EXPECT_EQ(c.depth, nullptr);
        }
    EXPECT_EQ(instances, (std::vector<uint32_t>{512, 88}));
    ExpectReference(many, "600 circles");
}

} // namespace
