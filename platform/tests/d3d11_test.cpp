// The graphics layer on the real GL context (llvmpipe through EGL): what is
// drawn is read back and compared pixel by pixel.
#include "platform/d3d11.h"
#include "platform/d3d11_test.h"
#include "platform/shader_payload.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "testsupport/shaders.h"
#include "util/image_bc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const position_vs = R"(#version 450
layout(location = 0) in vec3 position;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(position, 1.0); }
)";

using testsupport::colour_ps;

const char* const textured_vs = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    uv = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

const char* const textured_ps = R"(#version 450
layout(location = 0) in vec2 uv;
layout(binding = 32) uniform sampler2D tex;
layout(location = 0) out vec4 target;
void main() { target = texture(tex, uv); }
)";

std::vector<unsigned char> payload(platform::shader_stage stage, const char* glsl,
                                   std::vector<platform::shader_input> inputs = {},
                                   std::vector<platform::shader_sampling> samplings = {})
{
    platform::shader_payload p;
    p.stage = stage;
    p.inputs = std::move(inputs);
    p.samplings = std::move(samplings);
    p.glsl = glsl;
    return platform::write_shader_payload(p);
}

struct rgba {
    unsigned char r, g, b, a;
    bool operator==(const rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const rgba& c)
{
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

// One device for the whole program: the GL context is one per process.
class D3D11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, &level, &context),
                  S_OK);
    }
    static void TearDownTestSuite()
    {
        context->Release();
        device->Release();
    }
    void SetUp() override { platform::test::reset_graphics(); }

    // A texture and one view of it, released together.
    template <class View>
    struct texture_with {
        ID3D11Texture2D* texture = nullptr;
        View* view = nullptr;
        ~texture_with()
        {
            if (view)
                view->Release();
            if (texture)
                texture->Release();
        }
    };
    using target = texture_with<ID3D11RenderTargetView>;
    using sampled = texture_with<ID3D11ShaderResourceView>;

    static void make_target(target& t, UINT width, UINT height, UINT samples = 1,
                            DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        D3D11_TEXTURE2D_DESC desc;
        desc.Width = width;
        desc.Height = height;
        desc.Format = format;
        desc.SampleDesc.Count = samples;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &t.texture), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(t.texture, nullptr, &t.view), S_OK);
    }

    // An immutable square texture with a view, from rows pitch bytes apart.

    static void make_sampled(sampled& t, DXGI_FORMAT format, UINT size, const void* texels, UINT pitch)
    {
        D3D11_TEXTURE2D_DESC desc;
        desc.Width = desc.Height = size;
        desc.Format = format;
        desc.Usage = D3D11_USAGE_IMMUTABLE;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA init;
        init.pSysMem = texels;
        init.SysMemPitch = pitch;
        ASSERT_EQ(device->CreateTexture2D(&desc, &init, &t.texture), S_OK);
        ASSERT_EQ(device->CreateShaderResourceView(t.texture, nullptr, &t.view), S_OK);
    }

    static void bind(target& t, ID3D11DepthStencilView* depth = nullptr)
    {
        D3D11_TEXTURE2D_DESC desc;
        t.texture->GetDesc(&desc);
        context->OMSetRenderTargets(1, &t.view, depth);
        D3D11_VIEWPORT vp;
        vp.Width = static_cast<float>(desc.Width);
        vp.Height = static_cast<float>(desc.Height);
        context->RSSetViewports(1, &vp);
    }

    // Rows top first, through a staging copy.
    static std::vector<rgba> read(ID3D11Texture2D* texture, UINT* pitch = nullptr)
    {
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        ID3D11Texture2D* source = texture;
        if (desc.SampleDesc.Count > 1) {
            desc.SampleDesc.Count = 1;
            desc.BindFlags = D3D11_BIND_RENDER_TARGET;
            EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &source), S_OK);
            context->ResolveSubresource(source, 0, texture, 0, desc.Format);
        }
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D* staging = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
        context->CopyResource(staging, source);
        D3D11_MAPPED_SUBRESOURCE mapped;
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<rgba> pixels(desc.Width * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels[y * desc.Width],
                        static_cast<unsigned char*>(mapped.pData) + y * mapped.RowPitch,
                        desc.Width * 4);
        if (pitch)
            *pitch = mapped.RowPitch;
        context->Unmap(staging, 0);
        staging->Release();
        if (source != texture)
            source->Release();
        return pixels;
    }

    static ID3D11Buffer* buffer(UINT bind, const void* data, UINT size)
    {
        D3D11_BUFFER_DESC desc;
        desc.ByteWidth = size;
        desc.Usage = D3D11_USAGE_IMMUTABLE;
        desc.BindFlags = bind;
        D3D11_SUBRESOURCE_DATA init;
        init.pSysMem = data;
        ID3D11Buffer* b = nullptr;
        EXPECT_EQ(device->CreateBuffer(&desc, &init, &b), S_OK);
        return b;
    }

    // Binds the position/colour pipeline and a vertex buffer of xyz triangles.
    struct colour_pipeline {
        ID3D11VertexShader* vs = nullptr;
        ID3D11PixelShader* ps = nullptr;
        ID3D11InputLayout* layout = nullptr;
        ID3D11Buffer* colour = nullptr;
        colour_pipeline(const float rgba_colour[4])
        {
            const auto vs_code = payload(platform::shader_stage::vertex, position_vs,
                                         {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0}});
            const auto ps_code = payload(platform::shader_stage::pixel, colour_ps);
            EXPECT_EQ(device->CreateVertexShader(vs_code.data(), vs_code.size(), nullptr, &vs), S_OK);
            EXPECT_EQ(device->CreatePixelShader(ps_code.data(), ps_code.size(), nullptr, &ps), S_OK);
            D3D11_INPUT_ELEMENT_DESC element;
            element.SemanticName = "position";
            element.Format = DXGI_FORMAT_R32G32B32_FLOAT;
            EXPECT_EQ(device->CreateInputLayout(&element, 1, vs_code.data(), vs_code.size(), &layout),
                      S_OK);
            colour = buffer(D3D11_BIND_CONSTANT_BUFFER, rgba_colour, 16);
            context->VSSetShader(vs, nullptr, 0);
            context->GSSetShader(nullptr, nullptr, 0);
            context->PSSetShader(ps, nullptr, 0);
            context->PSSetConstantBuffers(0, 1, &colour);
            context->IASetInputLayout(layout);
        }
        ~colour_pipeline()
        {
            context->IASetInputLayout(nullptr);
            colour->Release();
            layout->Release();
            ps->Release();
            vs->Release();
        }
    };

    static void draw_triangles(const std::vector<float>& xyz,
                               UINT topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST)
    {
        ID3D11Buffer* vertices = buffer(D3D11_BIND_VERTEX_BUFFER, xyz.data(),
                                        static_cast<UINT>(xyz.size() * sizeof(float)));
        const UINT stride = 12, offset = 0;
        context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
        context->IASetPrimitiveTopology(topology);
        context->Draw(static_cast<UINT>(xyz.size() / 3), 0);
        context->IASetVertexBuffers(0, 0, nullptr, nullptr, nullptr);
        vertices->Release();
    }

    static ID3D11Device* device;
    static ID3D11DeviceContext* context;
    static D3D_FEATURE_LEVEL level;
};

