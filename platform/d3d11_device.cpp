// The device: resource, view, state, shader and layout creation, format
// queries, and D3D11CreateDevice with the feature levels it grants.
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11_objects.h"
#include "platform/d3d11_test.h"
#include "platform/gl_context.h"
#include "platform/graphics_internal.h"
#include "platform/sdl_window.h"

namespace platform::gl {

// ---- device implementation ----

device_impl::device_impl(IDXGIAdapter* adapter, D3D_FEATURE_LEVEL level)
    : adapter_(adapter), level_(level)
{
    // The device holds its own reference on the adapter until the destructor, which is why
    // D3D11CreateDevice can release its reference right after construction.
    adapter_->AddRef();
    context_ = new context_impl(this);
}

device_impl::~device_impl()
{
    context_->Release();
    adapter_->Release();
}

// IUnknown and ID3D11Device answer with this object and one more reference. IDXGIDevice answers
// with a new wrapper on each query, so two such queries give two different pointers. An unknown
// interface leaves *object null.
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
    // An immutable buffer gets storage flags of 0 below, after which GL refuses writes from the
    // client, so its contents have to arrive in this call.
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && !data)
        return E_INVALIDARG;
    // Asked after the argument checks and before anything is allocated: a forced failure has
    // nothing to clean up, and bad arguments still give E_INVALIDARG.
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
    // GL fixes these flags when the storage is made. The dynamic bit permits later
    // glNamedBufferSubData calls and the map bit permits mapping for writing; mapping for reading
    // is not asked for.
    const GLbitfield flags = desc->Usage == D3D11_USAGE_IMMUTABLE
                                 ? 0
                                 : GL_DYNAMIC_STORAGE_BIT | GL_MAP_WRITE_BIT;
    glNamedBufferStorage(b->data.name, desc->ByteWidth, data ? data->pSysMem : nullptr, flags);
    *out = b;
    return S_OK;
}

// Upload of one subresource with the caller's pitches; rows are repacked when
// the pitch is no whole number of texels.
static void upload(const resource_data& d, UINT mip, UINT layer, const D3D11_SUBRESOURCE_DATA& src)
{
    const format_info& f = *d.info;
    const UINT w = mip_size(d.width, mip);
    const UINT h = d.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D ? 1 : mip_size(d.height, mip);
    const UINT z = d.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? mip_size(d.depth, mip) : 1;
    // Both values come from the format helpers, so a block-compressed format is copied in rows of
    // blocks, not rows of texels.
    const size_t tight = row_bytes(f, w);
    const UINT rows = row_count(f, h);
    // A pitch of 0 means tightly packed rows, and a slice pitch of 0 means slices that follow each
    // other at pitch * rows. With 20 tight bytes per row and a pitch of 32, row 2 is read at byte
    // 64 and written at byte 40.
    const size_t pitch = src.SysMemPitch ? src.SysMemPitch : tight;
    const size_t slice = src.SysMemSlicePitch ? src.SysMemSlicePitch : pitch * rows;
    std::vector<unsigned char> packed(tight * rows * z);
    const auto* in = static_cast<const unsigned char*>(src.pSysMem);
    for (UINT s = 0; s < z; ++s)
        for (UINT r = 0; r < rows; ++r)
            std::memcpy(&packed[(s * rows + r) * tight], in + s * slice + r * pitch, tight);
    // The packed rows have no padding. GL's default alignment of 4 would expect a 3-byte row to
    // take 4 bytes and read the next rows shifted; a row length left by other code would do the
    // same, so it goes back to 0, meaning the upload width.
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
        // GL keeps the layers of a 1D array in the y direction, so the layer becomes the row
        // offset and h is 1.
        const GLint y = d.target == GL_TEXTURE_1D_ARRAY ? layer : 0;
        if (f.compressed)
            glCompressedTextureSubImage2D(d.name, mip, 0, y, w, h, f.internal, size, packed.data());
        else
            glTextureSubImage2D(d.name, mip, 0, y, w, h, f.format, f.type, packed.data());
    } else {
        // The direct-access calls treat cube faces as layers, so face or layer number goes in as
        // zoffset with a depth of 1. A 3D texture starts at 0 and uploads all z slices of the mip
        // at once.
        const GLint zoffset = layered ? layer : 0;
        if (f.compressed)
            glCompressedTextureSubImage3D(d.name, mip, 0, 0, zoffset, w, h, z, f.internal, size,
                                          packed.data());
        else
            glTextureSubImage3D(d.name, mip, 0, 0, zoffset, w, h, z, f.format, f.type,
                                packed.data());
    }
}

