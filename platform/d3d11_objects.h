// The objects of the Direct3D half of the graphics layer and what they share:
// format and state tables, resources, views, states, shaders, the immediate
// context and the device. Internal to platform/.
//
// The context keeps the D3D bind state (with a reference on every bound
// object) and moves it to GL at draw time; only what changed since the last
// draw is sent again. Binding, mapping and drawing allocate nothing.
// Staging textures live in CPU memory, rows 256-byte aligned as a driver
// would lay them out; everything else is a GL object.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11.h"
#include "platform/file.h"
#include "platform/graphics_internal.h"
#include "platform/shader_payload.h"

namespace platform::gl {

using platform::detail::counted;

// ---- formats ----

struct format_info {
    // Lookup key of the row. find_format compares only this field, because two rows can share one
    // GL internal format: 28 and 87 both store as GL_RGBA8.
    DXGI_FORMAT dxgi;
    // The storage format on the GL side. For compressed rows it is the only GL value that means
    // anything, since GL's compressed uploads take the internal format and a byte count.
    GLenum internal;
    // Channel order of the pixels in client memory; together with type it describes what an upload
    // or read-back sees. Both are 0 in the compressed rows, so test compressed before passing them
    // to GL.
    GLenum format;
    GLenum type;
    int bytes;        // per pixel, or per 4x4 block when compressed
    bool compressed;
    // Marks the formats the table admits as colour or depth targets. It is set by hand for each
    // row and does not follow from the others: the three-channel float row is false while the two-
    // and four-channel ones are true.
    bool renderable;
};

// Rows are searched from the top, so a dxgi value must appear only once or the later row is never
// found. bytes has to agree with format and type, because row_bytes computes from it: GL_RGBA with
// GL_HALF_FLOAT is 4 x 2 = 8. Rows 28 and 87 differ only in GL_RGBA against GL_BGRA, which makes
// GL swap red and blue during the transfer.
inline constexpr format_info formats[] = {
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

// Linear search of the table. The pointer leads into static storage, so it can be kept for good
// and must not be freed.
inline const format_info* find_format(DXGI_FORMAT f)
{
    for (const format_info& i : formats)
        if (i.dxgi == f)
            return &i;
    // A format without a row gives null, so a caller has to test the result before reading sizes
    // or GL values from it.
    return nullptr;
}

// Bytes of one row of texels (of 4x4 blocks when compressed).
// The uniform block of the alpha test that stands in for alpha to coverage on
// one-sample targets: right after the three stages' constant-buffer slots.
inline constexpr GLuint alpha_test_binding = 3 * D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;

// Compressed widths round up to whole blocks: a DXT1 row 5 texels wide is (5 + 3) / 4 = 2 blocks
// of 8 bytes, so 16. The cast to size_t comes before the multiplication so that the product is not
// cut to 32 bits. The result is tightly packed, without the padding that staging rows get.
inline size_t row_bytes(const format_info& f, UINT width)
{
    return f.compressed ? static_cast<size_t>((width + 3) / 4) * f.bytes
                        : static_cast<size_t>(width) * f.bytes;
}
// The number of rows to copy, each row_bytes long. In a compressed format a row is a line of
// blocks, so a height of 5 gives 2 and the last mips, 2 and 1 texels high, still give 1.
inline UINT row_count(const format_info& f, UINT height)
{
    return f.compressed ? (height + 3) / 4 : height;
}
// Each level halves and rounds down but stops at 1: a size of 5 gives 5, 2, 1, 1 for levels 0 to
// 3. Without the lower bound, the short side of a non-square texture would reach 0 before the long
// side is done. level must stay below 32, the width of the shifted type.
inline UINT mip_size(UINT size, UINT level) { return std::max(1u, size >> level); }

// Translates the comparison functions of depth, stencil and sampler descriptions.
// D3D11_COMPARISON_ALWAYS has no case of its own and is reached through the default, as is a
// zeroed or unknown value, which therefore lets everything pass.
inline GLenum comparison(D3D11_COMPARISON_FUNC f)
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

// The names cross over between the two APIs: D3D's plain INCR and DECR wrap around, while GL's
// plain GL_INCR and GL_DECR clamp. So INCR_SAT becomes GL_INCR and INCR becomes GL_INCR_WRAP. At a
// stored 255 in an 8-bit stencil the first stays at 255 and the second goes to 0. KEEP and unknown
// values take the default.
inline GLenum stencil_op(D3D11_STENCIL_OP op)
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

// The two BLEND_FACTOR cases refer to the constant colour, which GL holds as separate state; the
// context keeps those four values from OMSetBlendState. D3D11_BLEND_ONE and values without a case
// end at GL_ONE.
inline GLenum blend_factor(D3D11_BLEND b)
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

// D3D's SUBTRACT is source minus destination, the same as GL_FUNC_SUBTRACT, so the operands need
// no swapping. MIN and MAX ignore the blend factors in both APIs. ADD goes through the default.
inline GLenum blend_op(D3D11_BLEND_OP op)
{
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN: return GL_MIN;
    case D3D11_BLEND_OP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// BORDER only has a visible effect together with a border colour, which GL keeps as a separate
// sampler parameter. CLAMP and unknown values become GL_CLAMP_TO_EDGE.
inline GLenum address_mode(D3D11_TEXTURE_ADDRESS_MODE m)
{
    switch (m) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_CLAMP_TO_EDGE;
    }
}

// Takes a plain UINT, so any number can be passed in. Triangle lists and every value without a
// case are drawn as GL_TRIANGLES.
inline GLenum topology(UINT t)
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
    // Number of components, except in the last row, where it is GL_BGRA: GL accepts that token in
    // place of a count to read blue first. So size cannot be multiplied to get a byte count; bytes
    // exists for that.
    GLint size;
    GLenum type;
    // True maps unsigned bytes to 0..1, so 255 reaches the shader as 1.0. GL accepts GL_BGRA as a
    // size only when this is true.
    bool normalized;
    // True means that the shader input is an integer and the attribute must be set up through GL's
    // integer attribute call. The float variant would convert the values. In the table it is never
    // true together with normalized.
    bool integer;
    // Size of the whole element, not of one component: three GL_FLOAT components are 12. It is the
    // amount by which an element packed right behind this one moves.
    UINT bytes;
};

// Separate from formats because the same number needs other facts here: a vertex element has no
// internal format, and integer inputs such as 3, 4 or 7 have a row here but none in the texture
// table.
inline constexpr attribute_format attribute_formats[] = {
    {2, 4, GL_FLOAT, false, false, 16},       {3, 4, GL_UNSIGNED_INT, false, true, 16},
    {4, 4, GL_INT, false, true, 16},          {6, 3, GL_FLOAT, false, false, 12},
    {7, 3, GL_UNSIGNED_INT, false, true, 12}, {10, 4, GL_HALF_FLOAT, false, false, 8},  {14, 4, GL_SHORT, false, true, 8},
    {16, 2, GL_FLOAT, false, false, 8},       {17, 2, GL_UNSIGNED_INT, false, true, 8},
    {28, 4, GL_UNSIGNED_BYTE, true, false, 4}, {30, 4, GL_UNSIGNED_BYTE, false, true, 4},
    {34, 2, GL_HALF_FLOAT, false, false, 4},  {41, 1, GL_FLOAT, false, false, 4},
    {42, 1, GL_UNSIGNED_INT, false, true, 4}, {43, 1, GL_INT, false, true, 4},
    {87, GL_BGRA, GL_UNSIGNED_BYTE, true, false, 4},
};

// Works like find_format, on the vertex table: static storage, first match, null when the format
// has no row. A format may be known to one table and not to the other.
inline const attribute_format* find_attribute_format(DXGI_FORMAT f)
{
    for (const attribute_format& a : attribute_formats)
        if (a.dxgi == f)
            return &a;
    return nullptr;
}


// Declared early because child stores a device pointer. The bodies of child that call into the
// device are at the end of the header, where device_impl is complete and its conversion to
// ID3D11Device is known.
class device_impl;
class context_impl;

// Every object of the layer knows its device and answers QueryInterface for
// the interfaces it implements.
template <class Interface>
class child : public counted<Interface> {
public:
    // Stores the pointer without taking a reference, so the device has to outlive the object.
    // GetDevice does take one, on behalf of its caller.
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
    // Decides which GL delete call delete_gl_object uses, so it must be set correctly before name
    // is filled.
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    // The defaults of 1 let size and subresource arithmetic work for kinds that lack a dimension:
    // a 1D texture has height 1, and a resource without mips or slices has the single subresource
    // 0.
    UINT width = 0, height = 1, depth = 1, mips = 1, array = 1, samples = 1;
    DXGI_FORMAT format = 0;
    UINT usage = 0, bind = 0, cpu = 0, misc = 0;
    // 0 means that there is no GL object, as with staging textures, whose contents are in memory.
    GLuint name = 0;
    GLenum target = 0;
    const format_info* info = nullptr;
    // Staging textures: every subresource in CPU memory.
    std::vector<unsigned char> memory;
    // Where each subresource starts in memory, in bytes, in the order given by subresource(). It
    // is an offset and not a pointer, so it does not depend on where the vector's storage lies.
    std::vector<size_t> offsets;
    // Bytes from one row to the next, padding included. With 256-byte alignment, a row of 100
    // GL_RGBA8 texels holds 400 bytes but has a pitch of 512, so copies must go row by row and not
    // as one block of row_bytes times rows.
    std::vector<UINT> pitches;
    // One flag for the whole resource, not one for each subresource.
    bool mapped = false;

