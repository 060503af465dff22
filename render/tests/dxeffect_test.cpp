// Loading hand-built containers: the failure texts, shared constant buffers,
// slot tables, techniques and texture slots.
#include "render/dxeffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/shader_payload.h"
#include "render/tests/render_fixtures.h"
#include "testsupport/critical_message.h"
#include "tools/effect_container.h"

namespace {

using testsupport::critical_message;

// Builds effect containers in memory, writes them to bytes and loads those through dxeffect on a
// device the suite shares. The tests start from small_container, a minimal valid description, and
// either change it before writing, damage the bytes afterwards or load it as it is. Shader code
// travels inside the container as a payload of stage, vertex inputs and GLSL, which is compiled
// only when the effect loads. Failures are read back as the text of the critical error, and
// successful loads are checked through the effect's public tables.
std::vector<unsigned char> payload(platform::shader_stage stage, const char* glsl)
{
    platform::shader_payload p;
    p.stage = stage;
    // The two floats of POSITION feed the vec2 at location 0 of vs_glsl. The pixel stage takes no
    // vertex input and leaves the list empty.
    if (stage == platform::shader_stage::vertex)
        p.inputs = {{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0}};
    p.glsl = glsl;
    return platform::write_shader_payload(p);
}

const char* const vs_glsl = R"(#version 450
layout(location = 0) in vec2 position;
layout(std140, binding = 0) uniform cb { vec4 offset; };
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(position + offset.xy, 0.0, 1.0); }
)";

// The block sits at binding 28 here and at 0 in the vertex shader, although the container lists
// "cb" at slot 0 for both, so a GLSL binding is not the container's slot number.
const char* const ps_glsl = R"(#version 450
layout(std140, binding = 28) uniform cb { vec4 colour; };
layout(location = 0) out vec4 target;
void main() { target = colour; }
)";

// One vertex shader and one pixel shader that both name "cb", one technique.
fxtool::container small_container()
{
    fxtool::container c;
    D3D11_RASTERIZER_DESC r;
    r.CullMode = D3D11_CULL_NONE;
    // States are stored under names, and the pass and the pixel shader's sampler below refer to
    // them by exactly these strings. Renaming one here without the other makes the load fail.
    c.rasterizer_states = {{"raster_solid_none", r}};
    D3D11_DEPTH_STENCIL_DESC ds;
    ds.DepthEnable = FALSE;
    c.depth_stencil_states = {{"depth_disable", ds}};
    c.blend_states = {{"blend_disable", D3D11_BLEND_DESC{}}};
    D3D11_SAMPLER_DESC s;
    s.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    c.sampler_states = {{"samp_point_clamp", s}};
    fxtool::shader_entry vs{"vs", payload(platform::shader_stage::vertex, vs_glsl)};
    // Name, slot and size in bytes. The pixel shader asks for 128 under the same name, and the
    // sizes differ on purpose so that a test can tell whose size the shared buffer takes.
    vs.constant_buffers = {{"cb", 0, 64}};
    c.vertex_shaders = {vs};
    fxtool::shader_entry ps{"ps", payload(platform::shader_stage::pixel, ps_glsl)};
    ps.constant_buffers = {{"cb", 0, 128}};
    // Name, first slot and slot count: "tx" covers slots 1 and 2, leaving slot 0 unused.
    ps.textures = {{"tx", 1, 2}};
    ps.samplers = {{"samp_point_clamp", 2}};
    c.pixel_shaders = {ps};
    // The geometry shader name is left unset, which loads as a pass without one.
    fxtool::pass_entry pass;
    pass.name = "p0";
    pass.topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    pass.rasterizer_state = "raster_solid_none";
    pass.blend_state = "blend_disable";
    pass.depth_stencil_state = "depth_disable";
    pass.vertex_shader = "vs";
    pass.pixel_shader = "ps";
    // The number between the name and the passes is the order value that sorts the technique list.
    c.techniques = {{"render", 0, {pass}}};
    return c;
}