ID3D11Device* D3D11Test::device = nullptr;
ID3D11DeviceContext* D3D11Test::context = nullptr;
D3D_FEATURE_LEVEL D3D11Test::level = 0;

const float red[4] = {1, 0, 0, 1};
const float black[4] = {0, 0, 0, 1};
constexpr rgba red_pixel{255, 0, 0, 255};
constexpr rgba black_pixel{0, 0, 0, 255};

// Clockwise on screen (x right, y up in NDC, so top row first).
const std::vector<float> quarter_quad = {-1, 1, 0, 0, 1, 0, -1, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0, 0};

TEST_F(D3D11Test, DefaultLevelsGrantElevenAndClearReadsBack)
{
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    target t;
    make_target(t, 8, 4);
    const float colour[4] = {0, 1, 0, 0.5f};
    context->ClearRenderTargetView(t.view, colour);
    for (const rgba& p : read(t.texture))
        ASSERT_EQ(p, (rgba{0, 255, 0, 128}));
}

TEST_F(D3D11Test, QuadInTopLeftQuarterFillsExactlyThosePixels)
{
    target t;
    make_target(t, 64, 64);
    bind(t);
    context->ClearRenderTargetView(t.view, black);
    colour_pipeline pipeline(red);
    context->RSSetState(nullptr);
    draw_triangles(quarter_quad);
    const std::vector<rgba> pixels = read(t.texture);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(pixels[y * 64 + x], (x < 32 && y < 32) ? red_pixel : black_pixel)
                << x << "," << y;
}

