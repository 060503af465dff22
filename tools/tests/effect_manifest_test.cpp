// Manifests into containers: states with their settings, replacement and
// dropping, shader tables and samplings, techniques, and the error lines.
#include "tools/effect_manifest.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/shader_payload.h"
#include "testsupport/temp_dir.h"

namespace {

// Reads the text as a manifest and returns the error message from the file name on, which cuts off
// the temporary folder's changing path. Every call overwrites the same bad.fxm and starts with a
// fresh container, so one case cannot affect the next.
std::string read_error(const testsupport::temp_dir& dir, const std::string& text)
{
    dir.write("bad.fxm", text);
    fxtool::container c;
    try {
        fxtool::read_manifest(dir.file("bad.fxm"), c);
    } catch (const std::runtime_error& e) {
        const std::string m = e.what();
        // A message without the file name makes find return npos and substr throw
        // std::out_of_range, so the test fails in that case too.
        return m.substr(m.find("bad.fxm"));
    }
    return "(nothing raised)";
}

TEST(EffectManifestTest, StatesTakeTheirSettingsAndLaterOnesReplaceOrDrop)
{
    testsupport::temp_dir dir;
    // Adjacent literals join into one manifest line until a \n, so the depth_stencil item and the
    // split blend are one line each. A target reads index:enable, then source, destination and
    // operation for colour, the same three for alpha, and the write mask.
    dir.write("shared.fxm",
              "rasterizer r fill=wireframe cull=none depth_bias=-2 slope_bias=1.5  # comment\n"
              "depth_stencil mark depth=1 write=0 func=equal stencil=1 write_mask=0x0f "
              "front=keep,keep,replace,always back=zero,incr,decr,never\n"
              "blend b target=0:1,src_alpha,inv_src_alpha,min,one,zero,add,15\n"
              "blend split independent=1 target=0:0,one,zero,add,one,zero,add,15 "
              "target=1:0,one,zero,add,one,zero,add,7\n"
              "blend gone alpha_to_coverage=1\n"
              "sampler s filter=comparison_linear address=wrap,clamp,border comparison=less_equal "
              "border=0,0,0,1 max_lod=max\n");
    dir.write("fx.fxm", "drop blend gone\nrasterizer r fill=solid\n");
    fxtool::container c;
    fxtool::read_manifest(dir.file("shared.fxm"), c);
    // The order matters: the second manifest works on what the first left in the container. Its
    // drop line needs "gone" to be there already, since dropping an unknown name is an error.
    fxtool::read_manifest(dir.file("fx.fxm"), c);

    ASSERT_EQ(c.rasterizer_states.size(), 1u);
    EXPECT_EQ(c.rasterizer_states[0].second.FillMode, D3D11_FILL_SOLID); // replaced whole
    // The first "r" had cull=none and the second names no cull mode. Back culling here shows that
    // the new state starts from the defaults and inherits nothing from the one it replaces.
    EXPECT_EQ(c.rasterizer_states[0].second.CullMode, D3D11_CULL_BACK);

    const D3D11_DEPTH_STENCIL_DESC& ds = c.depth_stencil_states.at(0).second;
    EXPECT_EQ(ds.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);
    EXPECT_EQ(ds.DepthFunc, D3D11_COMPARISON_EQUAL);
    EXPECT_EQ(ds.StencilWriteMask, 0x0F);
    EXPECT_EQ(ds.FrontFace.StencilPassOp, D3D11_STENCIL_OP_REPLACE);
    // The four values after front= and back= are the stencil-fail, depth-fail and pass operations
    // and then the comparison, so incr, the second, lands in the depth-fail operation.
    EXPECT_EQ(ds.BackFace.StencilDepthFailOp, D3D11_STENCIL_OP_INCR);
    EXPECT_EQ(ds.BackFace.StencilFunc, D3D11_COMPARISON_NEVER);

    // Three blends were read and "gone" was dropped; the other two keep their order, which the
    // indices below rely on.
    ASSERT_EQ(c.blend_states.size(), 2u);
    const D3D11_BLEND_DESC& b = c.blend_states[0].second;
    EXPECT_EQ(b.RenderTarget[0].BlendOp, D3D11_BLEND_OP_MIN);
    // Without independent=1 the setting given for target 0 is copied to the other targets, so the
    // last one, 7, has it as well.
    EXPECT_EQ(b.RenderTarget[7].SrcBlend, D3D11_BLEND_SRC_ALPHA); // one setting for all
    const D3D11_BLEND_DESC& split = c.blend_states[1].second;
    EXPECT_TRUE(split.IndependentBlendEnable);
    EXPECT_EQ(split.RenderTarget[0].RenderTargetWriteMask, 15);
    // Mask 7 is red, green and blue without alpha; it differs from target 0's 15 to show that the
    // two targets are kept apart.
    EXPECT_EQ(split.RenderTarget[1].RenderTargetWriteMask, 7);

    const D3D11_SAMPLER_DESC& s = c.sampler_states.at(0).second;
    EXPECT_EQ(s.Filter, D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(s.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(s.AddressW, D3D11_TEXTURE_ADDRESS_BORDER);
    EXPECT_EQ(s.ComparisonFunc, D3D11_COMPARISON_LESS_EQUAL);
    EXPECT_EQ(s.BorderColor[0], 0.0f);
}

TEST(EffectManifestTest, ShadersAndTechniquesCarryTheirTablesAndPasses)
{
    testsupport::temp_dir dir;
    dir.write("a_vs.glsl", "vertex text");
    dir.write("a_ps.glsl", "pixel text");
    // The indented lines belong to the shader or technique opened above them. An input gives
    // semantic, index, format and location; a cbuffer gives name, slot and size; a texture gives
    // name, slot and count.
    dir.write("a.fxm", "vertex_shader vs source=a_vs.glsl\n"
                       "  input color 1 R8G8B8A8_UNORM 3\n"
                       "  cbuffer cb 2 48\n"
                       "pixel_shader ps source=a_ps.glsl\n"
                       "  texture maps 4 2\n"
                       "  sampler_slot samp 5\n"
                       "  sampling maps samp 7\n"
                       "technique t order=-2\n"
                       "  pass one topology=list rasterizer=r depth_stencil=d blend=b vs=vs ps=ps\n"
                       "  pass two topology=strip rasterizer=r depth_stencil=d blend=b "
                       "stencil_ref=1 sample_mask=0xff blend_factor=1,0,0,0.5 vs=vs\n");
    fxtool::container c;
    fxtool::read_manifest(dir.file("a.fxm"), c);

    ASSERT_EQ(c.vertex_shaders.size(), 1u);
    platform::shader_payload vs;
    // The entry's bytecode is not compiled code but a payload holding the GLSL text and its
    // tables, so the test unpacks it with the platform's own reader.
    ASSERT_TRUE(platform::read_shader_payload(c.vertex_shaders[0].bytecode.data(),
                                              c.vertex_shaders[0].bytecode.size(), vs));
    EXPECT_EQ(vs.stage, platform::shader_stage::vertex);
    EXPECT_EQ(vs.glsl, "vertex text");
    ASSERT_EQ(vs.inputs.size(), 1u);
    EXPECT_EQ(vs.inputs[0].semantic, "color");
    EXPECT_EQ(vs.inputs[0].index, 1u);
    EXPECT_EQ(vs.inputs[0].format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(vs.inputs[0].location, 3u);
    EXPECT_EQ(c.vertex_shaders[0].constant_buffers[0].slot, 2u);
    EXPECT_EQ(c.vertex_shaders[0].constant_buffers[0].size, 48u);

    platform::shader_payload ps;
    ASSERT_TRUE(platform::read_shader_payload(c.pixel_shaders[0].bytecode.data(),
                                              c.pixel_shaders[0].bytecode.size(), ps));
    // The manifest's sampling line names a texture and a sampler, while the payload holds their
    // slots: "maps" becomes 4 and "samp" becomes 5, with 7 as the unit.
    ASSERT_EQ(ps.samplings.size(), 1u);
    EXPECT_EQ(ps.samplings[0].texture_slot, 4u);
    EXPECT_EQ(ps.samplings[0].sampler_slot, 5u);
    EXPECT_EQ(ps.samplings[0].unit, 7u);
    EXPECT_EQ(c.pixel_shaders[0].textures[0].size, 2u);

    ASSERT_EQ(c.techniques.size(), 1u);
    EXPECT_EQ(c.techniques[0].order, -2);
    ASSERT_EQ(c.techniques[0].passes.size(), 2u);
    const fxtool::pass_entry& two = c.techniques[0].passes[1];
    EXPECT_EQ(two.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(two.stencil_ref, 1u);
    EXPECT_EQ(two.sample_mask, 0xFFu);
    EXPECT_EQ(two.blend_factor[3], 0.5f);
    // Pass two names no pixel shader, which is stored as an empty name and not refused.
    EXPECT_EQ(two.pixel_shader, "");
    // Pass one gives no sample_mask, so it gets the default with all bits set.
    EXPECT_EQ(c.techniques[0].passes[0].sample_mask, 0xFFFFFFFFu);
}

TEST(EffectManifestTest, MistakesNameTheFileAndLine)
{
    testsupport::temp_dir dir;
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"rasterizer r cull=sideways\n", "bad.fxm:1: bad number \"sideways\""},
        {"\nsampler s colour=1\n", "bad.fxm:2: unknown setting \"colour\""},
        {"frobnicate x\n", "bad.fxm:1: unknown item \"frobnicate\""},
        {"cbuffer cb 0 16\n", "bad.fxm:1: \"cbuffer\" outside a shader"},
        {"pass p\n", "bad.fxm:1: \"pass\" outside a technique"},
        {"drop blend none\n", "bad.fxm:1: nothing to drop named \"blend none\""},
        {"blend b target=9:0,one,zero,add,one,zero,add,15\n", "bad.fxm:1: bad target index in "
                                                              "\"target=9:0,one,zero,add,one,"
                                                              "zero,add,15\""},
        {"depth_stencil d front=keep,keep\n",
         "bad.fxm:1: expected FAIL,DEPTH_FAIL,PASS,FUNC in \"keep,keep\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_error(dir, c.text), c.error) << c.text;
    // A missing source is checked by part of its message only, because the rest is not fixed by
    // this test.
    EXPECT_NE(read_error(dir, "pixel_shader ps source=missing.glsl\n").find("cannot read"),
              std::string::npos);
}

TEST(EffectManifestTest, ShaderSourcesTakeIncludesAndDefines)
{
    testsupport::temp_dir dir;
    dir.write("inner.glsl", "float inner;\n");
    dir.write("outer.glsl", "#include \"inner.glsl\"\nfloat outer;\n");
    // The include line is indented and leads to a file with an include of its own, so both leading
    // spaces and nesting are covered.
    dir.write("ps.glsl", "#version 450\n  #include \"outer.glsl\"\nvoid main() {}");
    dir.write("loop.glsl", "#include \"loop.glsl\"\n");
    dir.write("a.fxm", "pixel_shader plain source=ps.glsl\n"
                       "pixel_shader both source=ps.glsl define=A,B\n");
    fxtool::container c;
    fxtool::read_manifest(dir.file("a.fxm"), c);
    ASSERT_EQ(c.pixel_shaders.size(), 2u);
    // An include line gives way to the file's text without an extra blank line, and no line end is
    // added after main. The defines go below #version, because GLSL allows nothing but comments
    // and white space before that line.
    const char* const expected[] = {
        "#version 450\nfloat inner;\nfloat outer;\nvoid main() {}",
        "#version 450\n#define A\n#define B\nfloat inner;\nfloat outer;\nvoid main() {}"};
    for (size_t i = 0; i < 2; ++i) {
        platform::shader_payload ps;
        ASSERT_TRUE(platform::read_shader_payload(c.pixel_shaders[i].bytecode.data(),
                                                  c.pixel_shaders[i].bytecode.size(), ps));
        EXPECT_EQ(ps.glsl, expected[i]) << c.pixel_shaders[i].name;
    }
    // The file includes itself; a limit on the depth stops the reading with an error instead of
    // letting it run on without end.
    EXPECT_NE(read_error(dir, "pixel_shader ps source=loop.glsl\n").find("nested too deep"),
              std::string::npos);
    EXPECT_NE(read_error(dir, "pixel_shader ps source=ps.glsl colour=1\n").find("define=NAME"),
              std::string::npos);
}

} // namespace
