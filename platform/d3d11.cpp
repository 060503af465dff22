// Direct3D 11 device and immediate context over OpenGL 4.5 core (DSA calls).
//
// The context keeps the D3D bind state (with a reference on every bound
// object) and moves it to GL at draw time; only what changed since the last
// draw is sent again. Binding, mapping and drawing allocate nothing.
// Staging textures live in CPU memory, rows 256-byte aligned as a driver
// would lay them out; everything else is a GL object.
#include "platform/d3d11.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11_test.h"
#include "platform/gl_context.h"
#include "platform/graphics_internal.h"
#include "platform/sdl_window.h"
#include "platform/shader_payload.h"

namespace {

using platform::detail::counted;

// ---- formats ----

struct format_info {
    DXGI_FORMAT dxgi;
    // How GL stores the texture, while format and type describe the bytes that go in and out. The
    // channel order may differ: 87 is stored as GL_RGBA8 but its bytes are given as GL_BGRA, so GL
    // swaps red and blue on the way.
    GLenum internal;
    GLenum format;
    GLenum type;
    int bytes;        // per pixel, or per 4x4 block when compressed
    bool compressed;
    bool renderable;
};

// Compressed entries carry 0 for format and type, since they are uploaded with the internal format
// alone. A DXGI number missing here makes texture creation fail with E_INVALIDARG.
constexpr format_info formats[] = {
    {2, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, true},
    {6, GL_RGB32F, GL_RGB, GL_FLOAT, 12, false, false},
    {10, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, true},
    {16, GL_RG32F, GL_RG, GL_FLOAT, 8, false, true},
    {24, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, true},
    {28, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, true},
    {30, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, false, true},
    {35, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false, true},
    {41, GL_R32F, GL_RED, GL_FLOAT, 4, false, true},
    {45, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true},
    {49, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, true},
    {61, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, true},
    {71, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false},
    {74, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false},
    {77, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false},
    {85, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false},
    {86, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false},
    {87, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, true},
};

const format_info* find_format(DXGI_FORMAT f)
{
    for (const format_info& i : formats)
        if (i.dxgi == f)
            return &i;
    return nullptr;
}

// Bytes of one row of texels (of 4x4 blocks when compressed).
size_t row_bytes(const format_info& f, UINT width)
{
    // A partly covered block still counts whole: 10 texels of format 71 are (10 + 3) / 4 = 3
    // blocks of 8 bytes, so 24.
    return f.compressed ? static_cast<size_t>((width + 3) / 4) * f.bytes
                        : static_cast<size_t>(width) * f.bytes;
}
UINT row_count(const format_info& f, UINT height)
{
    return f.compressed ? (height + 3) / 4 : height;
}
// Each level halves the size, rounding down, and stops at 1: a 20 x 4 texture is 5 x 1 at level 2
// and 2 x 1 at level 3.
UINT mip_size(UINT size, UINT level) { return std::max(1u, size >> level); }

// Values outside the cases, D3D11_COMPARISON_ALWAYS among them, give GL_ALWAYS.
GLenum comparison(D3D11_COMPARISON_FUNC f)
{
    switch (f) {
    case D3D11_COMPARISON_NEVER: return GL_NEVER;
    case D3D11_COMPARISON_LESS: return GL_LESS;
    case D3D11_COMPARISON_EQUAL: return GL_EQUAL;
    case D3D11_COMPARISON_LESS_EQUAL: return GL_LEQUAL;
    case D3D11_COMPARISON_GREATER: return GL_GREATER;
    case D3D11_COMPARISON_NOT_EQUAL: return GL_NOTEQUAL;
    case D3D11_COMPARISON_GREATER_EQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// D3D's SAT operations stop at the ends of the range, which is plain GL_INCR and GL_DECR; D3D's
// plain INCR and DECR wrap around, which is GL's _WRAP pair. The names cross over, so take care
// when editing these cases.
GLenum stencil_op(D3D11_STENCIL_OP op)
{
    switch (op) {
    case D3D11_STENCIL_OP_ZERO: return GL_ZERO;
    case D3D11_STENCIL_OP_REPLACE: return GL_REPLACE;
    case D3D11_STENCIL_OP_INCR_SAT: return GL_INCR;
    case D3D11_STENCIL_OP_DECR_SAT: return GL_DECR;
    case D3D11_STENCIL_OP_INVERT: return GL_INVERT;
    case D3D11_STENCIL_OP_INCR: return GL_INCR_WRAP;
    case D3D11_STENCIL_OP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// The two constant factors read the colour that apply_blend sets with glBlendColor. Any factor not
// listed acts as GL_ONE.
GLenum blend_factor(D3D11_BLEND b)
{
    switch (b) {
    case D3D11_BLEND_ZERO: return GL_ZERO;
    case D3D11_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum blend_op(D3D11_BLEND_OP op)
{
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN: return GL_MIN;
    case D3D11_BLEND_OP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum address_mode(D3D11_TEXTURE_ADDRESS_MODE m)
{
    switch (m) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_CLAMP_TO_EDGE;
    }
}

GLenum topology(UINT t)
{
    switch (t) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
    }
}

// Vertex attribute formats: components, GL type, normalised, integer.
struct attribute_format {
    DXGI_FORMAT dxgi;
    // Component count, or GL_BGRA in its place: GL takes that token as four components with red
    // and blue swapped, and accepts it only with normalised data.
    GLint size;
    GLenum type;
    bool normalized;
    bool integer;
    UINT bytes;
};

constexpr attribute_format attribute_formats[] = {
    {2, 4, GL_FLOAT, false, false, 16},       {3, 4, GL_UNSIGNED_INT, false, true, 16},
    {4, 4, GL_INT, false, true, 16},          {6, 3, GL_FLOAT, false, false, 12},
    {7, 3, GL_UNSIGNED_INT, false, true, 12}, {10, 4, GL_HALF_FLOAT, false, false, 8},
    {16, 2, GL_FLOAT, false, false, 8},       {17, 2, GL_UNSIGNED_INT, false, true, 8},
    {28, 4, GL_UNSIGNED_BYTE, true, false, 4}, {30, 4, GL_UNSIGNED_BYTE, false, true, 4},
    {34, 2, GL_HALF_FLOAT, false, false, 4},  {41, 1, GL_FLOAT, false, false, 4},
    {42, 1, GL_UNSIGNED_INT, false, true, 4}, {43, 1, GL_INT, false, true, 4},
    {87, GL_BGRA, GL_UNSIGNED_BYTE, true, false, 4},
};

const attribute_format* find_attribute_format(DXGI_FORMAT f)
{
    for (const attribute_format& a : attribute_formats)
        if (a.dxgi == f)
            return &a;
    return nullptr;
}

// HLSL semantics ignore case, so "Position" matches "POSITION". The casts to unsigned char are
// needed because std::tolower is undefined for negative values other than EOF. A null b matches
// nothing.
bool same_name(const std::string& a, const char* b)
{
    if (!b || a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

class device_impl;
class context_impl;

// Every object of the layer knows its device and answers QueryInterface for
// the interfaces it implements.
template <class Interface>
class child : public counted<Interface> {
public:
    // The device pointer is kept without a reference. The context is a child that the device
    // itself owns, so a counted pointer there would form a cycle in which neither count reaches 0.
    // GetDevice adds a reference for its caller.
    explicit child(device_impl* device) : device_(device) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    void GetDevice(ID3D11Device** device) override;
    device_impl* device() const { return device_; }

protected:
    // The IIDs this class answers besides IUnknown.
    virtual bool answers(REFIID riid) const { return false; }

private:
    device_impl* device_;
};

// ---- resources ----

// The part of a buffer or texture that the context works with.
struct resource_data {
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    // The defaults stand for a dimension the resource lacks, so a 1D texture goes through the same
    // size arithmetic with height and depth 1. mips may be 0 on entry to fill_texture, which
    // replaces it with the real count.
    UINT width = 0, height = 1, depth = 1, mips = 1, array = 1, samples = 1;
    DXGI_FORMAT format = 0;
    UINT usage = 0, bind = 0, cpu = 0, misc = 0;
    // 0 for staging textures, which have no GL object. The calls that create views test it, so a
    // staging texture cannot be viewed.
    GLuint name = 0;
    GLenum target = 0;
    const format_info* info = nullptr;
    // Staging textures: every subresource in CPU memory.
    std::vector<unsigned char> memory;
    // Indexed by subresource(): the byte where each one starts in memory, and below it the row
    // pitch.
    std::vector<size_t> offsets;
    std::vector<UINT> pitches;
    // One flag for the whole resource: while one subresource is mapped, Map refuses the others
    // too.
    bool mapped = false;

    bool staging() const { return usage == D3D11_USAGE_STAGING; }
    // D3D's numbering, all mips of slice 0 first: with 4 mips, slice 2 mip 1 is 9. Dividing by
    // mips gives the slice back and the remainder gives the mip.
    UINT subresource(UINT slice, UINT mip) const { return slice * mips + mip; }
};

// Buffers and textures derive from it beside their COM interface, which gives data_of one type to
// look for whatever the shape.
class resource_holder {
public:
    virtual ~resource_holder() = default;
    resource_data data;
};

// Casts sideways from the interface to the holder base of the same object, which needs
// dynamic_cast. Null comes back for a null resource and for an object that is not one of this
// layer's, so callers can catch both with one test.
resource_data* data_of(ID3D11Resource* resource)
{
    auto* holder = dynamic_cast<resource_holder*>(resource);
    return holder ? &holder->data : nullptr;
}

// Runs from the destructors, when the last reference is gone. The dimension picks the matching GL
// delete call, and name 0 means nothing was created.
void delete_gl_object(resource_data& d)
{
    if (!d.name)
        return;
    if (d.dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
        glDeleteBuffers(1, &d.name);
    else
        glDeleteTextures(1, &d.name);
}

class buffer_impl : public child<ID3D11Buffer>, public resource_holder {
public:
    using child::child;
    ~buffer_impl() override { delete_gl_object(data); }
    void GetType(D3D11_RESOURCE_DIMENSION* d) override { *d = D3D11_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = desc_; }
    D3D11_BUFFER_DESC desc_;

protected:
    bool answers(REFIID riid) const override
    {
        return riid == IID_ID3D11Resource || riid == IID_ID3D11Buffer;
    }
};

template <class Interface, class Desc, const IID& Iid>
class texture_impl : public child<Interface>, public resource_holder {
public:
    using child<Interface>::child;
    ~texture_impl() override { delete_gl_object(data); }
    void GetType(D3D11_RESOURCE_DIMENSION* d) override { *d = data.dimension; }
    void GetDesc(Desc* desc) override { *desc = desc_; }
    Desc desc_;

protected:
    bool answers(REFIID riid) const override { return riid == IID_ID3D11Resource || riid == Iid; }
};

using texture1d_impl = texture_impl<ID3D11Texture1D, D3D11_TEXTURE1D_DESC, IID_ID3D11Texture1D>;
using texture2d_impl = texture_impl<ID3D11Texture2D, D3D11_TEXTURE2D_DESC, IID_ID3D11Texture2D>;
using texture3d_impl = texture_impl<ID3D11Texture3D, D3D11_TEXTURE3D_DESC, IID_ID3D11Texture3D>;

// ---- views ----

template <class Interface>
class view_impl : public child<Interface> {
public:
    // The reference on the resource keeps data_ valid, since data_ points into that object. The
    // resource must come from this layer and must not be null; the creating calls check that
    // through data_of first.
    view_impl(device_impl* device, ID3D11Resource* resource)
        : child<Interface>(device), resource_(resource), data_(data_of(resource))
    {
        resource_->AddRef();
    }
    ~view_impl() override
    {
        if (own_name_)
            glDeleteTextures(1, &name_);
        resource_->Release();
    }
    void GetResource(ID3D11Resource** resource) override
    {
        resource_->AddRef();
        *resource = resource_;
    }
    resource_data* data() const { return data_; }
    // name_ is set only when CreateShaderResourceView had to make a separate GL view; otherwise
    // the texture itself is used. attach bypasses this and takes data()->name together with mip.
    GLuint name() const { return name_ ? name_ : data_->name; }
    GLenum target() const { return name_ ? target_ : data_->target; }

    UINT mip = 0;
    GLuint name_ = 0;
    GLenum target_ = 0;
    bool own_name_ = false;

private:
    ID3D11Resource* resource_;
    resource_data* data_;
};

class srv_impl : public view_impl<ID3D11ShaderResourceView> {
public:
    using view_impl::view_impl;
    void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override { *desc = desc_; }
    D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
};
using rtv_impl = view_impl<ID3D11RenderTargetView>;
using dsv_impl = view_impl<ID3D11DepthStencilView>;

// ---- states ----

template <class Interface, class Desc>
class state_impl : public child<Interface> {
public:
    state_impl(device_impl* device, const Desc& desc) : child<Interface>(device), desc_(desc) {}
    ~state_impl() override
    {
        if (sampler)
            glDeleteSamplers(1, &sampler);
    }
    void GetDesc(Desc* desc) override { *desc = desc_; }
    const Desc& desc() const { return desc_; }
    // Set for sampler states only. The other three kinds have no GL object: their desc is
    // translated when a draw finds the matching dirty flag set.
    GLuint sampler = 0;

private:
    Desc desc_;
};

using rasterizer_impl = state_impl<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using depth_stencil_impl = state_impl<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using blend_impl = state_impl<ID3D11BlendState, D3D11_BLEND_DESC>;
using sampler_impl = state_impl<ID3D11SamplerState, D3D11_SAMPLER_DESC>;

// ---- shaders and layouts ----

template <class Interface>
class shader_impl : public child<Interface> {
public:
    using child<Interface>::child;
    ~shader_impl() override { glDeleteProgram(program); }
    GLuint program = 0;
    // Which texture slot and sampler slot feed which GL texture unit, taken from the payload;
    // bind_samplings goes through it at each draw.
    std::vector<platform::shader_sampling> samplings;
};

using vertex_shader_impl = shader_impl<ID3D11VertexShader>;
using geometry_shader_impl = shader_impl<ID3D11GeometryShader>;
using pixel_shader_impl = shader_impl<ID3D11PixelShader>;

class layout_impl : public child<ID3D11InputLayout> {
public:
    using child::child;
    ~layout_impl() override { glDeleteVertexArrays(1, &vao); }
    // The attribute formats and divisors are fixed in the VAO at creation; the buffers are put
    // into it by prepare_draw.
    GLuint vao = 0;
    uint32_t slots = 0; // bit s: the layout reads vertex-buffer slot s
};

// ---- context ----

template <class T>
void set_ref(T*& slot, T* value)
{
    if (slot == value)
        return;
    // The new object is referenced before the old one is released: if the old one held the last
    // reference to it, the other order would destroy it first.
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// What one shader stage has bound, by D3D slot. A non-null entry holds a reference, given back by
// set_ref when it is replaced or when the context is destroyed. Buffers go to GL when they are
// set; views and samplers wait for bind_samplings.
struct stage {
    std::array<ID3D11Buffer*, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT> buffers{};
    std::array<ID3D11ShaderResourceView*, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT> views{};
    std::array<ID3D11SamplerState*, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT> samplers{};
};

struct vertex_binding {
    ID3D11Buffer* buffer = nullptr;
    UINT stride = 0;
    UINT offset = 0;
};

// Indexed by the stage number that the set_ functions take: 0 vertex, 1 geometry, 2 pixel. stages_
// uses the same order.
const char* const stage_prefix[3] = {"VS", "GS", "PS"};

// The context whose state GL holds now; another one must send all again.
context_impl* gl_owner = nullptr;

class context_impl : public child<ID3D11DeviceContext> {
public:
    explicit context_impl(device_impl* device);
    ~context_impl() override;

    // The three entry points of each kind differ only in the stage number they pass, which picks
    // the entry of stages_ and, for constant buffers, the range of GL binding points.
    void VSSetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) override { set_buffers(0, s, n, b); }
    void GSSetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) override { set_buffers(1, s, n, b); }
    void PSSetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) override { set_buffers(2, s, n, b); }
    void VSSetShaderResources(UINT s, UINT n, ID3D11ShaderResourceView* const* v) override { set_views(0, s, n, v); }
    void GSSetShaderResources(UINT s, UINT n, ID3D11ShaderResourceView* const* v) override { set_views(1, s, n, v); }
    void PSSetShaderResources(UINT s, UINT n, ID3D11ShaderResourceView* const* v) override { set_views(2, s, n, v); }
    void VSSetSamplers(UINT s, UINT n, ID3D11SamplerState* const* v) override { set_samplers(0, s, n, v); }
    void GSSetSamplers(UINT s, UINT n, ID3D11SamplerState* const* v) override { set_samplers(1, s, n, v); }
    void PSSetSamplers(UINT s, UINT n, ID3D11SamplerState* const* v) override { set_samplers(2, s, n, v); }
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override
    {
        record_shader(0, shader);
        set_ref(vs_, shader);
        // The program is put into the pipeline by the next prepare_draw, so changing a shader
        // several times between draws costs one GL update.
        programs_dirty_ = true;
    }
    void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) override
    {
        record_shader(1, shader);
        set_ref(gs_, shader);
        programs_dirty_ = true;
    }
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override
    {
        record_shader(2, shader);
        set_ref(ps_, shader);
        programs_dirty_ = true;
    }
    void IASetInputLayout(ID3D11InputLayout* layout) override
    {
        set_ref(layout_, layout);
        vertex_dirty_ = true;
    }
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                            const UINT* strides, const UINT* offsets) override;
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override
    {
        set_ref(index_buffer_, buffer);
        // 42 is the one format read as 32-bit indices; any other is taken as 16-bit.
        index_32_ = format == 42;
        index_offset_ = offset;
        // The index buffer is part of GL's vertex array object, so it shares the flag of the
        // vertex bindings.
        vertex_dirty_ = true;
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override { topology_ = topology(t); }
    void RSSetState(ID3D11RasterizerState* state) override
    {
        set_ref(rasterizer_, state);
        rasterizer_dirty_ = true;
    }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) override
    {
        // Only one viewport is kept, so count comes back as 1 or 0 however many were asked for.
        // viewports may be null to ask for the count alone.
        if (viewports && *count >= 1)
            viewports[0] = viewport_;
        *count = has_viewport_ ? 1 : 0;
    }
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                            ID3D11DepthStencilView* depth) override;
    void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask) override
    {
        set_ref(blend_, state);
        for (int i = 0; i < 4; ++i)
            blend_factor_[i] = factor ? factor[i] : 1.0f;
        sample_mask_ = mask;
        blend_dirty_ = true;
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) override
    {
        set_ref(depth_stencil_, state);
        stencil_reference_ = reference;
        depth_dirty_ = true;
    }
    void Draw(UINT count, UINT start) override { DrawInstanced(count, 1, start, 0); }
    void DrawIndexed(UINT count, UINT start, INT base) override
    {
        DrawIndexedInstanced(count, 1, start, base, 0);
    }
    void DrawInstanced(UINT count, UINT instances, UINT start, UINT first_instance) override;
    void DrawIndexedInstanced(UINT count, UINT instances, UINT start, INT base,
                              UINT first_instance) override;
    HRESULT Map(ID3D11Resource* resource, UINT subresource, UINT type, UINT flags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void Unmap(ID3D11Resource* resource, UINT subresource) override;
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4]) override;
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                               UINT8 stencil) override;
    void CopyResource(ID3D11Resource* target, ID3D11Resource* source) override;
    void ResolveSubresource(ID3D11Resource* target, UINT target_sub, ID3D11Resource* source,
                            UINT source_sub, DXGI_FORMAT format) override;

    // Gives GL this context's state when another context had it.
    void make_current();
    // Draws the texture onto the default framebuffer, scaled, row 0 at the top.
    void present(const resource_data& back_buffer, int width, int height);

protected:
    bool answers(REFIID riid) const override { return riid == IID_ID3D11DeviceContext; }

private:
    void set_buffers(int s, UINT start, UINT count, ID3D11Buffer* const* buffers);
    void set_views(int s, UINT start, UINT count, ID3D11ShaderResourceView* const* views);
    void set_samplers(int s, UINT start, UINT count, ID3D11SamplerState* const* samplers);
    void record_shader(int s, IUnknown* shader);
    bool prepare_draw();
    void apply_rasterizer();
    void apply_depth_stencil();
    void apply_blend();
    void bind_samplings(const std::vector<platform::shader_sampling>& samplings, int s);
    void attach(GLuint fbo, GLenum attachment, view_impl<ID3D11RenderTargetView>* view);

    std::array<stage, 3> stages_{};
    ID3D11VertexShader* vs_ = nullptr;
    ID3D11GeometryShader* gs_ = nullptr;
    ID3D11PixelShader* ps_ = nullptr;
    ID3D11InputLayout* layout_ = nullptr;
    std::array<vertex_binding, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> vertex_buffers_{};
    ID3D11Buffer* index_buffer_ = nullptr;
    bool index_32_ = false;
    UINT index_offset_ = 0;
    GLenum topology_ = GL_TRIANGLES;
    ID3D11RasterizerState* rasterizer_ = nullptr;
    ID3D11DepthStencilState* depth_stencil_ = nullptr;
    UINT stencil_reference_ = 0;
    ID3D11BlendState* blend_ = nullptr;
    float blend_factor_[4] = {1, 1, 1, 1};
    UINT sample_mask_ = 0xFFFFFFFF;
    std::array<ID3D11RenderTargetView*, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> targets_{};
    ID3D11DepthStencilView* depth_view_ = nullptr;
    D3D11_VIEWPORT viewport_;
    bool has_viewport_ = false;

    // draw_fbo_ carries the bound targets and stays bound for drawing; scratch_fbo_ takes the
    // target of a clear or resolve and read_fbo_ the source of a resolve or present, both attached
    // for one operation only. empty_vao_ stands in when no input layout is set, because core GL
    // refuses to draw without a VAO.
    GLuint pipeline_ = 0, empty_vao_ = 0, draw_fbo_ = 0, scratch_fbo_ = 0, read_fbo_ = 0;
    // One flag per group of GL state, all true at first so that the first draw sends everything.
    // Code that changes such state outside prepare_draw must set the flag again, as the clears and
    // blits do.
    bool programs_dirty_ = true, vertex_dirty_ = true, rasterizer_dirty_ = true,
         depth_dirty_ = true, blend_dirty_ = true;
};

// ---- device ----

class device_impl : public counted<ID3D11Device> {
public:
    device_impl(IDXGIAdapter* adapter, D3D_FEATURE_LEVEL level);
    ~device_impl() override;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                         ID3D11Buffer** buffer) override;
    HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture1D** texture) override;
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture2D** texture) override;
    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture3D** texture) override;
    HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                     const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override;
    HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                   const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view) override;
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const void* desc,
                                   ID3D11DepthStencilView** view) override;
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                              const void* bytecode, SIZE_T length,
                              ID3D11InputLayout** layout) override;
    HRESULT CreateVertexShader(const void* code, SIZE_T length, ID3D11ClassLinkage*,
                               ID3D11VertexShader** shader) override
    {
        return create_shader<vertex_shader_impl>(code, length, platform::shader_stage::vertex,
                                                 "CreateVertexShader", shader);
    }
    HRESULT CreateGeometryShader(const void* code, SIZE_T length, ID3D11ClassLinkage*,
                                 ID3D11GeometryShader** shader) override
    {
        return create_shader<geometry_shader_impl>(code, length, platform::shader_stage::geometry,
                                                   "CreateGeometryShader", shader);
    }
    HRESULT CreatePixelShader(const void* code, SIZE_T length, ID3D11ClassLinkage*,
                              ID3D11PixelShader** shader) override
    {
        return create_shader<pixel_shader_impl>(code, length, platform::shader_stage::pixel,
                                                "CreatePixelShader", shader);
    }
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override
    {
        return create_state<blend_impl>("CreateBlendState", desc, state);
    }
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                    ID3D11DepthStencilState** state) override
    {
        return create_state<depth_stencil_impl>("CreateDepthStencilState", desc, state);
    }
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                  ID3D11RasterizerState** state) override
    {
        return create_state<rasterizer_impl>("CreateRasterizerState", desc, state);
    }
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* levels) override;
    void GetImmediateContext(ID3D11DeviceContext** context) override
    {
        context_->AddRef();
        *context = context_;
    }
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return level_; }

    IDXGIAdapter* adapter() const { return adapter_; }
    context_impl* context() const { return context_; }