TEST_F(D3D11Test, CullingFollowsWindingAndTheFrontFaceFlag)
{
    // One clockwise triangle on the left, one counter-clockwise on the right.
    const std::vector<float> triangles = {-1, 1, 0, 0, -1, 0, -1, -1, 0,
                                          0,  1, 0, 0, -1, 0, 1,  1, 0};
    struct row {
        D3D11_CULL_MODE cull;
        BOOL front_ccw;
        bool left_drawn, right_drawn;
    } rows[] = {
        {D3D11_CULL_BACK, FALSE, true, false},
        {D3D11_CULL_FRONT, FALSE, false, true},
        {D3D11_CULL_BACK, TRUE, false, true},
        {D3D11_CULL_NONE, FALSE, true, true},
    };
    target t;
    make_target(t, 16, 16);
    bind(t);
    colour_pipeline pipeline(red);
    for (const row& r : rows) {
        D3D11_RASTERIZER_DESC desc;
        desc.CullMode = r.cull;
        desc.FrontCounterClockwise = r.front_ccw;
        ID3D11RasterizerState* state = nullptr;
        ASSERT_EQ(device->CreateRasterizerState(&desc, &state), S_OK);
        context->RSSetState(state);
        context->ClearRenderTargetView(t.view, black);
        draw_triangles(triangles);
        const std::vector<rgba> pixels = read(t.texture);
        EXPECT_EQ(pixels[8 * 16 + 1] == red_pixel, r.left_drawn) << r.cull << " " << r.front_ccw;
        EXPECT_EQ(pixels[3 * 16 + 10] == red_pixel, r.right_drawn) << r.cull << " " << r.front_ccw;
        context->RSSetState(nullptr);
        state->Release();
    }
}

TEST_F(D3D11Test, DepthRunsFromZeroToOne)
{
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = desc.Height = 8;
    desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    ID3D11Texture2D* depth_texture = nullptr;
    ID3D11DepthStencilView* depth = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &depth_texture), S_OK);
    ASSERT_EQ(device->CreateDepthStencilView(depth_texture, nullptr, &depth), S_OK);
    target t;
    make_target(t, 8, 8);
    bind(t, depth);
    colour_pipeline pipeline(red);
    D3D11_DEPTH_STENCIL_DESC ds;
    ID3D11DepthStencilState* less = nullptr;
    ASSERT_EQ(device->CreateDepthStencilState(&ds, &less), S_OK);
    context->OMSetDepthStencilState(less, 0);
    // A full-target quad at depth z against a cleared depth.
    struct row {
        float z, cleared;
        bool drawn;
    } rows[] = {{0.5f, 0.6f, true}, {0.5f, 0.4f, false}, {0.05f, 1.0f, true},
                {-0.1f, 1.0f, false}, {0.95f, 1.0f, true}, {1.1f, 1.0f, false}};
    for (const row& r : rows) {
        context->ClearRenderTargetView(t.view, black);
        context->ClearDepthStencilView(depth, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, r.cleared, 0);
        const float z = r.z;
        draw_triangles({-1, 1, z, 1, 1, z, -1, -1, z, 1, 1, z, 1, -1, z, -1, -1, z});
        EXPECT_EQ(read(t.texture)[36] == red_pixel, r.drawn) << r.z << " " << r.cleared;
    }
    context->OMSetDepthStencilState(nullptr, 0);
    context->OMSetRenderTargets(0, nullptr, nullptr);
    less->Release();
    depth->Release();
    depth_texture->Release();
}