// Completes a resource_data whose dimension, sizes, usage and format the caller has already set.
// It resolves format and mip count, then makes either plain memory for a staging resource or a GL
// texture. d may be partly filled when it fails; finish_texture then releases its owner.
HRESULT device_impl::fill_texture(resource_data& d, const D3D11_SUBRESOURCE_DATA* data)
{
    d.info = find_format(d.format);
    if (!d.info || d.width == 0)
        return E_INVALIDARG;
    // Zero asks for the full chain down to one texel. For 256x64x4 the largest side is 256, which
    // stays above zero for shifts 0 to 8, so mips becomes 9.
    if (d.mips == 0) {
        const UINT largest = std::max({d.width, d.height, d.depth});
        while ((largest >> d.mips) > 0)
            ++d.mips;
    }
    if (d.usage == D3D11_USAGE_IMMUTABLE && !data)
        return E_INVALIDARG;
    // GL's multisample storage has no mip levels. The count is already expanded here, so a request
    // for 0 mips passes only if the texture is a single texel in size.
    if (d.samples > 1 && (d.info->compressed || d.mips != 1 ||
                          d.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D))
        return E_INVALIDARG;
    // A staging resource ends here with no GL name. The view creators test the name and so refuse
    // it.
    if (d.staging()) {
        // 256-byte rows, as drivers align them.
        size_t total = 0;
        for (UINT a = 0; a < d.array; ++a)
            for (UINT m = 0; m < d.mips; ++m) {
                // Rounds up to the next multiple of 256: 400 bytes give 655 / 256 = 2, so a pitch
                // of 512, while 256 bytes stay 256.
                const UINT pitch = static_cast<UINT>((row_bytes(*d.info, mip_size(d.width, m)) + 255) / 256 * 256);
                // Offsets and pitches are pushed mip by mip within each layer, so entry a * mips +
                // m describes mip m of layer a. Changing the loop order would break lookups by
                // subresource index.
                d.offsets.push_back(total);
                d.pitches.push_back(pitch);
                total += static_cast<size_t>(pitch) * row_count(*d.info, mip_size(d.height, m)) *
                         mip_size(d.depth, m);
            }
        d.memory.assign(total, 0);
        return S_OK;
    }
    // The cube flag counts only with whole sets of six faces: 6 layers make a cube map, 12 a cube
    // map array, and 5 fall back to a plain 2D array.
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
    // Creating the name with its target lets the storage and upload calls work on it without
    // binding, so current texture bindings stay as they are.
    glCreateTextures(d.target, 1, &d.name);
    const GLenum fi = d.info->internal;
    // The storage call must fit the target: a 1D array passes its layers as the height, the
    // layered 2D kinds pass them as the depth, and a cube map passes none because its six faces
    // are implied.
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
    // Covers 2D arrays and cube map arrays. GL counts single faces for the latter, as d.array
    // does, so two cubes pass 12.
    default: glTextureStorage3D(d.name, d.mips, fi, d.width, d.height, d.array); break;
    }
    // The error queue was drained just before, so an error seen here belongs to the creation or
    // storage call, whatever its kind.
    if (glGetError() != GL_NO_ERROR)
        return E_OUTOFMEMORY;
    if (data) {
        // A 3D texture has one subresource per mip, since upload takes all its depth slices
        // together; an array has one per layer and mip. data needs an entry for each of them.
        const UINT slices = d.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? 1 : d.array;
        for (UINT a = 0; a < slices; ++a)
            for (UINT m = 0; m < d.mips; ++m)
                upload(d, m, a, data[d.subresource(a, m)]);
    }
    return S_OK;
}

// Takes over t and the result of fill_texture. On failure it releases t and leaves *out alone, so
// the caller's null result is what gets handed on; on success it keeps a copy of the descriptor.
template <class Impl, class Desc>
static HRESULT finish_texture(device_impl* device, Impl* t, const Desc* desc, HRESULT hr, Impl** out)
{
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    t->desc_ = *desc;
    *out = t;
    return S_OK;
}