private:
    template <class Impl, class Desc, class Interface>
    HRESULT create_state(const char* call, const Desc* desc, Interface** out)
    {
        HRESULT forced;
        // Arguments are checked before the forced result, so a bad call gets E_INVALIDARG even
        // when another result is forced for it. The desc is copied as given; only sampler states
        // are translated at creation, by CreateSamplerState.
        if (!out || !desc)
            return E_INVALIDARG;
        if (platform::detail::forced_result(call, forced))
            return forced;
        *out = new Impl(this, *desc);
        return S_OK;
    }
    template <class Impl, class Interface>
    HRESULT create_shader(const void* code, SIZE_T length, platform::shader_stage stage,
                          const char* call, Interface** out);
    HRESULT fill_texture(resource_data& d, const D3D11_SUBRESOURCE_DATA* data);

    IDXGIAdapter* adapter_;
    D3D_FEATURE_LEVEL level_;
    context_impl* context_ = nullptr;
};

// A separate object with its own count that keeps the device alive. Each query of the device for
// IDXGIDevice makes a new one, and interfaces it does not know are passed on to the device.
class dxgi_device_impl : public counted<IDXGIDevice> {
public:
    explicit dxgi_device_impl(device_impl* device) : device_(device) { device_->AddRef(); }
    ~dxgi_device_impl() override { device_->Release(); }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IDXGIDevice || riid == IID_IUnknown) {
            AddRef();
            *object = static_cast<IDXGIDevice*>(this);
            return S_OK;
        }
        return device_->QueryInterface(riid, object);
    }
    HRESULT GetParent(REFIID riid, void** parent) override
    {
        if (!(riid == IID_IDXGIAdapter))
            return E_NOINTERFACE;
        return GetAdapter(reinterpret_cast<IDXGIAdapter**>(parent));
    }
    HRESULT GetAdapter(IDXGIAdapter** adapter) override
    {
        device_->adapter()->AddRef();
        *adapter = device_->adapter();
        return S_OK;
    }