// Draws a texture over the whole target with point sampling.
std::vector<rgba> sample_texture(ID3D11Device* device, ID3D11DeviceContext* context,
                                 ID3D11ShaderResourceView* view, UINT size,
                                 std::vector<rgba> (*read)(ID3D11Texture2D*, UINT*))
{
    const auto vs_code = payload(platform::shader_stage::vertex, textured_vs,
                                 {{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0}});
    const auto ps_code = payload(platform::shader_stage::pixel, textured_ps, {}, {{0, 0, 32}});
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateVertexShader(vs_code.data(), vs_code.size(), nullptr, &vs), S_OK);
    EXPECT_EQ(device->CreatePixelShader(ps_code.data(), ps_code.size(), nullptr, &ps), S_OK);
    D3D11_INPUT_ELEMENT_DESC element;
    element.SemanticName = "POSITION";
    element.Format = DXGI_FORMAT_R32G32_FLOAT;
    EXPECT_EQ(device->CreateInputLayout(&element, 1, vs_code.data(), vs_code.size(), &layout), S_OK);
    D3D11_SAMPLER_DESC sd;
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    ID3D11SamplerState* sampler = nullptr;
    EXPECT_EQ(device->CreateSamplerState(&sd, &sampler), S_OK);
    const float strip[] = {-1, 1, 1, 1, -1, -1, 1, -1};
    D3D11_BUFFER_DESC bd;
    bd.ByteWidth = sizeof strip;
    bd.Usage = D3D11_USAGE_IMMUTABLE;
    bd.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA init;
    init.pSysMem = strip;
    ID3D11Buffer* vertices = nullptr;
    EXPECT_EQ(device->CreateBuffer(&bd, &init, &vertices), S_OK);

    D3D11_TEXTURE2D_DESC td;
    td.Width = td.Height = size;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D* out = nullptr;
    ID3D11RenderTargetView* rtv = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&td, nullptr, &out), S_OK);
    EXPECT_EQ(device->CreateRenderTargetView(out, nullptr, &rtv), S_OK);
    context->OMSetRenderTargets(1, &rtv, nullptr);
    D3D11_VIEWPORT vp;
    vp.Width = vp.Height = static_cast<float>(size);
    context->RSSetViewports(1, &vp);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->PSSetShaderResources(0, 1, &view);
    context->PSSetSamplers(0, 1, &sampler);
    context->IASetInputLayout(layout);
    const UINT stride = 8, offset = 0;
    context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->RSSetState(nullptr);
    context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    context->Draw(4, 0);
    std::vector<rgba> pixels = read(out, nullptr);
    ID3D11ShaderResourceView* none = nullptr;
    context->PSSetShaderResources(0, 1, &none);
    context->IASetVertexBuffers(0, 0, nullptr, nullptr, nullptr);
    context->IASetInputLayout(nullptr);
    for (IUnknown* o : std::initializer_list<IUnknown*>{rtv, out, vertices, sampler, layout, ps, vs})
        o->Release();
    return pixels;
}