    bool staging() const { return usage == D3D11_USAGE_STAGING; }
    // D3D's numbering: all mips of slice 0, then all mips of slice 1. With 4 mips, mip 1 of slice
    // 2 is 2 x 4 + 1 = 9. mip must be below mips, or the number falls into the next slice.
    UINT subresource(UINT slice, UINT mip) const { return slice * mips + mip; }
};

// A base without template parameters, so that code holding only an ID3D11Resource can reach the
// data of a buffer or of any texture type in the same way. The virtual destructor also makes the
// class polymorphic, which dynamic_cast needs.
class resource_holder {
public:
    virtual ~resource_holder() = default;
    resource_data data;
};

// A cast across the class: the interface and resource_holder are unrelated bases of the same
// object, so a static_cast would not compile. The result is null for a null resource and for one
// that does not derive from resource_holder. It points into the object and is valid only while
// that object lives.
inline resource_data* data_of(ID3D11Resource* resource)
{
    auto* holder = dynamic_cast<resource_holder*>(resource);
    return holder ? &holder->data : nullptr;
}

// Buffers and textures have separate name spaces in GL, so the wrong call could delete an
// unrelated object with the same number. name is not reset afterwards, which suits the destructors
// that call this once. A GL context must be current.
inline void delete_gl_object(resource_data& d)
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
    // The body runs before the bases are destroyed, so data, which lives in resource_holder, is
    // still intact here. texture_impl relies on the same order.
    ~buffer_impl() override { delete_gl_object(data); }
    void GetType(D3D11_RESOURCE_DIMENSION* d) override { *d = D3D11_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = desc_; }
    // Public because the inherited constructor takes only the device: the creating code fills it
    // in afterwards, and GetDesc hands it back unchanged. The texture and shader resource view
    // classes do the same.
    D3D11_BUFFER_DESC desc_;

protected:
    bool answers(REFIID riid) const override
    {
        return riid == IID_ID3D11Resource || riid == IID_ID3D11Buffer;
    }
};