// Has to run before fill_texture, which reads the format, usage and misc flags set here.
static void take_common(resource_data& d, UINT usage, UINT bind, UINT cpu, UINT misc, DXGI_FORMAT format)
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
    // A size of 0 counts as one layer, so the loops over layers in fill_texture run at least once.
    d.array = std::max(1u, desc->ArraySize);
    take_common(d, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags, desc->Format);
    // Stays null unless finish_texture succeeds, so a failure in fill_texture sets *out to null.
    // The earlier returns leave *out untouched.
    texture1d_impl* result = nullptr;
    const HRESULT hr = finish_texture(this, t, desc, fill_texture(d, data), &result);
    *out = result;
    return hr;
}

HRESULT device_impl::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                     const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out)
{
    HRESULT forced;
    // fill_texture tests only the width, so a zero height has to be refused here.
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
    // The stored descriptor is a copy of the request, where MipLevels may be 0. It is replaced by
    // the resolved count, so a 256x256 request for 0 mips reports 9.
    if (result)
        result->desc_.MipLevels = d.mips;
    *out = result;
    return hr;
}

HRESULT device_impl::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                     const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out)
{
    HRESULT forced;
    // Height and depth are both tested here, since fill_texture would let a zero through and mip
    // sizes are worked out from them.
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
static GLenum view_target(D3D11_SRV_DIMENSION d)
{
    // Zero marks a dimension with no target here; CreateShaderResourceView turns it into
    // E_INVALIDARG.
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

// Without a descriptor, or with one that matches the texture's target and whole mip range, the
// view makes no GL object. Otherwise it gets a GL texture view of its own, which shares the
// texture's storage.
HRESULT device_impl::CreateShaderResourceView(ID3D11Resource* resource,
                                              const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                              ID3D11ShaderResourceView** out)
{
    HRESULT forced;
    resource_data* d = data_of(resource);
    // The name test refuses staging resources. Buffers do have a GL name, so they need the
    // separate test on dimension.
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
            const bool arrayed = target == GL_TEXTURE_1D_ARRAY || target == GL_TEXTURE_2D_ARRAY ||
                                 target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
            // GL demands exactly six layers for a cube view and one for a view that is no array,
            // so ArraySize is used for array targets alone.
            const UINT layers = target == GL_TEXTURE_CUBE_MAP ? 6 : arrayed ? desc->ArraySize : 1;
            // glTextureView needs a name that has never had a target, so this must be
            // glGenTextures; a name from glCreateTextures would be rejected.
            glGenTextures(1, &v->name_);
            // The mip count is cut to what remains below the first mip. For 10 mips starting at
            // mip 2, a request for all of them, passed as the largest UINT, becomes 8.
            glTextureView(v->name_, target, d->name, d->info->internal, desc->MostDetailedMip,
                          std::min(desc->MipLevels, d->mips - desc->MostDetailedMip),
                          desc->FirstArraySlice, layers);
            v->target_ = target;
            // Marks name_ as belonging to the view and not to the texture it reads.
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
    // A staging resource has no name and fails here. The renderable test keeps out formats that GL
    // could not attach for drawing.
    if (!d || !out || !(d->bind & D3D11_BIND_RENDER_TARGET) || !d->name || !d->info->renderable)
        return E_INVALIDARG;
    if (platform::detail::forced_result("CreateRenderTargetView", forced))
        return forced;
    auto* v = new rtv_impl(this, resource);
    // No descriptor means the top mip.
    v->mip = desc ? desc->MipSlice : 0;
    *out = v;
    return S_OK;
}

HRESULT device_impl::CreateDepthStencilView(ID3D11Resource* resource, const void*,
                                            ID3D11DepthStencilView** out)
{
    HRESULT forced;
    resource_data* d = data_of(resource);
    // Format 45 is the one accepted for depth; CheckFormatSupport leaves the same format out of
    // the render targets.
    if (!d || !out || !(d->bind & D3D11_BIND_DEPTH_STENCIL) || !d->name || d->format != 45)
        return E_INVALIDARG;
    if (platform::detail::forced_result("CreateDepthStencilView", forced))
        return forced;
    *out = new dsv_impl(this, resource);
    return S_OK;
}

// Holds the log of the latest failed link. A later success does not clear it, so it means
// something only right after a shader creation returned E_FAIL.
static std::string& shader_log()
{
    static std::string log;
    return log;
}

// Shared by the shader kinds: Impl is the class to create and stage the one its payload must
// carry. The payload's GLSL becomes a program of its own, and the sampling list and uniform block
// bindings are stored with it.
template <class Impl, class Interface>
HRESULT device_impl::create_shader(const void* code, SIZE_T length, platform::shader_stage stage,
                                   const char* call, Interface** out)
{
    HRESULT forced;
    platform::shader_payload payload;
    // A payload for another stage is refused before any GL work, so a vertex shader cannot be
    // created through the call for a pixel shader.
    if (!out || !platform::read_shader_payload(code, length, payload) || payload.stage != stage)
        return E_INVALIDARG;
    if (platform::detail::forced_result(call, forced))
        return forced;
    const GLenum type = stage == platform::shader_stage::vertex     ? GL_VERTEX_SHADER
                        : stage == platform::shader_stage::geometry ? GL_GEOMETRY_SHADER
                                                                    : GL_FRAGMENT_SHADER;
    const char* text = payload.glsl.c_str();
    // Compiles and links in one step into a separable program, which can be combined with other
    // stages later. A compile error also shows up as a failed link, with its text in the program's
    // log.
    const GLuint program = glCreateShaderProgramv(type, 1, &text);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        GLint size = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &size);
        // The reported size includes the closing zero, and at least one byte is kept for an empty
        // log. The resize below cuts the string at that zero, so a size of 4 leaves 3 characters.
        std::string log(static_cast<size_t>(std::max(size, 1)), '\0');
        glGetProgramInfoLog(program, size, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        // The log has to be copied out before the program is deleted, as it goes with it.
        shader_log() = log;
        glDeleteProgram(program);
        return E_FAIL;
    }
    auto* s = new Impl(this);
    s->program = program;
    s->samplings = payload.samplings;
    GLint blocks = 0;
    // Lists active blocks only: one that the linker dropped as unused has no entry. Each entry
    // pairs the block's name with the binding point in the linked program.
    glGetProgramInterfaceiv(program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
        char name[128];
        GLsizei length = 0;
        glGetProgramResourceName(program, GL_UNIFORM_BLOCK, static_cast<GLuint>(i), sizeof name, &length, name);
        const GLenum property = GL_BUFFER_BINDING;
        GLint binding = 0;
        glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, static_cast<GLuint>(i), 1, &property, 1, nullptr, &binding);
        s->blocks.emplace_back(std::string(name, static_cast<size_t>(length)), static_cast<GLuint>(binding));
    }
    *out = s;
    return S_OK;
}

