// The path map's container on the real layer: it loads with the terrain's
// resources, and its one technique colours the front-most ground from the
// path map at world (x, y) times the inverse map size, point sampled.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/d3d11_test.h"
#include "render/dxdevice.h"
#include "render/tests/render_fixtures.h"
#include "scene/map_scene.h"
#include "scene/visibility.h"
#include "view/terrain_draw.h"
#include "view/terrain_fx.h"
#include "view/tests/terrain_fixture.h"

namespace {

// Each test starts with freshly loaded terrain effects and a 16 x 16 colour and depth target. One
// test checks what the path map effect loaded. The other draws the terrain to fill the depth
// buffer, draws the same chunk again with the path map pass, and reads pixels back. That second
// pass relies on the depths left by the first, so both take their vertices and view matrix from
// the same scene data.
constexpr int side = 16;

class PathmapTest : public render_test::DeviceSuite {
protected:
    void SetUp() override
    {
        SetUp_TerrainEffects(*device);
        // SetUp_TerrainEffects has to fill this global before the tests run, because they
        // dereference it without a check of their own. TearDown releases it after each test, so no
        // effect state carries over.
        ASSERT_TRUE(terrain_shared_resources);
        device->recreate_render_target(target, DXGI_FORMAT_R8G8B8A8_UNORM, 1, side, side);
        device->recreate_depth_stencil(depth, 1, side, side);
    }
    void TearDown() override { Release_TerrainEffects(); }

    std::shared_ptr<dxrender_target> target;
    std::shared_ptr<dxdepth_stencil> depth;
};

TEST_F(PathmapTest, LoadsWithItsTechniqueBufferAndLayout)
{
    const GFXTerrain_shared_resources& r = *terrain_shared_resources;
    ASSERT_TRUE(r.pathmap_effect && r.pathmap_layout);
    ASSERT_EQ(r.pathmap_effect->render->size(), 1u);
    ASSERT_TRUE(r.pathmap_effect->cb_per_frame);
    // The drawing test copies a whole pathmap_per_frame into this buffer, so a struct larger than
    // the buffer would write past the mapped memory.
    EXPECT_EQ(r.pathmap_effect->cb_per_frame->size, sizeof(pathmap_per_frame));
    EXPECT_EQ(r.pathmap_effect->pixel_shaders.at("ps").textures.size(), 1u);
}

TEST_F(PathmapTest, ColoursTheFrontMostGroundFromThePathMap)
{
    GFXTerrain_shared_resources& r = *terrain_shared_resources;
    GFXMapScene scene;
    terrain_fixture::top_down(scene.camera.viewProjection, 0.0f, 512.0f);
    GFXVisibleSet visible;
    visible.terrainVertices = terrain_fixture::flat_map(1, 0);
    GFXTerrainCellEntry ground;
    ground.cell = 0;
    visible.mainCells = {ground};
    // A 2 x 2 path map over the chunk's 512 x 512 units.
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    // The lowest byte of a texel is red, so 0xFF0000FF is opaque red. The first row holds red and
    // green, the second blue and white.
    const std::shared_ptr<dxtexture> pathmap = render_test::make_texture(*device, 2, 2, texels);
    pathmap_per_frame c{};
    std::memcpy(c.render_matrix, scene.camera.viewProjection, sizeof c.render_matrix);
    c.inv_pathmap_dimension[0] = c.inv_pathmap_dimension[1] = 1.0f / 512.0f;

    // The second round repeats everything except the terrain. The depth buffer then still holds
    // the clear value 1.0, and the grey must survive, which shows that the pass tests depth rather
    // than just painting over the target.
    for (const bool ground_drawn : {true, false}) {
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        device->set_render_target(target, depth, dxviewport{});
        device->clear_render_target(*target, grey);
        device->clear_depth_stencil(*depth, 1.0f, 0);
        if (ground_drawn)
            DrawTerrain(*device, scene, visible, GFXTerrainTechnique::above_water, nullptr);
        pathmap_fx& fx = *r.pathmap_effect;
        float* out = device->map_constant_buffer(*fx.cb_per_frame);
        std::memcpy(out, &c, sizeof c);
        device->unmap_buffer(*fx.cb_per_frame);
        fx.set_ps_texture("ps", 0, pathmap);
        device->context->IASetIndexBuffer(r.chunk_indices->buffer.get(), DXGI_FORMAT_R16_UINT, 0);
        device->set_vertex_buffer(0, r.Upload(visible.terrainVertices).get());
        device->set_input_layout(*r.pathmap_layout);
        device->apply_pass(fx.render->front());
        device->context->DrawIndexed(gfx_chunk_indices, 0, 0);

        // Each pixel covers 32 units, so the centre of pixel 4 lies at 4.5 x 32 = 144, and 144 /
        // 512 = 0.28 falls in the first texel. Linear filtering would mix in about 6% of the
        // neighbour, some 16 of 255 steps, far beyond the tolerance of 1.
        const struct {
            int x, y;
            std::array<int, 4> colour;
        } pixels[] = {{4, 4, {255, 0, 0, 255}}, {12, 4, {0, 255, 0, 255}}, {4, 12, {0, 0, 255, 255}},
                      {12, 12, {255, 255, 255, 255}}};
        for (const auto& p : pixels) {
            const std::array<int, 4> got = render_test::read_pixel(*device, *target, p.x, p.y);
            // Without the ground in the depth buffer "equal" passes nowhere.
            const std::array<int, 4> want = ground_drawn ? p.colour : std::array<int, 4>{128, 128, 128, 255};
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], want[k], 1) << p.x << ", " << p.y << " ground " << ground_drawn;
        }
    }
}

} // namespace