private:
    device_impl* device_;
};

template <class Interface>
HRESULT child<Interface>::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || answers(riid)) {
        // The caller gets a reference of its own and must release it. On a refusal the pointer is
        // set to null, so no old value is left in it.
        this->AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

template <class Interface>
void child<Interface>::GetDevice(ID3D11Device** device)
{
    device_->AddRef();
    *device = device_;
}

// ---- device implementation ----

device_impl::device_impl(IDXGIAdapter* adapter, D3D_FEATURE_LEVEL level)
    : adapter_(adapter), level_(level)
{
    adapter_->AddRef();
    // The context creates GL objects in its constructor, so a GL context must be current by now;
    // D3D11CreateDevice sees to that.
    context_ = new context_impl(this);
}

device_impl::~device_impl()
{
    context_->Release();
    adapter_->Release();
}

HRESULT device_impl::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_ID3D11Device) {
        AddRef();
        *object = static_cast<ID3D11Device*>(this);
        return S_OK;
    }
    // The wrapper is born with one reference, which passes to the caller, so there is no AddRef
    // here; it adds its own reference to this device.
    if (riid == IID_IDXGIDevice) {
        *object = static_cast<IDXGIDevice*>(new dxgi_device_impl(this));
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT device_impl::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Buffer** out)
{
    HRESULT forced;
    if (!desc || !out || desc->ByteWidth == 0)
        return E_INVALIDARG;
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && !data)
        return E_INVALIDARG;
    if (platform::detail::forced_result("CreateBuffer", forced))
        return forced;
    auto* b = new buffer_impl(this);
    b->desc_ = *desc;
    b->data.dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
    b->data.width = desc->ByteWidth;
    b->data.usage = desc->Usage;
    b->data.bind = desc->BindFlags;
    b->data.cpu = desc->CPUAccessFlags;
    glCreateBuffers(1, &b->data.name);
    // With flags 0 the CPU can neither map the storage nor update it afterwards. The other usages
    // need GL_MAP_WRITE_BIT, without which the glMapNamedBufferRange in Map would fail.
    const GLbitfield flags = desc->Usage == D3D11_USAGE_IMMUTABLE
                                 ? 0
                                 : GL_DYNAMIC_STORAGE_BIT | GL_MAP_WRITE_BIT;
    glNamedBufferStorage(b->data.name, desc->ByteWidth, data ? data->pSysMem : nullptr, flags);
    *out = b;
    return S_OK;
}

// Upload of one subresource with the caller's pitches; rows are repacked when
// the pitch is no whole number of texels.
void upload(const resource_data& d, UINT mip, UINT layer, const D3D11_SUBRESOURCE_DATA& src)
{
    const format_info& f = *d.info;
    const UINT w = mip_size(d.width, mip);
    // Sizes a shape lacks are pinned to 1, here and on the next line, so the copy loops cover 1D,
    // 2D and 3D alike.
    const UINT h = d.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D ? 1 : mip_size(d.height, mip);
    const UINT z = d.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? mip_size(d.depth, mip) : 1;
    const size_t tight = row_bytes(f, w);
    const UINT rows = row_count(f, h);
    // A pitch of 0 means the rows follow each other tightly, and a slice pitch of 0 means the
    // slices do. For compressed formats a row is a row of blocks.
    const size_t pitch = src.SysMemPitch ? src.SysMemPitch : tight;
    const size_t slice = src.SysMemSlicePitch ? src.SysMemSlicePitch : pitch * rows;
    // Each upload is repacked, whatever its pitch: GL's row length counts texels, so it could not
    // express a pitch of, say, 10 bytes for 4-byte texels. The cost is one extra copy of the
    // level.
    std::vector<unsigned char> packed(tight * rows * z);
    const auto* in = static_cast<const unsigned char*>(src.pSysMem);
    for (UINT s = 0; s < z; ++s)
        for (UINT r = 0; r < rows; ++r)
            std::memcpy(&packed[(s * rows + r) * tight], in + s * slice + r * pitch, tight);
    // The packed rows have no padding, but GL assumes rows aligned to 4 bytes unless told
    // otherwise: a 3-texel row of the one-byte format 61 would be read as if it took 4 bytes. The
    // row length is global state too, so it is set as well.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const GLsizei size = static_cast<GLsizei>(packed.size());
    const bool layered = d.target == GL_TEXTURE_2D_ARRAY || d.target == GL_TEXTURE_CUBE_MAP ||
                         d.target == GL_TEXTURE_CUBE_MAP_ARRAY;
    if (d.target == GL_TEXTURE_1D) {
        if (f.compressed)
            glCompressedTextureSubImage1D(d.name, mip, 0, w, f.internal, size, packed.data());
        else
            glTextureSubImage1D(d.name, mip, 0, w, f.format, f.type, packed.data());
    } else if (d.target == GL_TEXTURE_1D_ARRAY || d.target == GL_TEXTURE_2D) {
        // For a 1D array GL addresses the layer as the y coordinate; h is 1, so just that row is
        // written.
        const GLint y = d.target == GL_TEXTURE_1D_ARRAY ? layer : 0;
        if (f.compressed)
            glCompressedTextureSubImage2D(d.name, mip, 0, y, w, h, f.internal, size, packed.data());
        else
            glTextureSubImage2D(d.name, mip, 0, y, w, h, f.format, f.type, packed.data());
    } else {
        // Array slices and cube faces are addressed as z and written one at a time, z being 1 for
        // them; a 3D texture starts at 0 and writes all its depth.
        const GLint zoffset = layered ? layer : 0;
        if (f.compressed)
            glCompressedTextureSubImage3D(d.name, mip, 0, 0, zoffset, w, h, z, f.internal, size,
                                          packed.data());
        else
            glTextureSubImage3D(d.name, mip, 0, 0, zoffset, w, h, z, f.format, f.type,
                                packed.data());
    }
}