// Works in two passes. The first checks the elements and settles their offsets; the second walks
// the shader's inputs and sets up a vertex array from the matching elements. An element no input
// asks for still takes its space, while an input without an element fails the call.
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
        // The slot test protects the index into next and also the shift that builds the slot mask
        // further down.
        if (!a || elements[i].InputSlot >= next.size())
            return E_INVALIDARG;
        // A reference, so the update below moves this slot's running offset. Appended elements of
        // 12 and 8 bytes get offsets 0 and 12 and leave run at 20; an explicit offset of 32 would
        // make the next one continue from there.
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
        // Name, ignoring case, and index must both match. The first match wins if elements repeat,
        // and i reaches count when there is none.
        while (i < count && !(elements[i].SemanticName &&
                              platform::equal_ignoring_case(in.semantic, elements[i].SemanticName) &&
                              elements[i].SemanticIndex == in.index))
            ++i;
        // No layout object owns the vertex array yet, so it has to be deleted by hand.
        if (i == count) {
            glDeleteVertexArrays(1, &vao);
            return E_INVALIDARG;
        }
        const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
        // Needs no null test, because the first pass has already refused unknown formats.
        const attribute_format& a = *find_attribute_format(e.Format);
        glEnableVertexArrayAttrib(vao, in.location);
        if (a.integer)
            glVertexArrayAttribIFormat(vao, in.location, a.size, a.type, offsets[i]);
        else
            glVertexArrayAttribFormat(vao, in.location, a.size, a.type, a.normalized, offsets[i]);
        // The D3D slot number serves as the GL binding index, so a vertex buffer for slot 2 has to
        // be bound at index 2.
        glVertexArrayAttribBinding(vao, in.location, e.InputSlot);
        // GL keeps the divisor per binding, not per attribute, so elements in one slot share it
        // and the last one handled decides. Zero steps per vertex.
        glVertexArrayBindingDivisor(vao, e.InputSlot,
                                    e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA
                                        ? e.InstanceDataStepRate
                                        : 0);
        // One bit per slot that feeds an input: slots 0 and 2 give 5.
        slots |= 1u << e.InputSlot;
    }
    auto* layout = new layout_impl(this);
    layout->vao = vao;
    layout->slots = slots;
    *out = layout;
    return S_OK;
}

