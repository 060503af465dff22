// The portrait pass: a static and a skinned model drawn into their own
// viewports on the headless device, compared with their golden images; the
// player colour and the camera matrix's guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "render/raster.h"
#include "tools/asset_writer.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/tests/golden_image.h"
#include "ui/tests/interface_fixture.h"

namespace {

// Every channel may differ by this much from the golden (llvmpipe's rounding).
constexpr int tolerance = 8;

// A camera at the eye looking at the point, its up square to the view and toward +z.
GMesh::GPortraitCamera LookAt(const float eye[3], const float at[3], float field_of_view)
{
    GMesh::GPortraitCamera c;
    float d[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& v : d)
        v /= dl;
    float up[3] = {-d[2] * d[0], -d[2] * d[1], 1.0f - d[2] * d[2]};
    const float ul = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    for (int i = 0; i < 3; ++i) {
        c.eye[i] = eye[i];
        c.direction[i] = d[i];
        c.up[i] = up[i] / ul;
    }
    c.field_of_view = field_of_view;
    return c;
}

class Portrait : public uitest::InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        // An 8 x 8 checker of light and dark grey; the mask marks its left half for the player's
        // colour; the overlay paints its top two rows blue.
        work.write("Textures/Checker.dds", assets::dds_rgba(8, 8, {guitest::Texels(8, 8, [](uint32_t x, uint32_t y) {
                                                               return ((x + y) & 1) ? 0xFF606060u : 0xFFD0D0D0u;
                                                           })}));
        work.write("Textures/Mask.dds", assets::dds_rgba(8, 8, {guitest::Texels(8, 8, [](uint32_t x, uint32_t) {
                                                            return x < 4 ? 0xFF0000FFu : 0xFF000000u;
                                                        })}));
        work.write("Textures/Overlay.dds", assets::dds_rgba(8, 8, {guitest::Texels(8, 8, [](uint32_t, uint32_t y) {
                                                               return y < 2 ? 0xFFFF0000u : 0x00000000u;
                                                           })}));
        assets::mesh_spec cube = assets::textured_cube();
        const float cube_eye[3] = {9, -12, 8}, centre[3] = {0, 0, 0};
        cube.chunks += assets::portrait_chunk(LookAt(cube_eye, centre, 20.0f));
        work.write("Models/Cube.vym", assets::mesh_file(cube));

        // The banner seen from its back, its faces turned toward the eye, with a pose of one
        // frame: the cloth bone turned 30 degrees about z (its face half away from the sun) and
        // lowered, the pole where it stands. Only skinning puts the cloth there and shades it so.
        assets::mesh_spec banner = assets::banner();
        for (GMesh::GAnimatedVertex& v : banner.animated_vertices)
            v.normal[1] = 1;
        const float banner_eye[3] = {10, 90, 20}, banner_at[3] = {10, 0, 20};
        banner.chunks += assets::portrait_chunk(LookAt(banner_eye, banner_at, 40.0f));
        work.write("Models/Banner.vym", assets::mesh_file(banner));
        assets::animation_spec pose;
        pose.frames = 1; // the frame is 0 whenever the pass runs
        const float half = 0.5235988f / 2;
        pose.chunks = assets::mesh_transforms_chunk(
            {0, 1}, {assets::identity_transform, {0, 0, std::sin(half), std::cos(half), 0, 0, -12}});
        work.write("Models/BannerPose.vya", assets::animation_file(pose));

        Make(nullptr);
        BindBackBuffer();
        cube_mesh = raster.MeshManager.Get("Models/Cube");
        banner_mesh = raster.MeshManager.Get("Models/Banner");
        banner_pose = raster.AnimationManager.Get("Models/BannerPose");
        checker = raster.TextureManager.Get("Textures/Checker");
        mask = raster.TextureManager.Get("Textures/Mask");
        overlay = raster.TextureManager.Get("Textures/Overlay");
        ASSERT_TRUE(cube_mesh && banner_mesh && banner_pose && checker && mask && overlay);
        const float black[4] = {0, 0, 0, 1};
        raster.device->clear_render_target(*raster.device->swap_chain, black);
    }
    void TearDown() override
    {
        raster.MeshManager.Release(cube_mesh);
        raster.MeshManager.Release(banner_mesh);
        raster.AnimationManager.Release(banner_pose);
        for (GTexture* t : {checker, mask, overlay})
            raster.TextureManager.Release(t);
        InterfaceFixture::TearDown();
    }

    GUIRenderContext& context() { return ui->GUI().RenderContext(); }
    void Draw(const float (*players)[3])
    {
        context().Sort();
        context().DrawAndClear(players, ambient, sun);
    }
    static guitest::rgb_image Crop(const guitest::rgb_image& frame, int left, int top, int w, int h)
    {
        guitest::rgb_image out;
        out.width = w;
        out.height = h;
        for (int y = top; y < top + h; ++y)
            for (int x = left; x < left + w; ++x)
                out.rgb.insert(out.rgb.end(), frame.at(x, y), frame.at(x, y) + 3);
        return out;
    }
    static std::array<int, 3> Pixel(const guitest::rgb_image& frame, int x, int y)
    {
        return {frame.at(x, y)[0], frame.at(x, y)[1], frame.at(x, y)[2]};
    }

    const float ambient[3] = {0.35f, 0.35f, 0.35f};
    const float sun[3] = {0.65f, 0.6f, 0.55f};
    GMesh* cube_mesh = nullptr;
    GMesh* banner_mesh = nullptr;
    GAnimation* banner_pose = nullptr;
    GTexture* checker = nullptr;
    GTexture* mask = nullptr;
    GTexture* overlay = nullptr;
};