// Adds a loader for containers that are expected to fail; the device comes from the base suite as
// a static member, which is what lets load_error be static.
class DxEffectTest : public render_test::DeviceSuite {
protected:
    static std::string load_error(const std::vector<unsigned char>& bytes)
    {
        // The effect is a temporary that is built and dropped inside the callback. Its name
        // "probe" is what the expected messages end with.
        return critical_message([&] { dxeffect("probe", *device, bytes.data(), bytes.size()); });
    }
};

TEST_F(DxEffectTest, MalformedContainersFailWithTheirTextAndTheEffectName)
{
    // Each case spoils one thing in an otherwise valid container. Shader names are looked up per
    // stage: "vs" is refused as a pixel shader although a vertex shader of that name exists.
    const struct {
        const char* what;
        // Edits the description before it is written, so the bytes stay well formed and only their
        // meaning is wrong.
        std::function<void(fxtool::container&)> change;
        // Edits the finished bytes. The identifier fills bytes 0 to 7, so changing b[7] spoils it,
        // while b[8] and b[9] belong to the count that follows. A file too short for the
        // identifier is reported as a bad id, not as truncated.
        std::function<void(std::vector<unsigned char>&)> damage;
        const char* message;
    } cases[] = {
        {"a wrong identifier", nullptr, [](auto& b) { b[7] = 'X'; }, "bad id in fx probe"},
        {"fewer than 8 bytes", nullptr, [](auto& b) { b.resize(5); }, "bad id in fx probe"},
        {"a cut-off end", nullptr, [](auto& b) { b.resize(b.size() - 3); },
         "truncated container in fx probe"},
        {"a count beyond the bytes left", nullptr, [](auto& b) { b[8] = 0xFF, b[9] = 0x7E; },
         "truncated container in fx probe"},
        {"a pass naming no vertex shader of the effect",
         [](auto& c) { c.techniques[0].passes[0].vertex_shader = "vs_missing"; }, nullptr,
         "bad vertex_shader in fx probe"},
        {"a pass naming a pixel shader that does not exist",
         [](auto& c) { c.techniques[0].passes[0].pixel_shader = "vs"; }, nullptr,
         "bad pixel_shader in fx probe"},
        {"a pass naming a geometry shader that does not exist",
         [](auto& c) { c.techniques[0].passes[0].geometry_shader = "gs"; }, nullptr,
         "bad geometry_shader in fx probe"},
        {"a missing rasterizer state",
         [](auto& c) { c.techniques[0].passes[0].rasterizer_state = "raster_solid_cw"; }, nullptr,
         "bad rasterizer_state in fx probe"},
        {"a missing depth-stencil state",
         [](auto& c) { c.techniques[0].passes[0].depth_stencil_state = "depth_less"; }, nullptr,
         "bad depth_stencil_state in fx probe"},
        {"a missing blend state",
         [](auto& c) { c.techniques[0].passes[0].blend_state = "blend_enable"; }, nullptr,
         "bad blend_state in fx probe"},
        {"a texture slot past the stage's slots",
         [](auto& c) { c.pixel_shaders[0].textures[0].slot = 0xFFFFFFF0; }, nullptr,
         "bad slot in fx probe"},
        {"GLSL that does not compile",
         [](auto& c) {
             // The stray "x" is not valid GLSL, so creation fails with E_FAIL. Effect messages
             // print the result as a signed number: 0x80004005 appears as -2147467259, where
             // check_hresult would print 2147500037.
             c.pixel_shaders[0].bytecode = payload(platform::shader_stage::pixel, "#version 450\nx");
         },
         nullptr, "CreatePixelShader \"ps\" failed -2147467259 in fx probe"},
        {"a pixel payload given as the vertex shader",
         [](auto& c) { c.vertex_shaders[0].bytecode = c.pixel_shaders[0].bytecode; }, nullptr,
         "CreateVertexShader \"vs\" failed -2147024809 in fx probe"},
    };
    for (const auto& c : cases) {
        // A fresh container for each case keeps one case's edit out of the next.
        fxtool::container container = small_container();
        if (c.change)
            c.change(container);
        std::vector<unsigned char> bytes = fxtool::write_container(container);
        if (c.damage)
            c.damage(bytes);
        EXPECT_EQ(load_error(bytes), c.message) << c.what;
    }
}