// Does the work shared by the three texture calls: looks up the format, settles the mip count,
// then makes either CPU memory or GL storage and fills it. It returns at the first failure and
// leaves cleaning up to finish_texture.
HRESULT device_impl::fill_texture(resource_data& d, const D3D11_SUBRESOURCE_DATA* data)
{
    d.info = find_format(d.format);
    if (!d.info || d.width == 0)
        return E_INVALIDARG;
    // 0 asks for the full chain down to a single texel. For a largest side of 256 the loop stops
    // at 256 >> 9 = 0, so mips becomes 9: 256, 128 and so on to 1.
    if (d.mips == 0) {
        const UINT largest = std::max({d.width, d.height, d.depth});
        while ((largest >> d.mips) > 0)
            ++d.mips;
    }
    if (d.usage == D3D11_USAGE_IMMUTABLE && !data)
        return E_INVALIDARG;
    // GL's multisample textures have a single level and no compressed formats, and here only 2D
    // ones may have samples.
    if (d.samples > 1 && (d.info->compressed || d.mips != 1 ||
                          d.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D))
        return E_INVALIDARG;
    if (d.staging()) {
        // 256-byte rows, as drivers align them.
        size_t total = 0;
        for (UINT a = 0; a < d.array; ++a)
            for (UINT m = 0; m < d.mips; ++m) {
                // 100 texels of 4 bytes are 400 bytes: (400 + 255) / 256 * 256 = 512. Code reading
                // the mapped memory has to step by RowPitch, not by the width.
                const UINT pitch = static_cast<UINT>((row_bytes(*d.info, mip_size(d.width, m)) + 255) / 256 * 256);
                // offsets and pitches grow in the order of subresource(), slices outside and mips
                // inside, so that number indexes them directly.
                d.offsets.push_back(total);
                d.pitches.push_back(pitch);
                total += static_cast<size_t>(pitch) * row_count(*d.info, mip_size(d.height, m)) *
                         mip_size(d.depth, m);
            }
        d.memory.assign(total, 0);
        return S_OK;
    }
    // A cube needs six faces, so the flag counts only when the slices are a multiple of 6: 6
    // slices make a cube map, 12 a cube map array, and with 8 the texture is an ordinary 2D array.
    const bool cube = (d.misc & D3D11_RESOURCE_MISC_TEXTURECUBE) && d.array % 6 == 0;
    switch (d.dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        d.target = d.array > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
        if (d.samples > 1)
            d.target = d.array > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
        else if (cube)
            d.target = d.array == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_CUBE_MAP_ARRAY;
        else
            d.target = d.array > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
        break;
    default: d.target = GL_TEXTURE_3D; break;
    }
    // Forget errors of earlier calls (a lost context keeps reporting one).
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // The glTextureStorage calls below make immutable storage, all levels at once, which
    // glTextureView requires later. The error queue was emptied above, so that an error found
    // afterwards can be put down to these calls.
    glCreateTextures(d.target, 1, &d.name);
    const GLenum fi = d.info->internal;
    switch (d.target) {
    case GL_TEXTURE_1D: glTextureStorage1D(d.name, d.mips, fi, d.width); break;
    case GL_TEXTURE_1D_ARRAY: glTextureStorage2D(d.name, d.mips, fi, d.width, d.array); break;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_CUBE_MAP: glTextureStorage2D(d.name, d.mips, fi, d.width, d.height); break;
    case GL_TEXTURE_2D_MULTISAMPLE:
        glTextureStorage2DMultisample(d.name, d.samples, fi, d.width, d.height, GL_TRUE);
        break;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        glTextureStorage3DMultisample(d.name, d.samples, fi, d.width, d.height, d.array, GL_TRUE);
        break;
    case GL_TEXTURE_3D: glTextureStorage3D(d.name, d.mips, fi, d.width, d.height, d.depth); break;
    // 2D arrays and cube map arrays. d.array counts single slices, so a cube map array passes six
    // for each cube, as GL wants.
    default: glTextureStorage3D(d.name, d.mips, fi, d.width, d.height, d.array); break;
    }
    // The GL name may exist already; it is deleted when finish_texture releases the object.
    if (glGetError() != GL_NO_ERROR)
        return E_OUTOFMEMORY;
    if (data) {
        // A 3D texture is one slice with depth, and upload writes its whole depth from one entry
        // of data.
        const UINT slices = d.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? 1 : d.array;
        for (UINT a = 0; a < slices; ++a)
            for (UINT m = 0; m < d.mips; ++m)
                upload(d, m, a, data[d.subresource(a, m)]);
    }
    return S_OK;
}

template <class Impl, class Desc>
HRESULT finish_texture(device_impl* device, Impl* t, const Desc* desc, HRESULT hr, Impl** out)
{
    // The release drops the only reference, which destroys the object and any GL name it got. out
    // stays untouched; the callers start it at null.
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    t->desc_ = *desc;
    *out = t;
    return S_OK;
}

void take_common(resource_data& d, UINT usage, UINT bind, UINT cpu, UINT misc, DXGI_FORMAT format)
{
    d.usage = usage;
    d.bind = bind;
    d.cpu = cpu;
    d.misc = misc;
    d.format = format;
}

HRESULT device_impl::CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc,
                                     const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture1D** out)
{
    HRESULT forced;
    if (!desc || !out)
        return E_INVALIDARG;
    if (platform::detail::forced_result("CreateTexture1D", forced))
        return forced;
    auto* t = new texture1d_impl(this);
    resource_data& d = t->data;
    d.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE1D;
    d.width = desc->Width;
    d.mips = desc->MipLevels;
    d.array = std::max(1u, desc->ArraySize);
    take_common(d, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags, desc->Format);
    texture1d_impl* result = nullptr;
    const HRESULT hr = finish_texture(this, t, desc, fill_texture(d, data), &result);
    *out = result;
    return hr;
}

HRESULT device_impl::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                     const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out)
{
    HRESULT forced;
    if (!desc || !out || desc->Height == 0)
        return E_INVALIDARG;
    if (platform::detail::forced_result("CreateTexture2D", forced))
        return forced;
    auto* t = new texture2d_impl(this);
    resource_data& d = t->data;
    d.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    d.width = desc->Width;
    d.height = desc->Height;
    d.mips = desc->MipLevels;
    d.array = std::max(1u, desc->ArraySize);
    d.samples = std::max(1u, desc->SampleDesc.Count);
    take_common(d, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags, desc->Format);
    texture2d_impl* result = nullptr;
    const HRESULT hr = finish_texture(this, t, desc, fill_texture(d, data), &result);
    // result is null after a failure, and then d lies in a destroyed object, so this test guards
    // the read of d too. A request for 0 levels is answered by GetDesc with the real count, 9 for
    // a 256 x 256 texture.
    if (result)
        result->desc_.MipLevels = d.mips;
    *out = result;
    return hr;
}

HRESULT device_impl::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                     const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out)
{
    HRESULT forced;
    if (!desc || !out || desc->Height == 0 || desc->Depth == 0)
        return E_INVALIDARG;
    if (platform::detail::forced_result("CreateTexture3D", forced))
        return forced;
    auto* t = new texture3d_impl(this);
    resource_data& d = t->data;
    d.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    d.width = desc->Width;
    d.height = desc->Height;
    d.depth = desc->Depth;
    d.mips = desc->MipLevels;
    take_common(d, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags, desc->Format);
    texture3d_impl* result = nullptr;
    const HRESULT hr = finish_texture(this, t, desc, fill_texture(d, data), &result);
    *out = result;
    return hr;
}

// The GL target a view dimension reads through.
GLenum view_target(D3D11_SRV_DIMENSION d)
{
    switch (d) {
    case D3D11_SRV_DIMENSION_TEXTURE1D: return GL_TEXTURE_1D;
    case D3D11_SRV_DIMENSION_TEXTURE1DARRAY: return GL_TEXTURE_1D_ARRAY;
    case D3D11_SRV_DIMENSION_TEXTURE2D: return GL_TEXTURE_2D;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY: return GL_TEXTURE_2D_ARRAY;
    case D3D11_SRV_DIMENSION_TEXTURE2DMS: return GL_TEXTURE_2D_MULTISAMPLE;
    case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY: return GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
    case D3D11_SRV_DIMENSION_TEXTURE3D: return GL_TEXTURE_3D;
    case D3D11_SRV_DIMENSION_TEXTURECUBE: return GL_TEXTURE_CUBE_MAP;
    default: return 0;
    }
}

HRESULT device_impl::CreateShaderResourceView(ID3D11Resource* resource,
                                              const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                              ID3D11ShaderResourceView** out)
{
    HRESULT forced;
    resource_data* d = data_of(resource);
    // data_of answers null for a null resource, so a missing one is caught here as well. The test
    // of d->name shuts out staging textures, which have no GL object to sample.
    if (!d || !out || !(d->bind & D3D11_BIND_SHADER_RESOURCE) || !d->name ||
        d->dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
        return E_INVALIDARG;
    if (platform::detail::forced_result("CreateShaderResourceView", forced))
        return forced;
    auto* v = new srv_impl(this, resource);
    if (desc) {
        v->desc_ = *desc;
        const GLenum target = view_target(desc->ViewDimension);
        if (target == 0) {
            v->Release();
            return E_INVALIDARG;
        }
        // A view of another shape or range than the texture reads a GL view of it.
        const bool whole = desc->MostDetailedMip == 0 && desc->MipLevels >= d->mips &&
                           desc->FirstArraySlice == 0;
        if (target != d->target || !whole) {
            // GL demands exactly one layer for a view that is not an array and six for a cube map,
            // so ArraySize counts only for the array shapes.
            const bool arrayed = target == GL_TEXTURE_1D_ARRAY || target == GL_TEXTURE_2D_ARRAY ||
                                 target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
            const UINT layers = target == GL_TEXTURE_CUBE_MAP ? 6 : arrayed ? desc->ArraySize : 1;
            // glTextureView wants a name that has never had a target, so it comes from
            // glGenTextures; one from glCreateTextures would be refused.
            glGenTextures(1, &v->name_);
            // MipLevels may be larger than what is left, as with D3D's -1 for all: a 9-level
            // texture viewed from level 2 with 0xFFFFFFFF gets min(0xFFFFFFFF, 9 - 2) = 7 levels.
            glTextureView(v->name_, target, d->name, d->info->internal, desc->MostDetailedMip,
                          std::min(desc->MipLevels, d->mips - desc->MostDetailedMip),
                          desc->FirstArraySlice, layers);
            v->target_ = target;
            v->own_name_ = true;
        }
    } else {
        v->desc_.Format = d->format;
        v->desc_.MipLevels = d->mips;
        v->desc_.ArraySize = d->array;
    }
    *out = v;
    return S_OK;
}

HRESULT device_impl::CreateRenderTargetView(ID3D11Resource* resource,
                                            const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                            ID3D11RenderTargetView** out)
{
    HRESULT forced;
    resource_data* d = data_of(resource);
    if (!d || !out || !(d->bind & D3D11_BIND_RENDER_TARGET) || !d->name || !d->info->renderable)
        return E_INVALIDARG;
    if (platform::detail::forced_result("CreateRenderTargetView", forced))
        return forced;
    auto* v = new rtv_impl(this, resource);
    v->mip = desc ? desc->MipSlice : 0;
    *out = v;
    return S_OK;
}

HRESULT device_impl::CreateDepthStencilView(ID3D11Resource* resource, const void*,
                                            ID3D11DepthStencilView** out)
{
    HRESULT forced;
    resource_data* d = data_of(resource);
    // 45 is the one depth-stencil format in the table, GL_DEPTH24_STENCIL8. Depth views are
    // attached to GL_DEPTH_STENCIL_ATTACHMENT, which needs both parts.
    if (!d || !out || !(d->bind & D3D11_BIND_DEPTH_STENCIL) || !d->name || d->format != 45)
        return E_INVALIDARG;
    if (platform::detail::forced_result("CreateDepthStencilView", forced))
        return forced;
    *out = new dsv_impl(this, resource);
    return S_OK;
}

// A static inside the function, so it is built at first use. It holds the log of the latest shader
// that failed to link; a later success does not clear it.
std::string& shader_log()
{
    static std::string log;
    return log;
}

template <class Impl, class Interface>
HRESULT device_impl::create_shader(const void* code, SIZE_T length, platform::shader_stage stage,
                                   const char* call, Interface** out)
{
    HRESULT forced;
    platform::shader_payload payload;
    // The payload names its own stage, so a pixel shader handed to CreateVertexShader is refused
    // before GL sees it.
    if (!out || !platform::read_shader_payload(code, length, payload) || payload.stage != stage)
        return E_INVALIDARG;
    if (platform::detail::forced_result(call, forced))
        return forced;
    const GLenum type = stage == platform::shader_stage::vertex     ? GL_VERTEX_SHADER
                        : stage == platform::shader_stage::geometry ? GL_GEOMETRY_SHADER
                                                                    : GL_FRAGMENT_SHADER;
    const char* text = payload.glsl.c_str();
    // Compiles and links in one step into a separable program with a single stage, the kind
    // glUseProgramStages can combine. linked starts at 0, so a failure to make a program at all
    // also ends in the branch below.
    const GLuint program = glCreateShaderProgramv(type, 1, &text);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        GLint size = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &size);
        // At least one byte, so that GL has room for its closing zero even when the log is empty;
        // the resize then drops that zero.
        std::string log(static_cast<size_t>(std::max(size, 1)), '\0');
        glGetProgramInfoLog(program, size, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        shader_log() = log;
        glDeleteProgram(program);
        return E_FAIL;
    }
    auto* s = new Impl(this);
    s->program = program;
    s->samplings = payload.samplings;
    *out = s;
    return S_OK;
}