// One body for the three texture kinds. The IID is a reference parameter, so each instantiation is
// tied to its own constant, and GetType reads the dimension from data instead of fixing it in the
// class.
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
    // The reference taken here is what keeps data_ valid, since it points into the resource. A
    // view can therefore outlive the caller's last reference to its texture. resource must not be
    // null.
    view_impl(device_impl* device, ID3D11Resource* resource)
        : child<Interface>(device), resource_(resource), data_(data_of(resource))
    {
        resource_->AddRef();
    }
    // The view's own texture goes first and the reference last, because Release may destroy the
    // resource that data_ points into. A name_ that is set without own_name_ is left alone, as it
    // belongs to someone else.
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
    ID3D11Resource* resource() const { return resource_; }
    // A view that needs no GL texture of its own leaves name_ at 0 and uses the resource's. name()
    // and target() test the same field, so the pair always comes from one source; set target_
    // whenever name_ is set.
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
    // Copies the description, so the caller's structure may go away after the call. Rasterizer,
    // depth and blend states hold nothing else; the GL calls are made later by the context.
    state_impl(device_impl* device, const Desc& desc) : child<Interface>(device), desc_(desc) {}
    ~state_impl() override
    {
        if (sampler)
            glDeleteSamplers(1, &sampler);
    }
    void GetDesc(Desc* desc) override { *desc = desc_; }
    const Desc& desc() const { return desc_; }
    // Stays 0 for the other three kinds of state, which have no GL object behind them; the
    // destructor tests it for that reason.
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
    // Needs no test: GL ignores program 0, so an object whose program was never set is destroyed
    // without effect on GL. layout_impl relies on the same rule for its vertex array.
    ~shader_impl() override { glDeleteProgram(program); }
    GLuint program = 0;
    std::vector<platform::shader_sampling> samplings;
    // The program's uniform blocks: name and binding (what the recording reads).
    std::vector<std::pair<std::string, GLuint>> blocks;
};