TEST_F(DxEffectTest, AShaderThatDoesNotCompileLeavesItsGlslLogInTheProgramLog)
{
    fxtool::container c = small_container();
    // The payload itself is well formed; only the GLSL inside is wrong, so the load gets as far as
    // compiling it.
    c.pixel_shaders[0].bytecode =
        payload(platform::shader_stage::pixel, "#version 450\nvoid main() { undeclared_name = 1; }\n");
    const std::vector<unsigned char> bytes = fxtool::write_container(c);
    EXPECT_EQ(load_error(bytes), "CreatePixelShader \"ps\" failed -2147467259 in fx probe");
    const std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
    // The whole log is searched, not just new lines, so the identifier must be one that no other
    // test's shader uses.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("undeclared_name") != std::string::npos;
    }));
}

TEST_F(DxEffectTest, ShadersNamingOneBufferShareItAtTheFirstShadersSize)
{
    const std::vector<unsigned char> bytes = fxtool::write_container(small_container());
    dxeffect fx("probe", *device, bytes.data(), bytes.size());
    ASSERT_EQ(fx.constant_buffers.size(), 1u);
    const std::shared_ptr<dxconstant_buffer_base>& cb = fx.get_constant_buffer("cb");
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->size, 64u); // the vertex shader's size, read first
    ASSERT_EQ(fx.vertex_shaders["vs"].constant_buffers.size(), 1u);
    ASSERT_EQ(fx.pixel_shaders["ps"].constant_buffers.size(), 1u);
    // Both slot tables must hold the very same Direct3D buffer, so that one update reaches both
    // stages.
    EXPECT_EQ(fx.vertex_shaders["vs"].constant_buffers[0].get(), cb->buffer.get());
    EXPECT_EQ(fx.pixel_shaders["ps"].constant_buffers[0].get(), cb->buffer.get());
}

TEST_F(DxEffectTest, SlotTablesGrowToTheHighestSlotNamed)
{
    const std::vector<unsigned char> bytes = fxtool::write_container(small_container());
    dxeffect fx("probe", *device, bytes.data(), bytes.size());
    const dxpixel_shader_record& ps = fx.pixel_shaders["ps"];
    EXPECT_EQ(ps.textures.size(), 3u); // first slot 1, two slots
    // The name maps to the first slot of its range, not to the size of the table.
    EXPECT_EQ(ps.texture_slots.at("tx"), 1u);
    // Loading only makes room for textures; the views stay empty until set_ps_texture fills them.
    for (const auto& view : ps.textures)
        EXPECT_FALSE(view);
    // The one sampler is at slot 2, so the table has three entries and the lower ones stay null.
    ASSERT_EQ(ps.samplers.size(), 3u);
    EXPECT_FALSE(ps.samplers[0]);
    EXPECT_EQ(ps.samplers[2].get(), fx.sampler_states["samp_point_clamp"].get());
    EXPECT_TRUE(fx.vertex_shaders["vs"].textures.empty());
}