// Reads the filter's bits: 0x10 is linear minification, 0x1 linear between mips and 0x40
// anisotropic, which takes the fully linear mode. So 0x10 alone gives GL_LINEAR_MIPMAP_NEAREST and
// 0x11 gives GL_LINEAR_MIPMAP_LINEAR.
static GLenum min_filter(D3D11_FILTER f)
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
    // Creates the state object first; the GL sampler is added to it afterwards. The code below
    // reads desc and *out without testing them, so it depends on create_state failing when either
    // is null.
    const HRESULT hr = create_state<sampler_impl>("CreateSamplerState", desc, out);
    if (FAILED(hr))
        return hr;
    auto* s = static_cast<sampler_impl*>(*out);
    GLuint& n = s->sampler;
    glCreateSamplers(1, &n);
    glSamplerParameteri(n, GL_TEXTURE_MIN_FILTER, min_filter(desc->Filter));
    // Magnification has no mip part, so linear applies if either the magnification bit 0x4 or the
    // anisotropic bit 0x40 is set.
    glSamplerParameteri(n, GL_TEXTURE_MAG_FILTER,
                        (desc->Filter & 0x44) ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(n, GL_TEXTURE_WRAP_S, address_mode(desc->AddressU));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_T, address_mode(desc->AddressV));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_R, address_mode(desc->AddressW));
    glSamplerParameterf(n, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
    // Callers often pass the largest float values to mean no limit. Both ends are cut to -1000 and
    // 1000, which are GL's own defaults.
    glSamplerParameterf(n, GL_TEXTURE_MIN_LOD, std::max(desc->MinLOD, -1000.0f));
    glSamplerParameterf(n, GL_TEXTURE_MAX_LOD, std::min(desc->MaxLOD, 1000.0f));
    glSamplerParameterfv(n, GL_TEXTURE_BORDER_COLOR, desc->BorderColor);
    // GL rejects an anisotropy below 1, so 0 is raised to 1; values above 16 are cut to 16.
    if (desc->Filter & 0x40)
        glSamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            static_cast<float>(std::clamp(desc->MaxAnisotropy, 1u, 16u)));
    // Bit 0x80 makes the sampler compare against a reference value. Without it GL's default, no
    // comparison, stays in force.
    if (desc->Filter & 0x80) {
        glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(n, GL_TEXTURE_COMPARE_FUNC, comparison(desc->ComparisonFunc));
    }
    return S_OK;
}

// An unknown format gives E_FAIL and leaves *support unwritten. Known formats report texture and
// sampling use, and renderable ones other than 45 also report render target and resolve use.
HRESULT device_impl::CheckFormatSupport(DXGI_FORMAT format, UINT* support)
{
    const format_info* f = find_format(format);
    if (!f || !support)
        return E_FAIL;
    *support = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
    if (f->renderable && format != 45)
        *support |= D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
    return S_OK;
}

// A result of 1 means the count is usable with quality level 0 alone; 0 means it is not, still
// with S_OK. Only an unknown format or a null levels is an error.
HRESULT device_impl::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* levels)
{
    const format_info* f = find_format(format);
    if (!f || !levels)
        return E_INVALIDARG;
    *levels = 0;
    if (count == 1) {
        *levels = 1;
        return S_OK;
    }
    if (f->compressed || !f->renderable)
        return S_OK;
    GLint n = 0;
    // GL is asked first how many sample counts it supports, then for the list itself. With no
    // counts the list stays empty and the result is 0.
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, f->internal, GL_NUM_SAMPLE_COUNTS, 1, &n);
    std::vector<GLint> counts(static_cast<size_t>(std::max(n, 0)));
    if (n > 0)
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, f->internal, GL_SAMPLES, n, counts.data());
    // The count must match exactly: if GL lists 8, 4 and 2, then 4 gives 1 and 3 gives 0.
    if (std::find(counts.begin(), counts.end(), static_cast<GLint>(count)) != counts.end())
        *levels = 1;
    return S_OK;
}

// ---- creation ----

static D3D_FEATURE_LEVEL granted_cap()
{
    // Read again for each device, so a change takes effect at the next creation. The text must
    // match a name in full: "11.0" works, while "11" prints the notice and leaves the cap at 11.0.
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

// One entry per D3D11CreateDevice call, in call order, kept until clear_device_requests.
static std::vector<std::vector<D3D_FEATURE_LEVEL>> requests;

} // namespace platform::gl