TEST_F(Portrait, AStaticAndASkinnedModelMatchTheirGoldens)
{
    float players[30][3] = {};
    players[4][0] = 0.1f, players[4][1] = 0.8f, players[4][2] = 0.2f;
    context().BeginFrame();
    context().AddPortrait(0, 0, 96, 96, 5, cube_mesh, nullptr, checker, mask, overlay, 4, 1, 1);
    context().AddPortrait(96, 0, 192, 96, 5, banner_mesh, banner_pose, checker, nullptr, nullptr, 4, 1, 1);
    Draw(players);
    const guitest::rgb_image frame = guitest::ReadBackBuffer();
    EXPECT_TRUE(guitest::MatchesGolden(Crop(frame, 0, 0, 192, 96), "portraits", tolerance));
}

TEST_F(Portrait, ThePlayerColourComesFromTheTableAndIndicesOutsideItAreBlack)
{
    // The mask everywhere: the base's colour is the player's, lit by the ambient light alone.
    float players[30][3];
    for (auto& p : players)
        p[0] = 1.0f, p[1] = 1.0f, p[2] = 1.0f;
    players[0][1] = players[0][2] = 0.0f;   // red
    players[29][0] = players[29][1] = 0.0f; // blue
    const float no_sun[3] = {0, 0, 0}, full[3] = {1, 1, 1};
    const struct {
        int32_t player;
        std::array<int, 3> colour;
    } cases[] = {{0, {255, 0, 0}}, {29, {0, 0, 255}}, {30, {0, 0, 0}}, {-1, {0, 0, 0}}, {1000000, {0, 0, 0}}};
    GTexture* white = raster.TextureManager.Get("White");
    for (const auto& c : cases) {
        context().BeginFrame();
        context().AddPortrait(0, 0, 96, 96, 5, cube_mesh, nullptr, checker, white, nullptr, c.player, 1, 1);
        context().Sort();
        context().DrawAndClear(players, full, no_sun);
        EXPECT_EQ(Pixel(guitest::ReadBackBuffer(), 48, 48), c.colour) << c.player;
    }
    if (white)
        raster.TextureManager.Release(white);
}

TEST_F(Portrait, ACameraWithoutADirectionDrawsNothing)
{
    GMesh::GPortraitCamera kept = cube_mesh->portrait;
    cube_mesh->portrait.direction[0] = cube_mesh->portrait.direction[1] = cube_mesh->portrait.direction[2] = 0;
    float players[30][3] = {};
    context().BeginFrame();
    context().AddPortrait(0, 0, 96, 96, 5, cube_mesh, nullptr, checker, nullptr, nullptr, 0, 1, 1);
    Draw(players);
    cube_mesh->portrait = kept;
    EXPECT_EQ(Pixel(guitest::ReadBackBuffer(), 48, 48), (std::array<int, 3>{0, 0, 0}));
}

// Row r of the matrix as a vector (its first three entries).
float RowDot(const float m[16], int row, const float v[3])
{
    return m[4 * row] * v[0] + m[4 * row + 1] * v[1] + m[4 * row + 2] * v[2];
}

TEST(PortraitCamera, AnUpAlongTheViewFallsBackToASquareUp)
{
    const float eye[3] = {3, -10, 2};
    const struct {
        const char* what;
        float direction[3];
        float up[3];
        float fallback[3]; // the up that the guard should use
    } cases[] = {
        {"up along the view", {0, 2, 0}, {0, 5, 0}, {0, 0, 1}},
        {"up against the view", {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
        {"no up", {1, 1, 0}, {0, 0, 0}, {0, 0, 1}},
        {"looking down, up along it", {0, 0, -1}, {0, 0, 1}, {0, 1, 0}},
        {"nearly parallel", {0, 1, 0}, {0, 1, 1e-9f}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        float guarded[16];
        ASSERT_TRUE(PortraitCameraMatrix(eye, c.direction, c.up, 60.0f, 8.0f, 1000.0f, 64.0f, 32.0f, guarded))
            << c.what;
        for (float v : guarded)
            ASSERT_TRUE(std::isfinite(v)) << c.what;
        // The guard's up, made square to the view, gives what a camera with that up gives.
        const float length = std::sqrt(c.direction[0] * c.direction[0] + c.direction[1] * c.direction[1] +
                                       c.direction[2] * c.direction[2]);
        float d[3] = {c.direction[0] / length, c.direction[1] / length, c.direction[2] / length};
        const float along = c.fallback[0] * d[0] + c.fallback[1] * d[1] + c.fallback[2] * d[2];
        float square[3] = {c.fallback[0] - along * d[0], c.fallback[1] - along * d[1], c.fallback[2] - along * d[2]};
        float expected[16];
        ASSERT_TRUE(PortraitCameraMatrix(eye, c.direction, square, 60.0f, 8.0f, 1000.0f, 64.0f, 32.0f, expected));
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(guarded[i], expected[i], 1e-4f) << c.what << " entry " << i;
        // Right, up and view are square to one another: the picture is not flattened.
        EXPECT_NEAR(RowDot(guarded, 0, d), 0.0f, 1e-5f) << c.what;
        EXPECT_NEAR(RowDot(guarded, 1, d), 0.0f, 1e-5f) << c.what;
        EXPECT_GT(std::fabs(RowDot(guarded, 1, c.fallback)), 0.1f) << c.what;
    }
    float m[16];
    const float none[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    EXPECT_FALSE(PortraitCameraMatrix(eye, none, up, 60.0f, 8.0f, 1000.0f, 64.0f, 32.0f, m)) << "no direction";
    for (float v : m)
        EXPECT_EQ(v, 0.0f);
}

} // namespace