TEST_F(DxEffectTest, PassesResolveTheirNamesAndAnEmptyGeometryShaderIsNone)
{
    const std::vector<unsigned char> bytes = fxtool::write_container(small_container());
    dxeffect fx("probe", *device, bytes.data(), bytes.size());
    const std::vector<dxeffect_pass>& passes = fx.get_technique("render");
    ASSERT_EQ(passes.size(), 1u);
    const dxeffect_pass& p = passes[0];
    EXPECT_EQ(p.effect, &fx);
    EXPECT_EQ(p.name, "p0");
    EXPECT_EQ(p.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Passes point straight at the effect's own shader records, so they are usable only while the
    // effect is alive and has not been moved.
    EXPECT_EQ(p.vertex_shader, &fx.vertex_shaders["vs"]);
    EXPECT_EQ(p.geometry_shader, nullptr);
    EXPECT_EQ(p.pixel_shader, &fx.pixel_shaders["ps"]);
    EXPECT_EQ(p.rasterizer_state.get(), fx.rasterizer_states["raster_solid_none"].get());
    // small_container gives no sample mask, and the pass comes out with all 32 bits set.
    EXPECT_EQ(p.sample_mask, 0xFFFFFFFFu);
    // Technique names must match in full. Unlike the loading errors, this text does not carry the
    // effect's name.
    EXPECT_EQ(critical_message([&] { fx.get_technique("renderX"); }), "bad technique name");
}

TEST_F(DxEffectTest, StatesComeFromTheDeviceCachesAcrossEffects)
{
    const std::vector<unsigned char> bytes = fxtool::write_container(small_container());
    dxeffect a("a", *device, bytes.data(), bytes.size());
    dxeffect b("b", *device, bytes.data(), bytes.size());
    // Equal descriptors reach the same device cache, so two separate effects end up holding one
    // state object.
    EXPECT_EQ(a.blend_states["blend_disable"].get(), b.blend_states["blend_disable"].get());
    EXPECT_EQ(a.sampler_states["samp_point_clamp"].get(), b.sampler_states["samp_point_clamp"].get());
    // A constant buffer is shared between the shaders of one effect but not between effects, so
    // values written for one cannot show up in the other.
    EXPECT_NE(a.constant_buffers["cb"].get(), b.constant_buffers["cb"].get());
}

TEST_F(DxEffectTest, TechniqueListRunsByOrderValueThenName)
{
    fxtool::container c = small_container();
    const fxtool::pass_entry pass = c.techniques[0].passes[0];
    // "zeta" is written before "alpha" with the same order value, so finding "alpha" first proves
    // that ties go by name and not by file position. The -3 must sort first, which it would not if
    // the value were read as unsigned.
    c.techniques = {{"zeta", 0, {pass}}, {"alpha", 0, {pass}}, {"late", 5, {pass}},
                    {"early", -3, {pass}}};
    const std::vector<unsigned char> bytes = fxtool::write_container(c);
    dxeffect fx("probe", *device, bytes.data(), bytes.size());
    std::vector<std::string> names;
    for (const auto& [name, passes] : fx.technique_list) {
        names.push_back(name);
        // The list holds pointers to the same pass vectors that get_technique returns, not copies.
        EXPECT_EQ(passes, &fx.get_technique(name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"early", "alpha", "zeta", "late"}));
}

TEST_F(DxEffectTest, PixelTexturesGoIntoSlotsInsideTheTableOnly)
{
    const std::vector<unsigned char> bytes = fxtool::write_container(small_container());
    dxeffect fx("probe", *device, bytes.data(), bytes.size());
    // Any resource that offers a shader view will do; a 1 by 1 target is the cheapest.
    std::shared_ptr<dxshader_resource> texture =
        device->create_render_target(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1);
    ID3D11ShaderResourceView* view = texture->get_view(*device);
    ASSERT_NE(view, nullptr);

    fx.set_ps_texture("ps", 3, texture); // beyond the table: nothing changes
    EXPECT_EQ(fx.pixel_shaders["ps"].textures.size(), 3u);
    for (const auto& v : fx.pixel_shaders["ps"].textures)
        EXPECT_FALSE(v);

    // Slot 2 is the last one inside the three-entry table, right next to the slot 3 refused above.
    fx.set_ps_texture("ps", 2, texture);
    EXPECT_EQ(fx.pixel_shaders["ps"].textures[2].get(), view);
    // A null texture is a valid argument and empties the slot.
    fx.set_ps_texture("ps", 2, nullptr);
    EXPECT_FALSE(fx.pixel_shaders["ps"].textures[2]);

    // A resource with nothing behind it is not treated like null: it raises. Slot 1 lies inside
    // the table, so the quiet exit for slots beyond it cannot hide the error.
    auto no_view = std::make_shared<dxshader_resource>();
    EXPECT_EQ(critical_message([&] { fx.set_ps_texture("ps", 1, no_view); }), "no linker");
}

} // namespace