// Matches the elements against the inputs listed in the vertex shader's payload and fixes the
// result in a VAO. Elements the shader does not read are left out but still take up their space in
// the offsets; an input with no matching element makes the whole call fail.
HRESULT device_impl::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                       const void* bytecode, SIZE_T length,
                                       ID3D11InputLayout** out)
{
    HRESULT forced;
    platform::shader_payload payload;
    if (!out || (count && !elements) || !platform::read_shader_payload(bytecode, length, payload) ||
        payload.stage != platform::shader_stage::vertex)
        return E_INVALIDARG;
    if (platform::detail::forced_result("CreateInputLayout", forced))
        return forced;
    // Offsets of appended elements run on per slot.
    std::vector<UINT> offsets(count);
    std::array<UINT, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> next{};
    for (UINT i = 0; i < count; ++i) {
        const attribute_format* a = find_attribute_format(elements[i].Format);
        // All formats and slots are checked before the VAO exists, so this return has nothing to
        // clean up and the second format lookup below cannot give null.
        if (!a || elements[i].InputSlot >= next.size())
            return E_INVALIDARG;
        // run is where the last element of this slot ended. Formats 6 (12 bytes) and 16 (8 bytes)
        // appended to slot 0 land at 0 and 12, and the next one at 20; slot 1 starts again from 0.
        UINT& run = next[elements[i].InputSlot];
        offsets[i] = elements[i].AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT
                         ? run
                         : elements[i].AlignedByteOffset;
        run = offsets[i] + a->bytes;
    }
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    uint32_t slots = 0;
    for (const platform::shader_input& in : payload.inputs) {
        UINT i = 0;
        while (i < count && !(same_name(in.semantic, elements[i].SemanticName) &&
                              elements[i].SemanticIndex == in.index))
            ++i;
        if (i == count) {
            glDeleteVertexArrays(1, &vao);
            return E_INVALIDARG;
        }
        const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
        const attribute_format& a = *find_attribute_format(e.Format);
        glEnableVertexArrayAttrib(vao, in.location);
        if (a.integer)
            glVertexArrayAttribIFormat(vao, in.location, a.size, a.type, offsets[i]);
        else
            glVertexArrayAttribFormat(vao, in.location, a.size, a.type, a.normalized, offsets[i]);
        // The GL binding point has the same number as the D3D slot, which prepare_draw relies on
        // when it sets the buffers.
        glVertexArrayAttribBinding(vao, in.location, e.InputSlot);
        // Divisor 0 moves on with each vertex; a step rate of 1 moves on with each instance.
        glVertexArrayBindingDivisor(vao, e.InputSlot,
                                    e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA
                                        ? e.InstanceDataStepRate
                                        : 0);
        slots |= 1u << e.InputSlot;
    }
    auto* layout = new layout_impl(this);
    layout->vao = vao;
    layout->slots = slots;
    *out = layout;
    return S_OK;
}

// The filter is a set of bits: 0x1 linear between mips, 0x10 linear minification, 0x40
// anisotropic; CreateSamplerState also tests 0x4 for linear magnification and 0x80 for comparison.
// 0x14 thus gives GL_LINEAR_MIPMAP_NEAREST here.
GLenum min_filter(D3D11_FILTER f)
{
    const bool min_linear = f & 0x10, mip_linear = f & 0x1;
    if (f & 0x40)
        return GL_LINEAR_MIPMAP_LINEAR;
    if (min_linear)
        return mip_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    return mip_linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

HRESULT device_impl::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out)
{
    const HRESULT hr = create_state<sampler_impl>("CreateSamplerState", desc, out);
    if (FAILED(hr))
        return hr;
    auto* s = static_cast<sampler_impl*>(*out);
    GLuint& n = s->sampler;
    glCreateSamplers(1, &n);
    glSamplerParameteri(n, GL_TEXTURE_MIN_FILTER, min_filter(desc->Filter));
    glSamplerParameteri(n, GL_TEXTURE_MAG_FILTER,
                        (desc->Filter & 0x44) ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(n, GL_TEXTURE_WRAP_S, address_mode(desc->AddressU));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_T, address_mode(desc->AddressV));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_R, address_mode(desc->AddressW));
    glSamplerParameterf(n, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
    // -1000 and 1000 are GL's own defaults for the two limits. D3D callers commonly pass the
    // largest float to mean no limit, which the clamp brings into that range.
    glSamplerParameterf(n, GL_TEXTURE_MIN_LOD, std::max(desc->MinLOD, -1000.0f));
    glSamplerParameterf(n, GL_TEXTURE_MAX_LOD, std::min(desc->MaxLOD, 1000.0f));
    glSamplerParameterfv(n, GL_TEXTURE_BORDER_COLOR, desc->BorderColor);
    if (desc->Filter & 0x40)
        glSamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            static_cast<float>(std::clamp(desc->MaxAnisotropy, 1u, 16u)));
    if (desc->Filter & 0x80) {
        glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(n, GL_TEXTURE_COMPARE_FUNC, comparison(desc->ComparisonFunc));
    }
    return S_OK;
}

HRESULT device_impl::CheckFormatSupport(DXGI_FORMAT format, UINT* support)
{
    const format_info* f = find_format(format);
    if (!f || !support)
        return E_FAIL;
    *support = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
    // 45 is marked renderable in the table but as a depth target, so it does not report the colour
    // target bits.
    if (f->renderable && format != 45)
        *support |= D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
    return S_OK;
}

HRESULT device_impl::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* levels)
{
    const format_info* f = find_format(format);
    if (!f || !levels)
        return E_INVALIDARG;
    *levels = 0;
    // One sample is no multisampling, so each format in the table has it. Otherwise levels stays 0
    // unless GL lists the exact count: with 2, 4 and 8 listed, asking for 3 gives 0 and S_OK.
    if (count == 1) {
        *levels = 1;
        return S_OK;
    }
    if (f->compressed || !f->renderable)
        return S_OK;
    GLint n = 0;
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, f->internal, GL_NUM_SAMPLE_COUNTS, 1, &n);
    std::vector<GLint> counts(static_cast<size_t>(std::max(n, 0)));
    if (n > 0)
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, f->internal, GL_SAMPLES, n, counts.data());
    if (std::find(counts.begin(), counts.end(), static_cast<GLint>(count)) != counts.end())
        *levels = 1;
    return S_OK;
}

// ---- context implementation ----

context_impl::context_impl(device_impl* device) : child(device)
{
    glCreateProgramPipelines(1, &pipeline_);
    glCreateVertexArrays(1, &empty_vao_);
    glCreateFramebuffers(1, &draw_fbo_);
    glCreateFramebuffers(1, &scratch_fbo_);
    glCreateFramebuffers(1, &read_fbo_);
}

context_impl::~context_impl()
{
    // The bound objects are given back first. Views, shaders and buffers may lose their last
    // reference here and delete their own GL names, so the GL context must still be current.
    for (stage& s : stages_) {
        for (auto& b : s.buffers)
            set_ref(b, static_cast<ID3D11Buffer*>(nullptr));
        for (auto& v : s.views)
            set_ref(v, static_cast<ID3D11ShaderResourceView*>(nullptr));
        for (auto& v : s.samplers)
            set_ref(v, static_cast<ID3D11SamplerState*>(nullptr));
    }
    for (auto& v : vertex_buffers_)
        set_ref(v.buffer, static_cast<ID3D11Buffer*>(nullptr));
    for (auto& t : targets_)
        set_ref(t, static_cast<ID3D11RenderTargetView*>(nullptr));
    set_ref(depth_view_, static_cast<ID3D11DepthStencilView*>(nullptr));
    set_ref(vs_, static_cast<ID3D11VertexShader*>(nullptr));
    set_ref(gs_, static_cast<ID3D11GeometryShader*>(nullptr));
    set_ref(ps_, static_cast<ID3D11PixelShader*>(nullptr));
    set_ref(layout_, static_cast<ID3D11InputLayout*>(nullptr));
    set_ref(index_buffer_, static_cast<ID3D11Buffer*>(nullptr));
    set_ref(rasterizer_, static_cast<ID3D11RasterizerState*>(nullptr));
    set_ref(depth_stencil_, static_cast<ID3D11DepthStencilState*>(nullptr));
    set_ref(blend_, static_cast<ID3D11BlendState*>(nullptr));
    glDeleteProgramPipelines(1, &pipeline_);
    glDeleteVertexArrays(1, &empty_vao_);
    glDeleteFramebuffers(1, &draw_fbo_);
    glDeleteFramebuffers(1, &scratch_fbo_);
    glDeleteFramebuffers(1, &read_fbo_);
    // Without this a new context allocated at the same address would pass for the owner and skip
    // sending its state.
    if (gl_owner == this)
        gl_owner = nullptr;
}

