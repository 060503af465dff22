// Buffers, layouts, target binding with its checks, viewports, passes and
// read-back, on one device.
#include "render/dxdevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/d3d11_test.h"
#include "platform/shader_payload.h"
#include "platform/win32_test.h"
#include "testsupport/critical_message.h"
#include "testsupport/program_log.h"
#include "testsupport/shaders.h"
#include "util/exception.h"

namespace {

using testsupport::critical_message;

using testsupport::colour_ps;
using testsupport::quad_vs;

class DxBindingTest : public ::testing::Test {
protected:
    // One device serves the whole suite. The application data folder is redirected and the
    // platform layer reset before the device is made.
    static void SetUpTestSuite()
    {
        testsupport::use_temporary_appdata();
        platform::test::reset();
        device = new dxdevice(program_log());
    }
    static void TearDownTestSuite() { delete device; }
    // The device stays alive between tests, so what a test did to the graphics layer is reset here
    // before the next.
    void SetUp() override { platform::test::reset_graphics(); }

    // Looks for the exact text of a call anywhere among those recorded; tests that care about
    // order compare the whole list instead.
    bool recorded(const std::string& line) const
    {
        const auto calls = platform::test::recorded_calls();
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }

    // A pass that draws the colour of its constant buffer with position-only quads.
    struct colour_pass {
        dxvertex_shader_record vs;
        dxpixel_shader_record ps;
        dxeffect_pass pass;
        std::shared_ptr<dxconstant_buffer_base> colour;
        explicit colour_pass(dxdevice& d)
        {
            platform::shader_payload p;
            // One position of two floats, 8 bytes, which is the vertex format of the device's quad
            // buffers.
            p.inputs = {{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0}};
            p.glsl = quad_vs;
            vs.bytecode = platform::write_shader_payload(p);
            EXPECT_EQ(d.device->CreateVertexShader(vs.bytecode.data(), vs.bytecode.size(), nullptr,
                                                   vs.shader.put()),
                      S_OK);
            // A fresh payload, so the vertex stage's input list does not carry over into the pixel
            // shader.
            p = platform::shader_payload{};
            p.stage = platform::shader_stage::pixel;
            p.glsl = colour_ps;
            ps.bytecode = platform::write_shader_payload(p);
            EXPECT_EQ(d.device->CreatePixelShader(ps.bytecode.data(), ps.bytecode.size(), nullptr,
                                                  ps.shader.put()),
                      S_OK);
            // Room for one colour of four floats. The pixel shader record refers to the same
            // buffer, so values mapped through `colour` are what the pass draws with.
            colour = d.create_constant_buffer(16, nullptr);
            ps.constant_buffers.push_back(colour->buffer);
            D3D11_RASTERIZER_DESC r;
            // Without culling, the winding of a quad's two triangles does not matter.
            r.CullMode = D3D11_CULL_NONE;
            pass.rasterizer_state.reset(d.get_rasterizer_state(r));
            D3D11_DEPTH_STENCIL_DESC ds;
            ds.DepthEnable = FALSE;
            pass.depth_stencil_state.reset(d.get_depth_stencil_state(ds));
            pass.blend_state.reset(d.get_blend_state(D3D11_BLEND_DESC{}));
            pass.topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
            // The pass points at the two records inside this same object, so a colour_pass must
            // not be copied or moved while its pass is in use.
            pass.vertex_shader = &vs;
            pass.pixel_shader = &ps;
        }
    };

