// The GLSL pieces that the lit and cut-out shaders include, drawn on the real
// layer: the shadow-map comparison against a CPU reference on a 4 x 4 texel
// patch, and alpha to coverage at one sample and at four.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/dxdevice.h"
#include "render/dxeffect.h"
#include "render/tests/render_fixtures.h"
#include "testsupport/temp_dir.h"
#include "tools/effect_container.h"
#include "tools/effect_manifest.h"

namespace {

const char* const vs_glsl = R"(#version 450
layout(location = 0) in vec2 corner;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(2.0 * corner.x - 1.0, 1.0 - 2.0 * corner.y, 0.0, 1.0); }
)";

// One probe a pixel: (u, v, depth) from the probe texture.
const char* const shadow_ps_glsl = R"(#version 450
#include "shadow_compare.glsl"
layout(binding = 0) uniform sampler2D shadow_map;
layout(binding = 1) uniform sampler2D probes;
layout(location = 0) out vec4 target;
void main()
{
    vec4 p = texelFetch(probes, ivec2(gl_FragCoord.xy), 0);
    target = vec4(shadow_compare(shadow_map, p.xy, p.z));
}
)";

// Alpha rising across the target, (x + 0.5) / 16 at column x.
const char* const cut_out_ps_glsl = R"(#version 450
#include "alpha_coverage.glsl"
layout(location = 0) out vec4 target;
void main()
{
    float a = (floor(gl_FragCoord.x) + 0.5) / 16.0;
    alpha_coverage_cut(a);
    target = vec4(1.0, 1.0, 1.0, a);
}
)";

const char* const manifest = R"(
vertex_shader vs source=vs.glsl
  input position 0 R32G32_FLOAT 0
pixel_shader shadow_ps source=shadow_ps.glsl
  texture shadow_map 0 1
  texture probes 1 1
  sampler_slot samp_point_clamp 0
  sampling shadow_map samp_point_clamp 0
  sampling probes samp_point_clamp 1
pixel_shader cut_out_ps source=cut_out_ps.glsl
technique shadow
  pass p0 topology=strip rasterizer=raster_solid_none depth_stencil=depth_disable blend=blend_disable vs=vs ps=shadow_ps
technique cut_out
  pass p0 topology=strip rasterizer=raster_solid_none depth_stencil=depth_disable blend=blend_alpha_to_coverage vs=vs ps=cut_out_ps
technique opaque
  pass p0 topology=strip rasterizer=raster_solid_none depth_stencil=depth_disable blend=blend_disable vs=vs ps=cut_out_ps
)";

