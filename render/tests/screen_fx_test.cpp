// The built-in "render_quad" and "text" containers on the real layer: they
// load, carry the techniques their classes use, and draw what their math says.
#include "render/screen_fx.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "render/builtin_effects.h"
#include "render/tests/render_fixtures.h"

namespace {

using rgba = std::array<int, 4>;

// The tests share the suite's device, so each makes its own target and effect and unbinds its
// vertex buffer after drawing. Drawing goes to the bound target and pixel() then reads the result
// back.
class ScreenFxTest : public render_test::DeviceSuite {
protected:
    // A 16 x 16 target cleared to the colour and bound without depth.
    std::shared_ptr<dxrender_target> target(const float clear[4])
    {
        // Starts empty, so every call makes a new target and nothing drawn earlier can show
        // through.
        std::shared_ptr<dxrender_target> t;
        device->recreate_render_target(t, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 16, 16);
        device->set_render_target_without_depth(t, dxviewport{});
        device->clear_render_target(*t, clear);
        return t;
    }

    static rgba pixel(dxrender_target& t, int x, int y)
    {
        return render_test::read_pixel(*device, t, x, y);
    }

    static std::shared_ptr<dxtexture> texture(int width, int height, const uint32_t* texels)
    {
        return render_test::make_texture(*device, width, height, texels);
    }