    static dxdevice* device;
};

dxdevice* DxBindingTest::device = nullptr;

TEST_F(DxBindingTest, BuffersAndTheQuadCache)
{
    // The size is stride times count, and 12 * 0 gives the empty buffer that is refused.
    EXPECT_EQ(critical_message([] { device->create_vertex_buffer(12, 0, nullptr); }),
              "create_buffer() size is zeror");
    const auto a = device->create_vertex_buffer(12, 4, nullptr);
    const auto b = device->create_vertex_buffer(12, 4, nullptr);
    // Buffers are numbered in the order they are made, which lets the cache check below tell a new
    // buffer from an old one.
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_EQ(a->stride, 12u);
    EXPECT_EQ(a->count, 4u);

    auto quad = device->get_quad_vertex_buffer(0, 0, 1, 1);
    EXPECT_EQ(device->get_quad_vertex_buffer(0, 0, 1, 1), quad);
    EXPECT_NE(device->get_quad_vertex_buffer(0, 0, 1, 0.5f), quad);
    const uint32_t first_id = quad->id;
    // The cache does not keep a quad alive: once its last owner lets go, the same corners give a
    // new buffer with a higher number. The test asks for greater and not for one more, because
    // another quad was made in between.
    quad.reset();
    quad = device->get_quad_vertex_buffer(0, 0, 1, 1);
    EXPECT_GT(quad->id, first_id);
    EXPECT_EQ(quad->stride, 8u);
    EXPECT_EQ(quad->count, 4u);

    // Dynamic buffers map; buffers made with contents are immutable.
    const auto constants = device->create_constant_buffer(32, nullptr);
    EXPECT_NE(device->map_constant_buffer(*constants), nullptr);
    device->unmap_buffer(*constants);
    auto dynamic = device->create_vertex_buffer(8, 4, nullptr);
    EXPECT_NE(device->map_vertex_buffer(true, *dynamic), nullptr);
    device->unmap_buffer(*dynamic);
    EXPECT_NE(device->map_vertex_buffer(false, *dynamic), nullptr);
    device->unmap_buffer(*dynamic);
    // The quad was made with contents and cannot be mapped. The number is E_INVALIDARG,
    // 0x80070057, printed as a signed integer.
    EXPECT_EQ(critical_message([&] { device->map_vertex_buffer(true, *quad); }),
              "couldn't map vertex buffer -2147024809");
    const uint16_t indices[] = {0, 1, 2};
    EXPECT_EQ(device->create_index_buffer(3, indices)->count, 3u);
    // Makes Map fail with E_OUTOFMEMORY, 0x8007000E, which the message shows as -2147024882.
    platform::test::fail_call("Map", E_OUTOFMEMORY);
    auto cb = device->create_constant_buffer(16, nullptr);
    EXPECT_EQ(critical_message([&] { device->map_constant_buffer(*cb); }),
              "couldn't map const buffer -2147024882");
}

TEST_F(DxBindingTest, InputElementsAndLayouts)
{
    dxinput_elements e;
    e.add("POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0)
        .add("TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0)
        .add("COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 1, true, 1);
    ASSERT_EQ(e.elements.size(), 3u);
    // Only the very first element gets the offset 0. The others are appended, which Direct3D works
    // out for each slot, so the first element of slot 1 starts at 0 as well.
    EXPECT_EQ(e.elements[0].AlignedByteOffset, 0u);
    EXPECT_EQ(e.elements[1].AlignedByteOffset, D3D11_APPEND_ALIGNED_ELEMENT);
    EXPECT_EQ(e.elements[2].AlignedByteOffset, D3D11_APPEND_ALIGNED_ELEMENT);
    EXPECT_EQ(e.elements[2].InputSlotClass, D3D11_INPUT_PER_INSTANCE_DATA);
    EXPECT_STREQ(e.elements[1].SemanticName, "TEXCOORD");

    colour_pass p(*device);
    EXPECT_NE(device->create_input_layout(p.pass, e)->object, nullptr);
    // The vertex shader reads POSITION and this layout offers only NORMAL, so no layout can be
    // made for the pair.
    dxinput_elements missing;
    missing.add("NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0);
    EXPECT_EQ(critical_message([&] { device->create_input_layout(p.pass, missing); }),
              "failed to create input layout");
}

TEST_F(DxBindingTest, TargetChecks)
{
    const auto big = device->create_render_target(28, 1024, 1024);
    const auto wide = device->create_render_target(28, 1024, 768);
    std::shared_ptr<dxrender_target> multi;
    device->recreate_render_target(multi, 28, 4, 1024, 1024);
    const auto short_depth = device->create_depth_stencil(1024, 768);
    std::shared_ptr<dxdepth_stencil> multi_depth;
    device->recreate_depth_stencil(multi_depth, 4, 1024, 1024);
    const dxviewport whole;
    struct row {
        std::vector<std::shared_ptr<dxrender_target>> targets;
        std::shared_ptr<dxdepth_stencil> depth;
        const char* message;
    } rows[] = {
        {{}, nullptr, "must set at least one render target"},
        {{big, wide}, nullptr, "render targets not all same dimensions"},
        {{big, multi}, nullptr, "render targets not all same sample_count"},
        {{big}, short_depth, "depthstenchil not same dimensions as rendertarget"},
        {{big}, multi_depth, "depthstenchil not same sample_count as rendertarget"},
        {{multi}, multi_depth, "(nothing raised)"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(critical_message([&] { device->set_render_targets(r.targets, r.depth, whole); }),
                  r.message);
        // The record of what is bound is replaced before the checks.
        EXPECT_EQ(device->bound_render_targets.size(), r.targets.size());
        // The device holds the depth buffer weakly, so it has to be locked for the comparison.
        EXPECT_EQ(device->bound_depth_stencil.lock(), r.depth);
    }
}

TEST_F(DxBindingTest, BindingATargetUnbindsItsReadViewsAndSetsTheWholeViewport)
{
    const auto target = device->create_render_target(28, 1920, 1080);
    colour_pass p(*device);
    // Four slots with only the last filled, to show that the view is bound and later removed at
    // its own index 3.
    p.ps.textures.resize(4);
    // The pass gets a reference of its own and the target keeps the one it has.
    p.ps.textures[3] = dxcom<ID3D11ShaderResourceView>(target->view.add_ref());
    platform::test::record_calls(true);
    device->apply_pass(p.pass);
    EXPECT_EQ(device->ps_resources[3], target->view.get());
    // A pass without a geometry shader clears that stage, so a shader from an earlier pass cannot
    // stay bound.
    EXPECT_TRUE(recorded("GSSetShader(null)"));
    EXPECT_TRUE(recorded("PSSetShaderResources(3,view)"));
    platform::test::clear_recorded_calls();

    // Direct3D does not let a texture be read and drawn to at once, so the read view has to leave
    // slot 3 before the target is bound. The default viewport becomes the target's full 1920 x
    // 1080.
    device->set_render_target_without_depth(target, dxviewport{});
    EXPECT_EQ(device->ps_resources[3], nullptr);
    EXPECT_EQ(platform::test::recorded_calls(),
              (std::vector<std::string>{"PSSetShaderResources(3,null)", "OMSetRenderTargets(1,null)",
                                        "RSSetViewports(0,0,1920,1080,0,1)"}));
    platform::test::clear_recorded_calls();
    // The viewport is given by its edges and Direct3D wants sizes: 110 - 10 = 100 wide and 70 - 20
    // = 50 high.
    device->set_viewport({10, 20, 110, 70, 0.25f, 0.75f});
    EXPECT_TRUE(recorded("RSSetViewports(10,20,100,50,0.25,0.75)"));

    // With the first bound target gone, a viewport changes nothing.
    platform::test::clear_recorded_calls();
    {
        // The device does not keep a bound target alive, so this one is gone at the end of the
        // block.
        auto gone = device->create_render_target(28, 8, 8);
        device->set_render_target_without_depth(gone, dxviewport{});
    }
    platform::test::clear_recorded_calls();
    device->set_viewport(dxviewport{});
    EXPECT_TRUE(platform::test::recorded_calls().empty());
}

TEST_F(DxBindingTest, PassDrawsAndReadsBack)
{
    struct row {
        uint32_t samples;
        // Four samples have to be resolved before they can be read. A row of 1366 texels is 5464
        // bytes, not a multiple of 256, so the driver may pad it and the copy has to respect the
        // pitch.
        int32_t width, height;
    } rows[] = {{1, 64, 64}, {4, 64, 64}, {1, 1366, 8}};
    for (const row& r : rows) {
        std::shared_ptr<dxrender_target> target;
        device->recreate_render_target(target, 28, r.samples, r.width, r.height);
        device->set_render_target_without_depth(target, dxviewport{});
        const float black[4] = {0, 0, 0, 1};
        device->clear_render_target(*target, black);
        colour_pass p(*device);
        // The colour has to be written and the buffer unmapped before the draw that reads it.
        float* c = device->map_constant_buffer(*p.colour);
        c[0] = 1, c[1] = 0.5f, c[2] = 0, c[3] = 1;
        device->unmap_buffer(*p.colour);
        dxinput_elements e;
        e.add("POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
        const auto layout = device->create_input_layout(p.pass, e);
        device->apply_pass(p.pass);
        device->set_input_layout(*layout);
        // The left half of the target.
        const auto quad = device->get_quad_vertex_buffer(-1, 1, 0, -1);
        device->set_vertex_buffer(0, quad.get());
        device->context->Draw(4, 0);
        // Takes the quad out of the slot before its owner goes at the end of the round.
        device->set_vertex_buffer(0, nullptr);
        const auto image = device->copy_render_target_to_image(*target);
        ASSERT_EQ(image->width, r.width);
        ASSERT_EQ(image->dxgi_format(), 28);
        for (int y = 0; y < r.height; ++y) {
            const unsigned char* row_bytes = image->data + y * image->row_pitch;
            // Byte offsets of the texels on either side of the middle: at width 64, texel 31 at
            // byte 124 and texel 32 at byte 128.
            const int last_left = (r.width / 2 - 1) * 4, first_right = (r.width / 2) * 4;
            ASSERT_EQ(row_bytes[last_left], 255) << r.width << " row " << y;
            // Green 0.5 is 127.5 in a byte and may round either way, hence the tolerance of 1.
            ASSERT_NEAR(row_bytes[last_left + 1], 128, 1) << r.width << " row " << y;
            ASSERT_EQ(row_bytes[first_right], 0) << r.width << " row " << y;
        }
    }
}

TEST_F(DxBindingTest, StagingCopies)
{
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = desc.Height = 4;
    desc.Format = 28;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(device->device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    // A second reference for the test itself, because `wrapped` takes over the one from the
    // creation.
    staging->AddRef();
    dxtexture wrapped(4, 4, 0, 28, staging, nullptr);
    ID3D11Texture2D* copy = device->copy_render_target_to_staging(wrapped);
    // A texture that is already a staging texture comes back itself with one more reference.
    // Giving that up leaves 2, the wrapper's and the test's.
    EXPECT_EQ(copy, staging);
    EXPECT_EQ(copy->Release(), 2u);
    staging->Release();

    // A wrapper without a texture has nothing to copy and raises the message.
    dxtexture empty;
    EXPECT_EQ(critical_message([&] { device->copy_render_target_to_staging(empty); }),
              "copy_render_target_to_staging fail A");
}

} // namespace

// One-byte texels (the fog of war's R8 target) come back one byte each, rows
// padded to 4 bytes, however wide the target.
TEST_F(DxBindingTest, OneByteTargetsReadBackWhole)
{
    // Width 3 needs one byte of padding, (3 + 3) & ~3 = 4, while 64 is a multiple of 4 already and
    // stays as it is.
    for (int32_t width : {3, 64}) {
        std::shared_ptr<dxrender_target> target;
        device->recreate_render_target(target, 61, 1, width, 5);
        const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        device->clear_render_target(*target, half);
        const auto image = device->copy_render_target_to_image(*target);
        ASSERT_EQ(image->dxgi_format(), 61);
        ASSERT_EQ(image->width, width);
        EXPECT_EQ(image->row_pitch, (width + 3) & ~3);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_NEAR(image->data[y * image->row_pitch + x], 128, 1) << width << ": " << x << ", " << y;
    }
}