TEST_F(D3D11Test, TextureRowZeroIsOnTopAndPaddedRowsAreSkipped)
{
    // 2 x 2 texels in rows 12 bytes apart: red, green over blue, white.
    const unsigned char texels[] = {255, 0,   0,   255, 0,   255, 0,   255, 9, 9, 9, 9,
                                    0,   0,   255, 255, 255, 255, 255, 255, 9, 9, 9, 9};
    sampled t;
    make_sampled(t, DXGI_FORMAT_R8G8B8A8_UNORM, 2, texels, 12);
    const std::vector<rgba> pixels = sample_texture(device, context, t.view, 4, &read);
    EXPECT_EQ(pixels[0], red_pixel);
    EXPECT_EQ(pixels[3], (rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixels[12], (rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixels[15], (rgba{255, 255, 255, 255}));
}

TEST_F(D3D11Test, SingleChannelTexturesSampleAsRedOnly)
{
    const unsigned char texels[] = {200, 100, 50, 25};
    sampled t;
    make_sampled(t, DXGI_FORMAT_R8_UNORM, 2, texels, 2);
    EXPECT_EQ(sample_texture(device, context, t.view, 2, &read)[1], (rgba{100, 0, 0, 255}));
}

// A slot with no view reads (0, 0, 0, 0), as on the platform this layer
// stands in for; an empty GL unit would give opaque black.
TEST_F(D3D11Test, AnEmptySlotSamplesTransparentBlack)
{
    EXPECT_EQ(sample_texture(device, context, nullptr, 2, &read)[0], (rgba{0, 0, 0, 0}));
}

TEST_F(D3D11Test, Bc1ThreeColourBlocksGiveTransparentBlack)
{
    // c0 = 0x0000 <= c1 = 0xFFFF: the three-colour mode, where index 3 is
    // transparent black. Row 0 is all index 3, the other rows index 1 (c1).
    const unsigned char block[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0x55};
    sampled t;
    make_sampled(t, DXGI_FORMAT_BC1_UNORM, 4, block, 8);
    const std::vector<rgba> pixels = sample_texture(device, context, t.view, 4, &read);
    EXPECT_EQ(pixels[0], (rgba{0, 0, 0, 0}));         // row 0: all index 3
    EXPECT_EQ(pixels[4], (rgba{255, 255, 255, 255})); // row 1: index 1
    // Every texel as the image library decodes the block.
    stx::image::image_BC1 decoded(4, 4, 0);
    std::memcpy(decoded.data, block, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            stx::math::vector4<float> c;
            decoded.get_vector4(stx::math::vector2<int>(x, y), c);
            const rgba& p = pixels[y * 4 + x];
            EXPECT_EQ(p.a, static_cast<unsigned char>(c.w * 255.0f + 0.5f)) << x << "," << y;
            EXPECT_EQ(p.r, static_cast<unsigned char>(c.x * 255.0f + 0.5f)) << x << "," << y;
        }
}

TEST_F(D3D11Test, FourSampleTargetReadsBackResolved)
{
    UINT levels = 0;
    ASSERT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
    ASSERT_EQ(levels, 1u);
    EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 3, &levels), S_OK);
    EXPECT_EQ(levels, 0u);
    target t;
    make_target(t, 16, 16, 4);
    bind(t);
    context->ClearRenderTargetView(t.view, black);
    colour_pipeline pipeline(red);
    // The diagonal of this triangle runs through the centre of pixel (8, 7):
    // two of its four samples are inside.
    draw_triangles({-1, 1, 0, 1, 1, 0, -1, -1, 0});
    const std::vector<rgba> pixels = read(t.texture);
    EXPECT_EQ(pixels[0], red_pixel);
    EXPECT_EQ(pixels[15 * 16 + 15], black_pixel);
    const rgba edge = pixels[7 * 16 + 8];
    EXPECT_GT(edge.r, 0);
    EXPECT_LT(edge.r, 255);
}

TEST_F(D3D11Test, WideReadBackHasPaddedRowsWithoutSkew)
{
    target t;
    make_target(t, 1366, 4);
    bind(t);
    context->ClearRenderTargetView(t.view, black);
    colour_pipeline pipeline(red);
    // The left half is red.
    draw_triangles({-1, 1, 0, 0, 1, 0, -1, -1, 0, 0, 1, 0, 0, -1, 0, -1, -1, 0});
    UINT pitch = 0;
    const std::vector<rgba> pixels = read(t.texture, &pitch);
    EXPECT_GT(pitch, 1366u * 4);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(pixels[y * 1366 + 682], red_pixel) << y;
        EXPECT_EQ(pixels[y * 1366 + 683], black_pixel) << y;
    }
}

const char* const pulled_vs = R"(#version 450
layout(location = 0) in vec2 position;
layout(std430, binding = 1) readonly buffer instances { vec2 offsets[]; };
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(position + offsets[gl_InstanceID], 0.0, 1.0); }
)";