// Claims GL for this context. What prepare_draw does not send is sent at once: clip convention,
// framebuffer, pipeline, viewport and constant buffers. The rest is only marked dirty, and the
// next draw sends it.
void context_impl::make_current()
{
    if (gl_owner == this)
        return;
    // Set before the calls below, because RSSetViewports and set_buffers send to GL only for the
    // owner.
    gl_owner = this;
    // D3D's conventions: depth from 0 to 1 rather than -1 to 1, and y growing downwards in window
    // space. Rendered textures then have their top row first, the same as uploaded ones, and the
    // flip is left to present.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_MULTISAMPLE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo_);
    glBindProgramPipeline(pipeline_);
    programs_dirty_ = vertex_dirty_ = rasterizer_dirty_ = depth_dirty_ = blend_dirty_ = true;
    if (has_viewport_)
        RSSetViewports(1, &viewport_);
    for (int s = 0; s < 3; ++s)
        set_buffers(s, 0, 0, nullptr);
}

// Stores the bindings, then sends them if this context owns GL; otherwise they wait for
// make_current. Slots past the end are ignored, and a null array unbinds the range.
void context_impl::set_buffers(int s, UINT start, UINT count, ID3D11Buffer* const* buffers)
{
    auto& slots = stages_[s].buffers;
    for (UINT i = 0; i < count && start + i < slots.size(); ++i)
        set_ref(slots[start + i], buffers ? buffers[i] : nullptr);
    if (gl_owner != this)
        return;
    // Each stage has its own run of GL uniform bindings, 14 long in D3D 11: VS 0 to 13, GS 14 to
    // 27, PS 28 to 41. The GLSL in the payloads has to use the same numbers.
    const UINT base = static_cast<UINT>(s) * D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
    // count 0 (from make_current): send every slot again.
    const UINT first = count ? start : 0, last = count ? std::min<UINT>(start + count, slots.size())
                                                    : static_cast<UINT>(slots.size());
    for (UINT i = first; i < last; ++i) {
        resource_data* d = slots[i] ? data_of(slots[i]) : nullptr;
        glBindBufferBase(GL_UNIFORM_BUFFER, base + i, d ? d->name : 0);
    }
}

// No GL call and no dirty flag: bind_samplings reads the slots afresh at each draw, since the
// texture unit depends on the shader.
void context_impl::set_views(int s, UINT start, UINT count, ID3D11ShaderResourceView* const* views)
{
    auto& slots = stages_[s].views;
    for (UINT i = 0; i < count && start + i < slots.size(); ++i) {
        ID3D11ShaderResourceView* v = views ? views[i] : nullptr;
        if (platform::detail::recording())
            platform::detail::record(std::string(stage_prefix[s]) + "SetShaderResources(" +
                                     std::to_string(start + i) + "," + (v ? "view" : "null") + ")");
        set_ref(slots[start + i], v);
    }
}

void context_impl::set_samplers(int s, UINT start, UINT count, ID3D11SamplerState* const* samplers)
{
    auto& slots = stages_[s].samplers;
    for (UINT i = 0; i < count && start + i < slots.size(); ++i)
        set_ref(slots[start + i], samplers ? samplers[i] : nullptr);
}

void context_impl::record_shader(int s, IUnknown* shader)
{
    if (platform::detail::recording())
        platform::detail::record(std::string(stage_prefix[s]) + "SetShader(" +
                                 (shader ? "shader" : "null") + ")");
}

void context_impl::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                      const UINT* strides, const UINT* offsets)
{
    for (UINT i = 0; i < count && start + i < vertex_buffers_.size(); ++i) {
        vertex_binding& b = vertex_buffers_[start + i];
        // Any of the three arrays may be null: no buffers unbinds the slots, no strides or offsets
        // means 0. With a stride of 0 each vertex reads the same data.
        set_ref(b.buffer, buffers ? buffers[i] : nullptr);
        b.stride = strides ? strides[i] : 0;
        b.offset = offsets ? offsets[i] : 0;
    }
    vertex_dirty_ = true;
}

void context_impl::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports)
{
    if (count == 0 || !viewports)
        return;
    // Only the first viewport counts. It is kept even while another context owns GL, and
    // make_current sends it later by passing viewport_ itself, which assigns it to itself and,
    // while recording, adds another line to the record.
    viewport_ = viewports[0];
    has_viewport_ = true;
    if (platform::detail::recording()) {
        char line[160];
        std::snprintf(line, sizeof line, "RSSetViewports(%g,%g,%g,%g,%g,%g)", viewport_.TopLeftX,
                      viewport_.TopLeftY, viewport_.Width, viewport_.Height, viewport_.MinDepth,
                      viewport_.MaxDepth);
        platform::detail::record(line);
    }
    if (gl_owner != this)
        return;
    glViewportIndexedf(0, viewport_.TopLeftX, viewport_.TopLeftY, viewport_.Width, viewport_.Height);
    glDepthRangeIndexed(0, viewport_.MinDepth, viewport_.MaxDepth);
}

void context_impl::attach(GLuint fbo, GLenum attachment, rtv_impl* view)
{
    if (!view) {
        glNamedFramebufferTexture(fbo, attachment, 0, 0);
        return;
    }
    // The level is attached with all its layers, so for an array or cube target a geometry shader
    // can pick the slice.
    glNamedFramebufferTexture(fbo, attachment, view->data()->name, view->mip);
}