using namespace platform::gl;

// Grants the first level in the caller's list that does not exceed the cap, then makes sure of a
// GL context and an adapter before building the device. With a null device it runs the same checks
// and reports the level but creates nothing.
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
    // Recorded before any check, so refused calls are listed too, and after the defaults are
    // filled in, so a call without levels shows up as six.
    requests.emplace_back(levels, levels + level_count);
    // Cleared before the first return, so the caller sees null pointers after a failure.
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
    // Levels compare as plain numbers. With a cap of 0xa000, the list 0xb000, 0xa100, 0xa000
    // grants the third entry. The caller's order decides: 0x9100 listed ahead of 0xb000 is granted
    // first.
    while (i < level_count && levels[i] > cap)
        ++i;
    if (i == level_count)
        return DXGI_ERROR_UNSUPPORTED;
    // The device's creation methods call GL directly, so no device is granted without a current
    // context.
    if (!platform::make_gl_context_current())
        return DXGI_ERROR_UNSUPPORTED;
    // From here chosen carries one reference that this function must drop, whether added to the
    // caller's adapter or obtained with the first one. The device takes its own, and the release
    // at the end balances this one.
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

IDXGIAdapter* device_adapter(ID3D11Device* device)
{
    // The cast gives null for a null pointer or a device of another class, and the caller then
    // gets null.
    auto* d = dynamic_cast<device_impl*>(device);
    return d ? d->adapter() : nullptr;
}

HRESULT create_back_buffer(ID3D11Device* device, UINT width, UINT height, UINT samples,
                           ID3D11Texture2D** texture)
{
    D3D11_TEXTURE2D_DESC desc;
    // A window can have a size of zero, which the texture calls refuse, so each side is at least
    // 1. Members not set here keep the initial values of the descriptor type.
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
    // Binding the window has to come first: it supplies the size that present draws to and makes
    // the window the one to draw in. If it fails, nothing is drawn or swapped.
    if (!dev || !src || !backend_bind_window(window, width, height))
        return;
    dev->context()->present(*src, width, height);
    backend_swap(window);
}

// Fills rgba with the top mip as 4 bytes per texel and no row padding. It serves R8G8B8A8_UNORM
// textures that live in GL, and leaves rgba untouched when it returns false.
bool read_rgba(ID3D11Device* device, ID3D11Texture2D* texture, std::vector<unsigned char>& rgba)
{
    auto* dev = dynamic_cast<device_impl*>(device);
    resource_data* src = data_of(texture);
    if (!dev || !src || src->format != DXGI_FORMAT_R8G8B8A8_UNORM || src->staging())
        return false;
    // The GL calls below act on whatever context is current, and presenting may have left another
    // target bound.
    dev->context()->make_current();
    GLuint name = src->name;
    // GL cannot read a multisampled texture back directly. It is resolved into a temporary texture
    // with the same descriptor but one sample, and that one is read.
    if (src->samples > 1) {
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        desc.SampleDesc.Count = 1;
        ID3D11Texture2D* single = nullptr;
        if (FAILED(device->CreateTexture2D(&desc, nullptr, &single)))
            return false;
        dev->context()->ResolveSubresource(single, 0, texture, 0, desc.Format);
        // Widening the first factor makes the whole product size_t, so large textures do not
        // overflow 32 bits.
        rgba.resize(static_cast<size_t>(src->width) * src->height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTextureImage(data_of(single)->name, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          static_cast<GLsizei>(rgba.size()), rgba.data());
        single->Release();
        return true;
    }
    rgba.resize(static_cast<size_t>(src->width) * src->height * 4);
    // Pack settings are shared state of the context. A row length left by another reader would
    // spread the rows out beyond the size computed for rgba.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba.size()),
                      rgba.data());
    return true;
}

} // namespace platform::detail

namespace platform {
// Returns a reference to the live log, so its text changes with the next failed link; copy it to
// keep it.
const std::string& last_shader_log() { return shader_log(); }
} // namespace platform

namespace platform::test {
// Returns a copy, which stays valid after clear_device_requests.
std::vector<std::vector<D3D_FEATURE_LEVEL>> device_requests() { return requests; }
void clear_device_requests() { requests.clear(); }
} // namespace platform::test