using vertex_shader_impl = shader_impl<ID3D11VertexShader>;
using geometry_shader_impl = shader_impl<ID3D11GeometryShader>;
using pixel_shader_impl = shader_impl<ID3D11PixelShader>;

class layout_impl : public child<ID3D11InputLayout> {
public:
    using child::child;
    ~layout_impl() override { glDeleteVertexArrays(1, &vao); }
    GLuint vao = 0;
    // A layout that reads slots 0 and 2 has the value 5. Its 32 bits cover D3D11's 32
    // vertex-buffer slots.
    uint32_t slots = 0; // bit s: the layout reads vertex-buffer slot s
};

// ---- context ----

template <class T>
void set_ref(T*& slot, T* value)
{
    // Binding the same object again costs no reference traffic. For a change, the new object is
    // referenced before the old one is released: if the old one held the last reference to the new
    // one, the other order would destroy the object about to be stored. Null on either side is
    // allowed and means an empty slot.
    if (slot == value)
        return;
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Bindings of one shader stage. The context has three, indexed 0 for vertex, 1 for geometry and 2
// for pixel; the same numbers are passed to the set_ functions and to record_shader.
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

class context_impl : public child<ID3D11DeviceContext> {
public:
    explicit context_impl(device_impl* device);
    ~context_impl() override;

    // The nine stage-specific setters differ only in the stage number they pass on, so range
    // handling and references are dealt with in one place for each kind of binding.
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
        // The call is recorded before the pointer changes, so vs_ still holds the previous shader
        // at that moment. The geometry and pixel setters keep this order.
        record_shader(0, shader);
        set_ref(vs_, shader);
        // One flag serves all three stages: a change in any of them makes the next draw look at
        // the whole set of programs again.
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
        note_state("IASetInputLayout");
        set_ref(layout_, layout);
        vertex_dirty_ = true;
    }
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                            const UINT* strides, const UINT* offsets) override;
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override
    {
        note_state("IASetIndexBuffer");
        set_ref(index_buffer_, buffer);
        // Only format 42, a single unsigned int in the attribute table, selects 32-bit indices;
        // every other value leaves the flag false. The offset is kept as given and not turned into
        // an index count here.
        index_32_ = format == 42;
        index_offset_ = offset;
        vertex_dirty_ = true;
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override
    {
        note_state("IASetPrimitiveTopology");
        // Translated once when it is set. No dirty flag is needed, because GL takes the primitive
        // type as an argument of each draw call and does not store it as state.
        topology_ = topology(t);
    }
    void RSSetState(ID3D11RasterizerState* state) override
    {
        note_state("RSSetState");
        set_ref(rasterizer_, state);
        rasterizer_dirty_ = true;
    }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    // count goes both ways: on entry the room in the array, on return the number bound. Only one
    // viewport is kept, so the result is 0 or 1 and entries past the first are not touched. With a
    // null array only the count is returned, but count itself must not be null.
    void RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) override
    {
        if (viewports && *count >= 1)
            viewports[0] = viewport_;
        *count = has_viewport_ ? 1 : 0;
    }
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                            ID3D11DepthStencilView* depth) override;
    void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask) override
    {
        note_state("OMSetBlendState");
        set_ref(blend_, state);
        // A null factor means 1 in all four channels, as in D3D, and not that the previous factor
        // is kept.
        for (int i = 0; i < 4; ++i)
            blend_factor_[i] = factor ? factor[i] : 1.0f;
        sample_mask_ = mask;
        blend_dirty_ = true;
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) override
    {
        note_state("OMSetDepthStencilState");
        set_ref(depth_stencil_, state);
        // GL sets the stencil reference in the same call as the comparison function, so a new
        // reference alone has to mark the depth-stencil state dirty even when the state object is
        // unchanged.
        stencil_reference_ = reference;
        depth_dirty_ = true;
    }
    // A plain draw is one instance starting at instance 0, so all drawing goes through the two
    // instanced functions and preparation and recording need to be handled only there. DrawIndexed
    // does the same.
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
    // A state call in the structured record (while recording).
    static void note_state(const char* call);
    // A draw in the structured record, with the constant bytes it reads.
    void note_draw(UINT count, UINT instances);
    bool prepare_draw();
    void apply_rasterizer();
    void apply_depth_stencil();
    void apply_blend();
    void bind_samplings(const std::vector<platform::shader_sampling>& samplings, int s);
    void attach(GLuint fbo, GLenum attachment, view_impl<ID3D11RenderTargetView>* view);
    void update_alpha_test();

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
    // The starting values of this, the mask and the topology match an untouched D3D blend state:
    // factor 1 in each channel and all samples enabled.
    float blend_factor_[4] = {1, 1, 1, 1};
    UINT sample_mask_ = 0xFFFFFFFF;
    std::array<ID3D11RenderTargetView*, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> targets_{};
    ID3D11DepthStencilView* depth_view_ = nullptr;
    D3D11_VIEWPORT viewport_;
    bool has_viewport_ = false;

    GLuint pipeline_ = 0, empty_vao_ = 0, draw_fbo_ = 0, scratch_fbo_ = 0, read_fbo_ = 0;
    // The alpha-test flag of the shaders (alpha_test_binding), last value sent.
    GLuint alpha_test_buffer_ = 0;
    // Bound where a slot has no view: an empty D3D slot reads (0, 0, 0, 0),
    // an empty GL unit (0, 0, 0, 1).
    GLuint zero_texture_ = 0;
    int alpha_test_sent_ = 0;
    // They start true so that the first draw sends everything, whatever GL held before. Each
    // setter marks only its own group, and a setter that changes one of these groups without
    // marking it would leave GL drawing with the old state.
    bool programs_dirty_ = true, vertex_dirty_ = true, rasterizer_dirty_ = true,
         depth_dirty_ = true, blend_dirty_ = true;
};