void context_impl::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                      ID3D11DepthStencilView* depth)
{
    make_current();
    GLenum buffers[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    // All slots are walked, not just the first count: setting one target also unbinds whatever was
    // left in the others, as D3D does.
    for (UINT i = 0; i < targets_.size(); ++i) {
        ID3D11RenderTargetView* v = i < count && views ? views[i] : nullptr;
        set_ref(targets_[i], v);
        attach(draw_fbo_, GL_COLOR_ATTACHMENT0 + i, static_cast<rtv_impl*>(v));
        // The list keeps pixel shader output i on attachment i, with GL_NONE for gaps, so the
        // output for an unbound slot between two targets is discarded.
        buffers[i] = v ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    glNamedFramebufferDrawBuffers(draw_fbo_, static_cast<GLsizei>(targets_.size()), buffers);
    set_ref(depth_view_, depth);
    auto* d = static_cast<dsv_impl*>(depth);
    glNamedFramebufferTexture(draw_fbo_, GL_DEPTH_STENCIL_ATTACHMENT, d ? d->data()->name : 0, 0);
    if (platform::detail::recording())
        platform::detail::record("OMSetRenderTargets(" + std::to_string(count) + "," +
                                 (depth ? "depth" : "null") + ")");
}

void context_impl::apply_rasterizer()
{
    // A default-constructed desc takes the place of a missing state object; apply_depth_stencil
    // and apply_blend do the same.
    D3D11_RASTERIZER_DESC r;
    if (rasterizer_)
        r = static_cast<rasterizer_impl*>(rasterizer_)->desc();
    if (r.CullMode == D3D11_CULL_NONE)
        glDisable(GL_CULL_FACE);
    else {
        glEnable(GL_CULL_FACE);
        glCullFace(r.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
    }
    // GL takes the winding as seen on the target, as D3D does, also with
    // the upper-left origin.
    glFrontFace(r.FrontCounterClockwise ? GL_CCW : GL_CW);
    glPolygonMode(GL_FRONT_AND_BACK, r.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
    // The offset is switched for filled and wireframe triangles alike. GL multiplies the second
    // argument by the smallest depth step it can resolve, which fits DepthBias, as that counts
    // such steps.
    if (r.DepthBias != 0 || r.SlopeScaledDepthBias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(r.SlopeScaledDepthBias, static_cast<float>(r.DepthBias));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    // The two interfaces say it the opposite way round: clipping on in D3D is clamping off in GL.
    if (r.DepthClipEnable)
        glDisable(GL_DEPTH_CLAMP);
    else
        glEnable(GL_DEPTH_CLAMP);
    // The context takes no scissor rectangles, so the test stays off whatever the state says.
    glDisable(GL_SCISSOR_TEST);
}

void context_impl::apply_depth_stencil()
{
    D3D11_DEPTH_STENCIL_DESC d;
    if (depth_stencil_)
        d = static_cast<depth_stencil_impl*>(depth_stencil_)->desc();
    if (d.DepthEnable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
    glDepthFunc(comparison(d.DepthFunc));
    // With the test off GL neither tests nor writes stencil, so the functions and masks can keep
    // their old values.
    if (!d.StencilEnable) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    const D3D11_DEPTH_STENCILOP_DESC* faces[2] = {&d.FrontFace, &d.BackFace};
    const GLenum sides[2] = {GL_FRONT, GL_BACK};
    for (int i = 0; i < 2; ++i) {
        glStencilFuncSeparate(sides[i], comparison(faces[i]->StencilFunc),
                              static_cast<GLint>(stencil_reference_), d.StencilReadMask);
        glStencilOpSeparate(sides[i], stencil_op(faces[i]->StencilFailOp),
                            stencil_op(faces[i]->StencilDepthFailOp),
                            stencil_op(faces[i]->StencilPassOp));
    }
    glStencilMask(d.StencilWriteMask);
}

void context_impl::apply_blend()
{
    D3D11_BLEND_DESC b;
    if (blend_)
        b = static_cast<blend_impl*>(blend_)->desc();
    for (GLuint i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        // Without independent blending entry 0 speaks for all the targets.
        const D3D11_RENDER_TARGET_BLEND_DESC& t = b.RenderTarget[b.IndependentBlendEnable ? i : 0];
        if (t.BlendEnable)
            glEnablei(GL_BLEND, i);
        else
            glDisablei(GL_BLEND, i);
        glBlendFuncSeparatei(i, blend_factor(t.SrcBlend), blend_factor(t.DestBlend),
                             blend_factor(t.SrcBlendAlpha), blend_factor(t.DestBlendAlpha));
        glBlendEquationSeparatei(i, blend_op(t.BlendOp), blend_op(t.BlendOpAlpha));
        // Bits 0 to 3 are red, green, blue and alpha: mask 7 writes the colour and keeps the
        // target's alpha.
        const UINT8 m = t.RenderTargetWriteMask;
        glColorMaski(i, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
    }
    if (b.AlphaToCoverageEnable)
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glBlendColor(blend_factor_[0], blend_factor_[1], blend_factor_[2], blend_factor_[3]);
    if (sample_mask_ == 0xFFFFFFFF)
        glDisable(GL_SAMPLE_MASK);
    else {
        glEnable(GL_SAMPLE_MASK);
        glSampleMaski(0, sample_mask_);
    }
}

// GL joins a texture and a sampler in one unit where D3D has separate slots, so the shader's list
// names each pair in use together with its unit. The unit is used as given, without an offset for
// the stage. An empty slot, or one beyond the table, binds 0.
void context_impl::bind_samplings(const std::vector<platform::shader_sampling>& samplings, int s)
{
    const stage& st = stages_[s];
    for (const platform::shader_sampling& p : samplings) {
        auto* v = p.texture_slot < st.views.size() ? static_cast<srv_impl*>(st.views[p.texture_slot])
                                                   : nullptr;
        auto* sm = p.sampler_slot < st.samplers.size()
                       ? static_cast<sampler_impl*>(st.samplers[p.sampler_slot])
                       : nullptr;
        glBindTextureUnit(p.unit, v ? v->name() : 0);
        glBindSampler(p.unit, sm ? sm->sampler : 0);
    }
}

// Brings GL up to date and tells whether a draw can go ahead. make_current has to come first,
// since it may set all the flags that are tested after it. Without a vertex shader the function
// stops early, and the remaining flags stay set for the next draw.
bool context_impl::prepare_draw()
{
    make_current();
    if (programs_dirty_) {
        auto* vs = static_cast<vertex_shader_impl*>(vs_);
        auto* gs = static_cast<geometry_shader_impl*>(gs_);
        auto* ps = static_cast<pixel_shader_impl*>(ps_);
        glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, vs ? vs->program : 0);
        glUseProgramStages(pipeline_, GL_GEOMETRY_SHADER_BIT, gs ? gs->program : 0);
        glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, ps ? ps->program : 0);
        programs_dirty_ = false;
    }
    if (!vs_)
        return false;
    if (vertex_dirty_) {
        auto* layout = static_cast<layout_impl*>(layout_);
        // The buffer bindings live in the VAO, so a change of layout means filling another VAO;
        // that is why layout and buffers share one flag.
        const GLuint vao = layout ? layout->vao : empty_vao_;
        glBindVertexArray(vao);
        for (UINT s = 0; s < vertex_buffers_.size(); ++s) {
            const vertex_binding& b = vertex_buffers_[s];
            resource_data* d = b.buffer ? data_of(b.buffer) : nullptr;
            if (layout && (layout->slots & (1u << s)))
                glVertexArrayVertexBuffer(vao, s, d ? d->name : 0, b.offset,
                                          static_cast<GLsizei>(b.stride));
            // A bound vertex buffer is also visible to shaders as a storage buffer at the same
            // index, from its first byte: offset and stride are not applied there.
            if (d)
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, s, d->name);
        }
        resource_data* index = index_buffer_ ? data_of(index_buffer_) : nullptr;
        glVertexArrayElementBuffer(vao, index ? index->name : 0);
        vertex_dirty_ = false;
    }
    if (rasterizer_dirty_)
        apply_rasterizer();
    if (depth_dirty_)
        apply_depth_stencil();
    if (blend_dirty_)
        apply_blend();
    rasterizer_dirty_ = depth_dirty_ = blend_dirty_ = false;
    // Texture units are bound anew for each draw, because set_views and set_samplers leave no flag
    // behind.
    if (vs_)
        bind_samplings(static_cast<vertex_shader_impl*>(vs_)->samplings, 0);
    if (gs_)
        bind_samplings(static_cast<geometry_shader_impl*>(gs_)->samplings, 1);
    if (ps_)
        bind_samplings(static_cast<pixel_shader_impl*>(ps_)->samplings, 2);
    return true;
}

void context_impl::DrawInstanced(UINT count, UINT instances, UINT start, UINT first_instance)
{
    // Recorded before prepare_draw, so the record also shows draws that are then dropped for want
    // of a vertex shader.
    if (platform::detail::recording())
        platform::detail::record("Draw(" + std::to_string(count) + "," + std::to_string(instances) + ")");
    if (prepare_draw())
        glDrawArraysInstancedBaseInstance(topology_, static_cast<GLint>(start),
                                          static_cast<GLsizei>(count),
                                          static_cast<GLsizei>(instances), first_instance);
}

void context_impl::DrawIndexedInstanced(UINT count, UINT instances, UINT start, INT base,
                                        UINT first_instance)
{
    if (platform::detail::recording())
        platform::detail::record("DrawIndexed(" + std::to_string(count) + "," +
                                 std::to_string(instances) + ")");
    if (!prepare_draw() || !index_buffer_)
        return;
    const size_t size = index_32_ ? 4 : 2;
    // GL takes a byte offset dressed as a pointer. With 16-bit indices, a buffer offset of 64 and
    // start 6 give 64 + 6 * 2 = 76. GL adds base to each index it reads.
    const auto offset = static_cast<uintptr_t>(index_offset_ + start * size);
    glDrawElementsInstancedBaseVertexBaseInstance(
        topology_, static_cast<GLsizei>(count), index_32_ ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(offset), static_cast<GLsizei>(instances), base,
        first_instance);
}

HRESULT context_impl::Map(ID3D11Resource* resource, UINT subresource, UINT type, UINT flags,
                          D3D11_MAPPED_SUBRESOURCE* mapped)
{
    HRESULT forced;
    resource_data* d = data_of(resource);
    if (!d || !mapped || d->mapped)
        return E_INVALIDARG;
    if (platform::detail::forced_result("Map", forced))
        return forced;
    // Staging memory is plain CPU memory, so the map type is not looked at and nothing waits for
    // the GPU; CopyResource had finished writing it when it returned.
    if (d->staging()) {
        if (subresource >= d->offsets.size())
            return E_INVALIDARG;
        mapped->pData = d->memory.data() + d->offsets[subresource];
        mapped->RowPitch = d->pitches[subresource];
        // The remainder is the mip, whose row count times its pitch is the size of one depth
        // slice. With 4 mips, subresource 5 is mip 1.
        mapped->DepthPitch = d->pitches[subresource] * row_count(*d->info, mip_size(d->height, subresource % d->mips));
        d->mapped = true;
        return S_OK;
    }
    if (d->dimension != D3D11_RESOURCE_DIMENSION_BUFFER || d->usage != D3D11_USAGE_DYNAMIC ||
        subresource != 0 ||
        (type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE))
        return E_INVALIDARG;
    make_current();
    // DISCARD gives up the old contents, so the driver can hand out fresh memory while the GPU
    // still reads the old. NO_OVERWRITE is the caller's promise to leave alone what is in use, so
    // GL is told not to wait; writing over the data of a pending draw would corrupt it.
    const GLbitfield access = GL_MAP_WRITE_BIT | (type == D3D11_MAP_WRITE_DISCARD
                                                      ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                      : GL_MAP_UNSYNCHRONIZED_BIT);
    mapped->pData = glMapNamedBufferRange(d->name, 0, d->width, access);
    mapped->RowPitch = mapped->DepthPitch = d->width;
    // mapped stays false after a failure, so a later Unmap does nothing and a new Map may be
    // tried.
    if (!mapped->pData)
        return E_OUTOFMEMORY;
    d->mapped = true;
    return S_OK;
}

void context_impl::Unmap(ID3D11Resource* resource, UINT subresource)
{
    resource_data* d = data_of(resource);
    if (!d || !d->mapped)
        return;
    // Staging memory needs no more than the flag; a buffer has to be unmapped before GL may draw
    // from it.
    d->mapped = false;
    if (!d->staging())
        glUnmapNamedBuffer(d->name);
}

void context_impl::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4])
{
    auto* v = static_cast<rtv_impl*>(view);
    if (!v)
        return;
    make_current();
    if (platform::detail::recording())
        platform::detail::record("ClearRenderTargetView");
    // Clears ignore write masks and scissors; the next draw sends them again.
    attach(scratch_fbo_, GL_COLOR_ATTACHMENT0, v);
    // A framebuffer of its own leaves the targets in draw_fbo_ as they were, so a view can be
    // cleared whether it is bound or not.
    glNamedFramebufferDrawBuffer(scratch_fbo_, GL_COLOR_ATTACHMENT0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClearNamedFramebufferfv(scratch_fbo_, GL_COLOR, 0, rgba);
    // Detached again, because a remaining attachment would keep the texture's storage alive after
    // its last release.
    attach(scratch_fbo_, GL_COLOR_ATTACHMENT0, nullptr);
    blend_dirty_ = rasterizer_dirty_ = true;
}

void context_impl::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                         UINT8 stencil)
{
    auto* v = static_cast<dsv_impl*>(view);
    if (!v)
        return;
    make_current();
    glNamedFramebufferTexture(scratch_fbo_, GL_DEPTH_STENCIL_ATTACHMENT, v->data()->name, 0);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glDisable(GL_SCISSOR_TEST);
    // 3 is the depth and stencil flags together, which GL clears in one call. With neither bit set
    // nothing is cleared.
    if ((flags & 3) == 3)
        glClearNamedFramebufferfi(scratch_fbo_, GL_DEPTH_STENCIL, 0, depth, stencil);
    else if (flags & D3D11_CLEAR_DEPTH)
        glClearNamedFramebufferfv(scratch_fbo_, GL_DEPTH, 0, &depth);
    else if (flags & D3D11_CLEAR_STENCIL) {
        const GLint s = stencil;
        glClearNamedFramebufferiv(scratch_fbo_, GL_STENCIL, 0, &s);
    }
    glNamedFramebufferTexture(scratch_fbo_, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    // The two masks changed above belong to the depth state and the scissor test to the rasterizer
    // state, so both must be sent again.
    depth_dirty_ = rasterizer_dirty_ = true;
}

// GPU texture into staging memory, every subresource.
void read_into_staging(resource_data& dst, const resource_data& src)
{
    const format_info& f = *src.info;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const bool layered = src.target != GL_TEXTURE_1D && src.target != GL_TEXTURE_2D &&
                         src.target != GL_TEXTURE_3D;
    for (UINT a = 0; a < dst.array; ++a)
        for (UINT m = 0; m < dst.mips; ++m) {
            const UINT sub = dst.subresource(a, m);
            const UINT w = mip_size(src.width, m), h = mip_size(src.height, m);
            const UINT z = src.target == GL_TEXTURE_3D ? mip_size(src.depth, m) : 1;
            unsigned char* out = dst.memory.data() + dst.offsets[sub];
            const GLsizei size = static_cast<GLsizei>(dst.memory.size() - dst.offsets[sub]);
            if (f.compressed) {
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glGetCompressedTextureSubImage(src.name, m, 0, 0, layered ? a : 0, w, h, z, size, out);
                continue;
            }
            // The row length is counted in texels: a 100-wide level with 4-byte texels has pitch
            // 512, so GL steps 512 / 4 = 128 texels a row and leaves the padding untouched.
            glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dst.pitches[sub] / f.bytes));
            glGetTextureSubImage(src.name, m, 0, 0, layered ? a : 0, w,
                                 src.target == GL_TEXTURE_1D_ARRAY ? 1 : h, z, f.format, f.type,
                                 size, out);
        }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// Mismatched resources are skipped silently, as the call has no result. Buffers copy the shorter
// of the two lengths. Textures must agree in width, height and format; then a staging target is
// read back into CPU memory, while two GL textures are copied on the GPU.
void context_impl::CopyResource(ID3D11Resource* target, ID3D11Resource* source)
{
    resource_data* dst = data_of(target);
    resource_data* src = data_of(source);
    if (!dst || !src || dst == src || dst->dimension != src->dimension)
        return;
    make_current();
    if (dst->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        glCopyNamedBufferSubData(src->name, dst->name, 0, 0, std::min(src->width, dst->width));
        return;
    }
    if (dst->width != src->width || dst->height != src->height || dst->format != src->format)
        return;
    if (dst->staging() && !src->staging() && src->samples == 1) {
        // This waits until the GPU has finished drawing into the source, so the memory is ready
        // when Map is called.
        read_into_staging(*dst, *src);
        return;
    }
    if (dst->staging() || src->staging() || dst->samples != src->samples)
        return;
    // Depth halves with each mip while the number of array slices stays the same, so mip_size is
    // applied for 3D only. A 3D texture 16 deep copies 4 slices at mip 2; an array of 16 copies
    // all 16.
    const UINT layers = src->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? src->depth : src->array;
    for (UINT m = 0; m < std::min(src->mips, dst->mips); ++m)
        glCopyImageSubData(src->name, src->target, m, 0, 0, 0, dst->name, dst->target, m, 0, 0, 0,
                           mip_size(src->width, m), mip_size(src->height, m),
                           src->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D
                               ? mip_size(layers, m)
                               : layers);
}

void context_impl::ResolveSubresource(ID3D11Resource* target, UINT target_sub,
                                      ID3D11Resource* source, UINT source_sub, DXGI_FORMAT)
{
    resource_data* dst = data_of(target);
    resource_data* src = data_of(source);
    if (!dst || !src || dst->staging() || src->staging() || dst->width != src->width ||
        dst->height != src->height)
        return;
    make_current();
    // Undoes resource_data::subresource: with 4 mips, target_sub 9 is slice 9 / 4 = 2, and mip 9 %
    // 4 = 1 further down.
    const UINT src_layer = source_sub / src->mips, dst_layer = target_sub / dst->mips;
    // The layer call accepts only textures that have layers, so a plain 2D texture takes the other
    // one.
    if (src->array > 1)
        glNamedFramebufferTextureLayer(read_fbo_, GL_COLOR_ATTACHMENT0, src->name, 0, src_layer);
    else
        glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, src->name, 0);
    if (dst->array > 1)
        glNamedFramebufferTextureLayer(scratch_fbo_, GL_COLOR_ATTACHMENT0, dst->name,
                                       target_sub % dst->mips, dst_layer);
    else
        glNamedFramebufferTexture(scratch_fbo_, GL_COLOR_ATTACHMENT0, dst->name,
                                  target_sub % dst->mips);
    glNamedFramebufferReadBuffer(read_fbo_, GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(scratch_fbo_, GL_COLOR_ATTACHMENT0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    const auto w = static_cast<GLint>(src->width), h = static_cast<GLint>(src->height);
    // A blit from a multisampled to a single-sampled framebuffer merges the samples of each pixel.
    // GL allows that only between rectangles of equal size, and here both are 0, 0, w, h.
    glBlitNamedFramebuffer(read_fbo_, scratch_fbo_, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(scratch_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
    blend_dirty_ = rasterizer_dirty_ = true;
}

void context_impl::present(const resource_data& back, int width, int height)
{
    make_current();
    glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, back.name, 0);
    glNamedFramebufferReadBuffer(read_fbo_, GL_COLOR_ATTACHMENT0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    // A multisampled source may not be scaled in a blit, so the first branch below keeps w and h;
    // the other stretches to the window with linear filtering. Giving the target's y values as
    // height to 0 instead of 0 to height does the flip.
    const auto w = static_cast<GLint>(back.width), h = static_cast<GLint>(back.height);
    // The window's rows run bottom up: flip while copying.
    if (back.samples > 1)
        glBlitNamedFramebuffer(read_fbo_, 0, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
        glBlitNamedFramebuffer(read_fbo_, 0, 0, 0, w, h, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                               GL_LINEAR);
    glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
    blend_dirty_ = rasterizer_dirty_ = true;
}

// ---- creation ----

D3D_FEATURE_LEVEL granted_cap()
{
    // The highest level this layer grants: 11.0, or less when the environment variable asks for
    // it. The text must match a name exactly: "10" without ".0" is reported on stderr and ignored.
    const char* text = std::getenv("BRX_D3D_FEATURE_LEVEL");
    if (!text || !*text)
        return D3D_FEATURE_LEVEL_11_0;
    static const struct {
        const char* name;
        D3D_FEATURE_LEVEL level;
    } names[] = {{"9.1", 0x9100},  {"9.2", 0x9200},  {"9.3", 0x9300}, {"10.0", 0xa000},
                 {"10.1", 0xa100}, {"11.0", 0xb000}};
    for (const auto& n : names)
        if (std::strcmp(text, n.name) == 0)
            return n.level;
    std::fprintf(stderr, "BRX_D3D_FEATURE_LEVEL=%s is not a level up to 11.0; ignored\n", text);
    return D3D_FEATURE_LEVEL_11_0;
}

std::vector<std::vector<D3D_FEATURE_LEVEL>> requests;

} // namespace

// Picks a level and an adapter, makes a GL context current, then builds the device with its
// immediate context. With a null device pointer it only reports the level, and context stays null.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, UINT driver_type, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* levels, UINT level_count, UINT sdk_version,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                          ID3D11DeviceContext** context)
{
    static const D3D_FEATURE_LEVEL defaults[] = {0xb000, 0xa100, 0xa000, 0x9300, 0x9200, 0x9100};
    if (!levels || level_count == 0) {
        levels = defaults;
        level_count = 6;
    }
    // Recorded before the checks, so refused requests show up too; an omitted list is recorded as
    // the six defaults.
    requests.emplace_back(levels, levels + level_count);
    if (device)
        *device = nullptr;
    if (context)
        *context = nullptr;
    HRESULT forced;
    if (platform::detail::forced_result("D3D11CreateDevice", forced))
        return forced;
    // An 11.0 runtime does not know level 11.1.
    if (levels[0] == D3D_FEATURE_LEVEL_11_1)
        return E_INVALIDARG;
    if (sdk_version != D3D11_SDK_VERSION)
        return E_INVALIDARG;
    const D3D_FEATURE_LEVEL cap = granted_cap();
    UINT i = 0;
    // Takes the first level in the caller's order that is not above the cap, so a list has to run
    // from high to low to get the best one. With the defaults and a cap of 10.0 (0xa000) it passes
    // 0xb000 and 0xa100 and stops at index 2.
    while (i < level_count && levels[i] > cap)
        ++i;
    if (i == level_count)
        return DXGI_ERROR_UNSUPPORTED;
    // Must come before the device is built, whose context makes GL objects at once.
    if (!platform::make_gl_context_current())
        return DXGI_ERROR_UNSUPPORTED;
    // chosen is released at the end, so a caller's adapter gets a reference first to balance that;
    // the result of first_adapter is released the same way. The device adds its own reference.
    IDXGIAdapter* chosen = adapter;
    if (chosen)
        chosen->AddRef();
    else if (!(chosen = platform::detail::first_adapter()))
        return DXGI_ERROR_UNSUPPORTED;
    if (level)
        *level = levels[i];
    if (device) {
        auto* d = new device_impl(chosen, levels[i]);
        if (context)
            d->GetImmediateContext(context);
        *device = d;
    }
    chosen->Release();
    return S_OK;
}

namespace platform::detail {

// Null for a device that is not from this layer. The adapter is lent, without a new reference.
IDXGIAdapter* device_adapter(ID3D11Device* device)
{
    auto* d = dynamic_cast<device_impl*>(device);
    return d ? d->adapter() : nullptr;
}

HRESULT create_back_buffer(ID3D11Device* device, UINT width, UINT height, UINT samples,
                           ID3D11Texture2D** texture)
{
    D3D11_TEXTURE2D_DESC desc;
    // CreateTexture2D refuses a size of 0, so a window without an area still gets a 1 x 1 buffer.
    desc.Width = std::max(1u, width);
    desc.Height = std::max(1u, height);
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = std::max(1u, samples);
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    return device->CreateTexture2D(&desc, nullptr, texture);
}

void present_to_window(ID3D11Device* device, ID3D11Texture2D* texture, HWND window)
{
    auto* dev = dynamic_cast<device_impl*>(device);
    resource_data* src = data_of(texture);
    int width = 0, height = 0;
    // The window has to be bound first, since present blits to the default framebuffer and needs
    // the size filled in here. The swap comes last, once present has copied the image.
    if (!dev || !src || !backend_bind_window(window, width, height))
        return;
    dev->context()->present(*src, width, height);
    backend_swap(window);
}

// Reads level 0 as tight RGBA bytes, top row first. Returns false, with rgba untouched, for
// another format, a staging texture or objects that are not of this layer.
bool read_rgba(ID3D11Device* device, ID3D11Texture2D* texture, std::vector<unsigned char>& rgba)
{
    auto* dev = dynamic_cast<device_impl*>(device);
    resource_data* src = data_of(texture);
    if (!dev || !src || src->format != DXGI_FORMAT_R8G8B8A8_UNORM || src->staging())
        return false;
    dev->context()->make_current();
    GLuint name = src->name;
    // GL cannot read texels straight out of a multisampled texture, so it is resolved into a
    // temporary single-sampled one with the same description.
    if (src->samples > 1) {
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        desc.SampleDesc.Count = 1;
        ID3D11Texture2D* single = nullptr;
        if (FAILED(device->CreateTexture2D(&desc, nullptr, &single)))
            return false;
        dev->context()->ResolveSubresource(single, 0, texture, 0, desc.Format);
        rgba.resize(static_cast<size_t>(src->width) * src->height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTextureImage(data_of(single)->name, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          static_cast<GLsizei>(rgba.size()), rgba.data());
        single->Release();
        return true;
    }
    rgba.resize(static_cast<size_t>(src->width) * src->height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba.size()),
                      rgba.data());
    return true;
}

} // namespace platform::detail

namespace platform {
// The reference stays valid while the program runs, but the next failed shader replaces the text.
const std::string& last_shader_log() { return shader_log(); }
} // namespace platform

namespace platform::test {
std::vector<std::vector<D3D_FEATURE_LEVEL>> device_requests() { return requests; }
void clear_device_requests() { requests.clear(); }
} // namespace platform::test