TEST_F(D3D11Test, IndexedInstancesPullTheirDataFromAVertexBufferSlot)
{
    // A quad in the left quarter column, moved by each instance's offset read
    // from the buffer in slot 1, which the layout does not name.
    const auto vs_code = payload(platform::shader_stage::vertex, pulled_vs,
                                 {{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0}});
    const auto ps_code = payload(platform::shader_stage::pixel, colour_ps);
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs_code.data(), vs_code.size(), nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps_code.data(), ps_code.size(), nullptr, &ps), S_OK);
    D3D11_INPUT_ELEMENT_DESC element;
    element.SemanticName = "POSITION";
    element.Format = DXGI_FORMAT_R32G32_FLOAT;
    ASSERT_EQ(device->CreateInputLayout(&element, 1, vs_code.data(), vs_code.size(), &layout), S_OK);
    const float corners[] = {-1, 1, -0.5f, 1, -1, -1, -0.5f, -1};
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    const float offsets[] = {0, 0, 1.5f, 0}; // instance 1 lands in the right quarter
    ID3D11Buffer* vertices = buffer(D3D11_BIND_VERTEX_BUFFER, corners, sizeof corners);
    ID3D11Buffer* index = buffer(D3D11_BIND_INDEX_BUFFER, indices, sizeof indices);
    ID3D11Buffer* pulled = buffer(D3D11_BIND_VERTEX_BUFFER, offsets, sizeof offsets);
    ID3D11Buffer* colour = buffer(D3D11_BIND_CONSTANT_BUFFER, red, 16);
    target t;
    make_target(t, 16, 4);
    bind(t);
    context->ClearRenderTargetView(t.view, black);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->PSSetConstantBuffers(0, 1, &colour);
    context->IASetInputLayout(layout);
    ID3D11Buffer* both[] = {vertices, pulled};
    const UINT strides[] = {8, 8}, zero[] = {0, 0};
    context->IASetVertexBuffers(0, 2, both, strides, zero);
    context->IASetIndexBuffer(index, DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->RSSetState(nullptr);
    context->DrawIndexedInstanced(6, 2, 0, 0, 0);
    const std::vector<rgba> pixels = read(t.texture);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(pixels[16 + x], (x < 4 || x >= 12) ? red_pixel : black_pixel) << x;
    context->IASetVertexBuffers(0, 2, std::array<ID3D11Buffer*, 2>{}.data(), strides, zero);
    context->IASetIndexBuffer(nullptr, 0, 0);
    context->IASetInputLayout(nullptr);
    for (IUnknown* o : std::initializer_list<IUnknown*>{colour, pulled, index, vertices, layout, ps, vs})
        o->Release();
}