    // Places the quad's corners and texture coordinates and draws every pass.
    static void draw_quad(render_quad_fx& fx, std::vector<dxeffect_pass>& technique,
                          const float corners[4][3], const float texcoords[4][2],
                          const float colour[4])
    {
        // The buffer is filled as floats: corners from 0 with four floats each, texture
        // coordinates from 16 with two each, and the colour from 24. That is 28 floats, or 112
        // bytes.
        float* cb = device->map_constant_buffer(*fx.cb);
        // Each corner copies only 12 of its 16 bytes, so the clearing is what defines the fourth
        // float.
        std::memset(cb, 0, 112);
        for (int i = 0; i < 4; ++i) {
            std::memcpy(cb + 4 * i, corners[i], 12);
            std::memcpy(cb + 16 + 2 * i, texcoords[i], 8);
        }
        std::memcpy(cb + 24, colour, 16);
        device->unmap_buffer(*fx.cb);
        dxinput_elements e;
        // The vertices carry only a two-float position; the corners, texture coordinates and
        // colour all reach the shader through the constant buffer.
        e.add("POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
        // One layout, built against the first pass, serves the whole loop, so the passes of a
        // technique must take the same vertex input.
        const auto layout = device->create_input_layout(technique[0], e);
        const auto quad = device->get_quad_vertex_buffer(0, 0, 1, 1);
        device->set_input_layout(*layout);
        device->set_vertex_buffer(0, quad.get());
        for (const dxeffect_pass& pass : technique) {
            device->apply_pass(pass);
            device->context->Draw(4, 0);
        }
        // The device outlives this function but the local quad buffer does not, so it is unbound
        // before it goes.
        device->set_vertex_buffer(0, nullptr);
    }
};

// The top-left quarter of the target, listed a, b, c, d.
const float top_left[4][3] = {{-1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {-1, 0, 0}};
// Corners are in clip space, where y points up, so the list starts at the top left and runs
// clockwise.
const float whole[4][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
const float unit_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// Swaps u between left and right and leaves v alone.
const float mirrored_uv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};

TEST_F(ScreenFxTest, BothContainersLoadWithTheTechniquesAndStatesTheirClassesUse)
{
    render_quad_fx quad(*device);
    for (auto* technique :
         {quad.render_blended_color, quad.render_blended_texture, quad.render_opaque_texture}) {
        ASSERT_EQ(technique->size(), 1u);
        const dxeffect_pass& p = (*technique)[0];
        EXPECT_EQ(p.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        // States are compared by address: the pass must use the very object stored under that
        // name, and an equal state made separately would not do.
        EXPECT_EQ(p.rasterizer_state.get(), quad.rasterizer_states["raster_solid_none"].get());
        EXPECT_EQ(p.depth_stencil_state.get(), quad.depth_stencil_states["depth_disable"].get());
        EXPECT_EQ(p.vertex_shader, &quad.vertex_shaders["vs"]);
        EXPECT_EQ(p.geometry_shader, nullptr);
        EXPECT_EQ(p.sample_mask, 0xFFFFFFFFu);
        EXPECT_EQ(p.stencil_ref, 0u);
    }
    EXPECT_EQ((*quad.render_blended_color)[0].pixel_shader, &quad.pixel_shaders["ps_solid"]);
    EXPECT_EQ((*quad.render_opaque_texture)[0].blend_state.get(),
              quad.blend_states["blend_disable"].get());
    EXPECT_EQ((*quad.render_blended_texture)[0].blend_state.get(),
              quad.blend_states["blend_enable"].get());
    ASSERT_TRUE(quad.cb);
    // Must match the 28 floats that draw_quad() writes.
    EXPECT_EQ(quad.cb->size, 112u);
    EXPECT_EQ(quad.constant_buffers.size(), 1u);

    text_fx text(*device);
    ASSERT_EQ(text.render->size(), 1u);
    EXPECT_EQ((*text.render)[0].topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ((*text.render)[0].depth_stencil_state.get(),
              text.depth_stencil_states["depth_less_equal_nowrite"].get());
    ASSERT_TRUE(text.cb_per_call);
    // Room for the eight floats that the text test copies in.
    EXPECT_EQ(text.cb_per_call->size, 32u);

    // Both carry the shared states; neither carries alpha to coverage.
    for (dxeffect* fx : {static_cast<dxeffect*>(&quad), static_cast<dxeffect*>(&text)}) {
        EXPECT_EQ(fx->rasterizer_states.size(), 6u) << fx->name;
        EXPECT_EQ(fx->depth_stencil_states.size(), 6u) << fx->name;
        EXPECT_EQ(fx->blend_states.size(), 2u) << fx->name;
        EXPECT_EQ(fx->sampler_states.size(), 9u) << fx->name;
    }
    // An unknown name is answered with a null first member, which callers can test for.
    EXPECT_EQ(builtin_effect("no_such_effect").first, nullptr);
}

TEST_F(ScreenFxTest, SolidQuadBlendsItsColourOverTheCornersGiven)
{
    const float clear[4] = {0, 0, 1, 1};
    auto t = target(clear);
    render_quad_fx fx(*device);
    const float colour[4] = {1, 0, 0, 0.5f};
    draw_quad(fx, *fx.render_blended_color, top_left, unit_uv, colour);
    // Clip coordinate 0 falls at pixel 8 of 16, so the quad covers pixels 0 to 7 both ways. (3, 5)
    // is inside, while (8, 5) and (3, 8) are just past its right and lower edges.
    const rgba inside = pixel(*t, 3, 5);
    // Red is 1 * 0.5 + 0 * 0.5 and blue is 0 * 0.5 + 1 * 0.5; both come to about 128 of 255.
    EXPECT_NEAR(inside[0], 128, 1);
    EXPECT_EQ(inside[1], 0);
    EXPECT_NEAR(inside[2], 128, 1);
    EXPECT_NEAR(inside[3], 128, 1); // alpha: source alpha alone
    EXPECT_EQ(pixel(*t, 8, 5), (rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*t, 3, 8), (rgba{0, 0, 255, 255}));
}

TEST_F(ScreenFxTest, TexturedQuadsMultiplyTheTexelByTheColour)
{
    // Left texel red, right texel white.
    const uint32_t texels[2] = {0xFF0000FF, 0xFFFFFFFF};
    const auto sheet = texture(2, 1, texels);
    const float clear[4] = {0, 0, 1, 1};
    // Halving only green tells the two texels apart: red has no green to lose, while white drops
    // from 255 to about 128.
    const float half_green[4] = {1, 0.5f, 1, 1};
    const struct {
        const char* what;
        const float (*uv)[2];
        rgba left, right;
    } cases[] = {
        {"as given", unit_uv, {255, 0, 0, 255}, {255, 128, 255, 255}},
        {"mirrored", mirrored_uv, {255, 128, 255, 255}, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        auto t = target(clear);
        render_quad_fx fx(*device);
        fx.set_ps_texture("ps_textured", 0, sheet);
        draw_quad(fx, *fx.render_blended_texture, whole, c.uv, half_green);
        // Pixels 1 and 14 have their centres at about 0.09 and 0.91 of the width, far from the
        // border between the texels at 0.5.
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(pixel(*t, 1, 7)[i], c.left[i], 1) << c.what << " channel " << i;
            EXPECT_NEAR(pixel(*t, 14, 7)[i], c.right[i], 1) << c.what << " channel " << i;
        }
    }
}

TEST_F(ScreenFxTest, OpaqueTechniqueOverwritesTheTargetsAlpha)
{
    const uint32_t white = 0xFFFFFFFF;
    const auto sheet = texture(1, 1, &white);
    const float clear[4] = {0, 0, 1, 1};
    const float quarter[4] = {1, 1, 1, 0.25f};
    // Both techniques leave an alpha of 64, so the colour has to tell them apart. Blended over
    // blue, red is 0.25 * 255, about 64, and blue stays at 255; opaque writes the white texel
    // unweighted.
    for (bool blended : {false, true}) {
        auto t = target(clear);
        render_quad_fx fx(*device);
        fx.set_ps_texture("ps_textured", 0, sheet);
        draw_quad(fx, blended ? *fx.render_blended_texture : *fx.render_opaque_texture, whole,
                  unit_uv, quarter);
        const rgba p = pixel(*t, 8, 8);
        if (blended) {
            EXPECT_NEAR(p[0], 64, 1);
            EXPECT_NEAR(p[2], 255, 1);
        } else {
            EXPECT_EQ(p, (rgba{255, 255, 255, 64}));
        }
        EXPECT_NEAR(p[3], 64, 1);
    }
}

TEST_F(ScreenFxTest, TextTakesPixelsToTheTargetAndAlphaFromTheSheetsRed)
{
    // Sheet 2 x 1: the left glyph texel has red 128 (its green and blue are
    // not coverage), the right one red 0.
    const uint32_t texels[2] = {0x00FFFF80, 0xFFFFFF00};
    const auto sheet = texture(2, 1, texels);
    const float clear[4] = {0, 0, 0, 1};
    auto t = target(clear);
    text_fx fx(*device);

    // 8 x 8 pixels from the draw position (-1, 1), sampling the left texel.
    float* cb = device->map_constant_buffer(*fx.cb_per_call);
    // The first four floats take pixels to clip space: x = 8 gives 8 * 2/16 - 1 = 0 and y = 8
    // gives 1 - 8 * 2/16 = 0, with the minus sign turning y downwards. The glyph therefore ends at
    // the target's centre.
    const float constants[8] = {2.0f / 16, -2.0f / 16, -1, 1, 0.5f, 1, 0.25f, 0};
    std::memcpy(cb, constants, sizeof constants);
    device->unmap_buffer(*fx.cb_per_call);
    struct vertex {
        float x, y, u, v, r, g, b;
    };
    const vertex corners[4] = {{0, 0, 0, 0, 0, 1, 0}, {8, 0, 1, 0, 0, 1, 0},
                               {8, 8, 1, 1, 0, 1, 0}, {0, 8, 0, 1, 0, 1, 0}};
    // The technique draws a triangle list, so the four corners become two triangles that share the
    // diagonal from corner 0 to corner 2.
    const vertex list[6] = {corners[0], corners[1], corners[2],
                            corners[2], corners[3], corners[0]};
    const auto vertices = device->create_vertex_buffer(sizeof(vertex), 6, list);
    dxinput_elements e;
    // The elements follow the order of the fields in vertex: 8, 8 and 12 bytes, 28 in all, which
    // is the stride given above.
    e.add("position", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0)
        .add("texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0)
        .add("color", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0);
    const auto layout = device->create_input_layout((*fx.render)[0], e);
    fx.set_ps_texture("ps", 0, sheet);
    device->set_input_layout(*layout);
    device->set_vertex_buffer(0, vertices.get());
    device->apply_pass((*fx.render)[0]);
    device->context->Draw(6, 0);
    device->set_vertex_buffer(0, nullptr);

    // (7, 7) is the last pixel covered. Coverage 128 of 255 is about one half, so the green text
    // colour gives 128 over black, and alpha is the coverage itself. The two pixels checked after
    // it lie just outside and keep the clear colour.
    const rgba inside = pixel(*t, 7, 7);
    EXPECT_EQ(inside[0], 0);
    EXPECT_NEAR(inside[1], 128, 1);
    EXPECT_EQ(inside[2], 0);
    EXPECT_NEAR(inside[3], 128, 1);
    EXPECT_EQ(pixel(*t, 8, 3), (rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(*t, 3, 8), (rgba{0, 0, 0, 255}));
}

} // namespace