std::string read_text(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

class EffectIncludeTest : public render_test::DeviceSuite {
protected:
    static void SetUpTestSuite()
    {
        DeviceSuite::SetUpTestSuite();
        // The shared states of every built-in effect, then the test's shaders
        // with the project's own include files next to them.
        testsupport::temp_dir dir;
        for (const char* name : {"shadow_compare.glsl", "alpha_coverage.glsl"})
            dir.write(name, read_text(std::string(BRX_EFFECTS_DIR) + "/" + name));
        dir.write("vs.glsl", vs_glsl);
        dir.write("shadow_ps.glsl", shadow_ps_glsl);
        dir.write("cut_out_ps.glsl", cut_out_ps_glsl);
        dir.write("test.fxm", manifest);
        fxtool::container c;
        fxtool::read_manifest(std::string(BRX_EFFECTS_DIR) + "/common.fxm", c);
        fxtool::read_manifest(dir.file("test.fxm"), c);
        bytes = new std::vector<unsigned char>(fxtool::write_container(c));
        effect = new dxeffect("include_probe", *device, bytes->data(), bytes->size());
    }
    static void TearDownTestSuite()
    {
        delete effect;
        delete bytes;
        DeviceSuite::TearDownTestSuite();
    }

    static void draw(const std::string& technique)
    {
        const auto quad = device->get_quad_vertex_buffer(0, 0, 1, 1);
        dxinput_elements elements;
        elements.add("position", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
        const auto layout = device->create_input_layout(effect->get_technique(technique).front(), elements);
        device->set_input_layout(*layout);
        device->set_vertex_buffer(0, quad.get());
        for (const dxeffect_pass& pass : effect->get_technique(technique)) {
            device->apply_pass(pass);
            device->context->Draw(4, 0);
        }
    }

    static std::shared_ptr<dxtexture> float_texture(int width, int height, DXGI_FORMAT format,
                                                    const std::vector<float>& values)
    {
        D3D11_SUBRESOURCE_DATA data{};
        data.pSysMem = values.data();
        data.SysMemPitch = static_cast<UINT>(values.size() / static_cast<size_t>(height) * 4);
        dxtexture_objects o = device->create_texture(width, height, 0, 1, 1, format, 1, 0,
                                                     D3D11_BIND_SHADER_RESOURCE, 0, &data);
        return std::make_shared<dxtexture>(width, height, 0, format, o.resource.add_ref(),
                                           o.view.add_ref());
    }

    static inline std::vector<unsigned char>* bytes = nullptr;
    static inline dxeffect* effect = nullptr;
};

// The stored caster depths of the patch, row by row.
const float patch[4][4] = {{0.10f, 0.20f, 0.30f, 0.40f},
                           {0.50f, 0.60f, 0.70f, 0.80f},
                           {0.90f, 0.25f, 0.75f, 0.05f},
                           {0.35f, 0.65f, 0.15f, 0.95f}};

// Linear comparison filtering: the bilinearly weighted fraction of the four
// nearest texels whose depth the receiver lies in front of, addressing clamped.
double reference_lit(double u, double v, double depth)
{
    const double px = u * 4 - 0.5, py = v * 4 - 0.5;
    const double bx = std::floor(px), by = std::floor(py);
    const double fx = px - bx, fy = py - by;
    auto pass = [&](int x, int y) {
        return depth < patch[std::clamp(y, 0, 3)][std::clamp(x, 0, 3)] ? 1.0 : 0.0;
    };
    const int x = static_cast<int>(bx), y = static_cast<int>(by);
    return (1 - fy) * ((1 - fx) * pass(x, y) + fx * pass(x + 1, y)) +
           fy * ((1 - fx) * pass(x, y + 1) + fx * pass(x + 1, y + 1));
}

TEST_F(EffectIncludeTest, ShadowCompareIsLinearComparisonFilteringOfTheFourNearestTexels)
{
    std::vector<float> map;
    for (const auto& row : patch)
        map.insert(map.end(), row, row + 4);
    const auto shadow_map = float_texture(4, 4, DXGI_FORMAT_R32_FLOAT, map);

    // Probes over the patch and past its edges, in steps of 1/32 texel, at
    // depths between, on and beyond the stored ones.
    std::vector<float> probes;
    const float depths[] = {0.0f, 0.22f, 0.3f, 0.5f, 0.62f, 0.8f, 1.0f};
    const int width = 64, height = 7;
    for (int d = 0; d < height; ++d)
        for (int i = 0; i < width; ++i) {
            const float u = -0.125f + static_cast<float>(i) * (1.25f / width);
            const float v = 1.1f - static_cast<float>(i) * (1.2f / width);
            probes.insert(probes.end(), {u, v, depths[d], 1.0f});
        }
    const auto probe_texture = float_texture(width, height, DXGI_FORMAT_R32G32B32A32_FLOAT, probes);

    std::shared_ptr<dxrender_target> target;
    device->recreate_render_target(target, DXGI_FORMAT_R32_FLOAT, 1, width, height);
    device->set_render_target_without_depth(target, dxviewport{});
    effect->set_ps_texture("shadow_ps", 0, shadow_map);
    effect->set_ps_texture("shadow_ps", 1, probe_texture);
    draw("shadow");

    const auto image = device->copy_render_target_to_image(*target);
    int partial = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float lit;
            std::memcpy(&lit, image->data + y * image->row_pitch + x * 4, 4);
            const float* p = &probes[static_cast<size_t>((y * width + x) * 4)];
            const double want = reference_lit(p[0], p[1], p[2]);
            partial += want > 0.0 && want < 1.0;
            EXPECT_NEAR(lit, want, 1e-5) << "u " << p[0] << " v " << p[1] << " depth " << p[2];
        }
    EXPECT_GT(partial, width) << "the probes fall between texels of both results";
}

TEST_F(EffectIncludeTest, CutOutsDropTheSameAlphaAtOneSampleAsCoverageDoesAtFour)
{
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Per column: 1 drawn, 0 left clear, -1 partly covered.
    auto columns = [&](int samples, const char* technique) {
        std::shared_ptr<dxrender_target> target;
        device->recreate_render_target(target, DXGI_FORMAT_R8G8B8A8_UNORM, samples, 16, 2);
        device->set_render_target_without_depth(target, dxviewport{});
        device->clear_render_target(*target, clear);
        draw(technique);
        std::vector<int> out;
        for (int x = 0; x < 16; ++x) {
            const auto p = render_test::read_pixel(*device, *target, x, 1);
            out.push_back(p[0] == 255 ? 1 : p[0] == 0 ? 0 : -1);
        }
        return out;
    };

    const std::vector<int> one = columns(1, "cut_out");
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(one[x], x >= 8 ? 1 : 0) << "column " << x << ", alpha " << (x + 0.5) / 16;

    // Without alpha to coverage in the blend state nothing is cut.
    for (int v : columns(1, "opaque"))
        EXPECT_EQ(v, 1);

    // Several samples: coverage itself thins the columns out and nothing is
    // discarded, so low alphas still cover a part of their pixel.
    const std::vector<int> four = columns(4, "cut_out");
    EXPECT_NE(four[15], 0);
    EXPECT_NE(four[5], 0) << "alpha 0.34 covers some of four samples";
    EXPECT_NE(four[7], 0);
    // The one-sample target after a four-sample one cuts again.
    EXPECT_EQ(columns(1, "cut_out"), one);
}

} // namespace