TEST_F(D3D11Test, FeatureLevelRequests)
{
    struct row {
        std::vector<D3D_FEATURE_LEVEL> levels;
        const char* setting;
        HRESULT result;
        D3D_FEATURE_LEVEL granted;
    } rows[] = {
        {{0xb100, 0xb000, 0xa100}, nullptr, E_INVALIDARG, 0},
        {{0xb000, 0xa100}, nullptr, S_OK, 0xb000},
        {{0xb000, 0xa100, 0xa000}, "10.1", S_OK, 0xa100},
        {{0xb000}, "10.1", DXGI_ERROR_UNSUPPORTED, 0},
        {{0xa000, 0x9300}, nullptr, S_OK, 0xa000},
    };
    for (const row& r : rows) {
        if (r.setting)
            setenv("BRX_D3D_FEATURE_LEVEL", r.setting, 1);
        else
            unsetenv("BRX_D3D_FEATURE_LEVEL");
        ID3D11Device* d = nullptr;
        D3D_FEATURE_LEVEL granted = 0;
        EXPECT_EQ(D3D11CreateDevice(nullptr, 0, nullptr, 0, r.levels.data(),
                                    static_cast<UINT>(r.levels.size()), D3D11_SDK_VERSION, &d,
                                    &granted, nullptr),
                  r.result);
        EXPECT_EQ(granted, r.granted);
        if (d)
            d->Release();
    }
    unsetenv("BRX_D3D_FEATURE_LEVEL");
    EXPECT_EQ(platform::test::device_requests().size(), std::size(rows));
    platform::test::fail_call("D3D11CreateDevice", DXGI_ERROR_INVALID_CALL);
    ID3D11Device* d = nullptr;
    EXPECT_EQ(D3D11CreateDevice(nullptr, 0, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &d, nullptr,
                                nullptr),
              DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(d, nullptr);
}

TEST_F(D3D11Test, ReferenceCountsAndInterfaces)
{
    D3D11_RASTERIZER_DESC desc;
    ID3D11RasterizerState* state = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&desc, &state), S_OK);
    EXPECT_EQ(state->AddRef(), 2u);
    context->RSSetState(state); // the context holds one
    EXPECT_EQ(state->Release(), 2u);
    context->RSSetState(nullptr);
    EXPECT_EQ(state->Release(), 0u);

    IDXGIDevice* dxgi = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgi)), S_OK);
    IDXGIAdapter* adapter = nullptr;
    ASSERT_EQ(dxgi->GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(&adapter)), S_OK);
    DXGI_ADAPTER_DESC ad;
    adapter->GetDesc(&ad);
    EXPECT_NE(ad.Description[0], 0);
    EXPECT_GT(ad.DedicatedVideoMemory, 0u);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(device->QueryInterface(IID_ID3D11Device1, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    adapter->Release();
    dxgi->Release();
}

TEST_F(D3D11Test, BadShadersAndLayoutsFail)
{
    const auto vs_code = payload(platform::shader_stage::vertex, position_vs,
                                 {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0}});
    const auto broken = payload(platform::shader_stage::pixel, "#version 450\nvoid main() { x; }\n");
    ID3D11PixelShader* ps = nullptr;
    EXPECT_EQ(device->CreatePixelShader(broken.data(), broken.size(), nullptr, &ps), E_FAIL);
    EXPECT_FALSE(platform::last_shader_log().empty());
    // A vertex payload is no pixel shader; bytes that are no payload are nothing.
    EXPECT_EQ(device->CreatePixelShader(vs_code.data(), vs_code.size(), nullptr, &ps), E_INVALIDARG);
    EXPECT_EQ(device->CreatePixelShader(vs_code.data(), vs_code.size() - 1, nullptr, &ps),
              E_INVALIDARG);
    D3D11_INPUT_ELEMENT_DESC element;
    element.SemanticName = "TEXCOORD";
    element.Format = DXGI_FORMAT_R32G32B32_FLOAT;
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(&element, 1, vs_code.data(), vs_code.size(), &layout),
              E_INVALIDARG);
    D3D11_BUFFER_DESC bd;
    bd.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    ID3D11Buffer* b = nullptr;
    EXPECT_EQ(device->CreateBuffer(&bd, nullptr, &b), E_INVALIDARG); // size 0
    platform::test::fail_call("CreateBuffer", E_OUTOFMEMORY);
    bd.ByteWidth = 16;
    bd.Usage = D3D11_USAGE_DYNAMIC;
    bd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    EXPECT_EQ(device->CreateBuffer(&bd, nullptr, &b), E_OUTOFMEMORY);
    EXPECT_EQ(device->CreateBuffer(&bd, nullptr, &b), S_OK);
    b->Release();
}