// ---- device ----

class device_impl : public counted<ID3D11Device> {
public:
    // Derives from counted and not from child, since it is the device the others point to; it
    // therefore needs its own QueryInterface.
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
    // Does not go through create_state like the other three, because a sampler also has a GL
    // object to be created and stored in sampler.
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* levels) override;
    void GetImmediateContext(ID3D11DeviceContext** context) override
    {
        // The caller gets a reference of its own and has to release it. The internal context()
        // accessor adds none and is meant for use within the layer.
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
        // Left unset on purpose: it is read only after forced_result has returned true. The
        // argument check comes first, so bad pointers give E_INVALIDARG even when a result is
        // being forced. When one is, *out is not written.
        HRESULT forced;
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

// Gives the device a second, DXGI face as a separate object. It keeps a counted reference on the
// device for its whole life, unlike the objects derived from child.
class dxgi_device_impl : public counted<IDXGIDevice> {
public:
    explicit dxgi_device_impl(device_impl* device) : device_(device) { device_->AddRef(); }
    ~dxgi_device_impl() override { device_->Release(); }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // IUnknown is answered here, so this object has an identity distinct from the device's.
        // Any other IID is passed to the device, and the reference then lands on whatever object
        // the device returns, not on this one.
        if (riid == IID_IDXGIDevice || riid == IID_IUnknown) {
            AddRef();
            *object = static_cast<IDXGIDevice*>(this);
            return S_OK;
        }
        return device_->QueryInterface(riid, object);
    }
    HRESULT GetParent(REFIID riid, void** parent) override
    {
        // The adapter is the only parent offered. The cast below is sound only because the IID has
        // already been checked, so parent really points to an adapter pointer.
        if (!(riid == IID_IDXGIAdapter))
            return E_NOINTERFACE;
        return GetAdapter(reinterpret_cast<IDXGIAdapter**>(parent));
    }
    HRESULT GetAdapter(IDXGIAdapter** adapter) override
    {
        // The caller owns this reference; the device's own pointer to the adapter is not affected.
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
    // IUnknown is tested here so that overrides of answers need to list only their own interfaces.
    // The explicit this-> below is required because the base depends on the template parameter.
    if (riid == IID_IUnknown || answers(riid)) {
        this->AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    *object = nullptr;
    // The output has been set to null by now, as COM demands on failure, so a caller that ignores
    // the result does not go on with an old pointer.
    return E_NOINTERFACE;
}

template <class Interface>
void child<Interface>::GetDevice(ID3D11Device** device)
{
    device_->AddRef();
    *device = device_;
}

} // namespace platform::gl