// The structured record: what each call bound, cleared and drew, the calls
// counted per frame, and the constant bytes each draw read, by the uniform
// block's name or by its slot.
TEST_F(D3D11Test, TheRecordNamesTargetsClearsAndTheConstantBytesOfEachDraw)
{
    target t;
    make_target(t, 8, 8);
    D3D11_TEXTURE2D_DESC dd;
    dd.Width = dd.Height = 8;
    dd.Format = 45;
    dd.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    ID3D11Texture2D* depth = nullptr;
    ID3D11DepthStencilView* depth_view = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&dd, nullptr, &depth), S_OK);
    ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &depth_view), S_OK);
    colour_pipeline pipeline(red);
    D3D11_BUFFER_DESC bd;
    bd.ByteWidth = 16;
    bd.Usage = D3D11_USAGE_DYNAMIC;
    bd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    bd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Buffer* colour = nullptr;
    ASSERT_EQ(device->CreateBuffer(&bd, nullptr, &colour), S_OK);
    auto write_colour = [&](const float (&c)[4]) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        ASSERT_EQ(context->Map(colour, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped.pData, c, 16);
        context->Unmap(colour, 0);
    };

    platform::test::record_calls(true);
    bind(t, depth_view);
    const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    context->ClearRenderTargetView(t.view, clear);
    context->ClearDepthStencilView(depth_view, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 1);
    context->PSSetConstantBuffers(0, 1, &colour);
    const float first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8};
    write_colour(first);
    draw_triangles(quarter_quad);
    write_colour(second);
    draw_triangles(quarter_quad);
    platform::test::record_calls(false);

    using platform::test::call_kind;
    const auto calls = platform::test::recorded_call_list();
    std::vector<const platform::test::recorded_call*> of[6];
    for (const auto& c : calls)
        of[static_cast<int>(c.kind)].push_back(&c);
    ASSERT_EQ(of[int(call_kind::targets)].size(), 1u);
    EXPECT_EQ(of[int(call_kind::targets)][0]->target, t.texture);
    EXPECT_EQ(of[int(call_kind::targets)][0]->depth, depth);
    ASSERT_EQ(of[int(call_kind::clear_target)].size(), 1u);
    EXPECT_EQ(of[int(call_kind::clear_target)][0]->target, t.texture);
    EXPECT_EQ(std::vector<float>(of[int(call_kind::clear_target)][0]->color,
                                 of[int(call_kind::clear_target)][0]->color + 4),
              std::vector<float>(clear, clear + 4));
    ASSERT_EQ(of[int(call_kind::clear_depth)].size(), 1u);
    EXPECT_EQ(of[int(call_kind::clear_depth)][0]->target, depth);
    EXPECT_EQ(of[int(call_kind::clear_depth)][0]->clear_flags, 3u);
    EXPECT_EQ(of[int(call_kind::clear_depth)][0]->depth_value, 1.0f);
    EXPECT_EQ(of[int(call_kind::clear_depth)][0]->stencil, 1u);
    ASSERT_EQ(of[int(call_kind::draw)].size(), 2u);
    for (const auto* d : of[int(call_kind::draw)]) {
        EXPECT_EQ(d->target, t.texture);
        EXPECT_EQ(d->vertices, 6u);
        EXPECT_EQ(d->triangles, 2u) << "a list of six vertices";
        ASSERT_EQ(d->constants.size(), 1u);
        EXPECT_EQ(d->constants[0].name, "cb");
        EXPECT_EQ(d->constants[0].stage, 2);
        EXPECT_EQ(d->constants[0].slot, 0u);
    }
    auto floats = [](const std::vector<unsigned char>& bytes) {
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    };
    EXPECT_EQ(floats(of[int(call_kind::draw)][0]->constants[0].bytes), std::vector<float>(first, first + 4));
    EXPECT_EQ(floats(platform::test::last_constants("cb")), std::vector<float>(second, second + 4));
    EXPECT_EQ(floats(platform::test::last_constants(2, 0)), std::vector<float>(second, second + 4));
    EXPECT_TRUE(platform::test::last_constants("cb_per_frame").empty());
    EXPECT_TRUE(platform::test::last_constants(0, 0).empty()) << "the vertex shader reads no block";

    // No present yet: one frame. Its state calls: the target bind, the
    // viewport, the constant buffer and per draw the vertex buffer (twice),
    // the topology.
    const auto frames = platform::test::recorded_frame_counts();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].draws, 2);
    EXPECT_EQ(frames[0].clears, 2);
    EXPECT_EQ(frames[0].target_binds, 1);
    EXPECT_EQ(frames[0].state_changes, 3 + 2 * 3);
    EXPECT_EQ(frames[0].triangles, 4u);

    platform::test::clear_recorded_calls();
    EXPECT_TRUE(platform::test::recorded_call_list().empty());
    EXPECT_TRUE(platform::test::recorded_frame_counts().empty());
    context->PSSetConstantBuffers(0, 0, nullptr);
    context->OMSetRenderTargets(0, nullptr, nullptr);
    colour->Release();
    depth_view->Release();
    depth->Release();
}

TEST(ShaderPayload, RoundTripsAndRejectsTruncation)
{
    platform::shader_payload p;
    p.stage = platform::shader_stage::pixel;
    p.inputs = {{"TEXCOORD", 2, 16, 3}};
    p.samplings = {{1, 2, 33}};
    p.glsl = "void main() {}";
    const auto bytes = platform::write_shader_payload(p);
    platform::shader_payload back;
    ASSERT_TRUE(platform::read_shader_payload(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.stage, p.stage);
    EXPECT_EQ(back.inputs[0].semantic, "TEXCOORD");
    EXPECT_EQ(back.inputs[0].location, 3u);
    EXPECT_EQ(back.samplings[0].unit, 33u);
    EXPECT_EQ(back.glsl, p.glsl);
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(platform::read_shader_payload(bytes.data(), n, back)) << n;
}

} // namespace
