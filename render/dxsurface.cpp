// Textures, render targets and depth buffers, and the general texture
// creation that every texture path ends in.
#include "render/dxsurface.h"

#include <vector>

#include "render/dxdevice.h"
#include "util/exception.h"

// Wraps objects that already exist; with no pending contents, make_pending leaves them alone.
dxtexture::dxtexture(int32_t w, int32_t h, int32_t d, DXGI_FORMAT f, ID3D11Resource* r,
                     ID3D11ShaderResourceView* v)
    : width(w), height(h), depth(d), format(f), resource(r)
{
    view.reset(v);
}

// Size and format are known at once, but the GPU texture waits for the first get_view or
// get_resource, so no device is needed here. The initialisers read image before the body moves it
// away.
dxtexture::dxtexture(std::shared_ptr<stx::image::abstract_image_readable> image)
    : width(image->width), height(image->height), depth(image->depth), format(image->dxgi_format())
{
    pending_contents = std::make_shared<stx::image::file_contents>();
    pending_contents->images.push_back(std::move(image));
}

// Takes size and format from the first image. Contents without images are accepted here and make
// create_texture_from_contents throw at first use.
dxtexture::dxtexture(std::shared_ptr<stx::image::file_contents> contents)
{
    if (!contents->images.empty()) {
        const auto& first = *contents->images.front();
        width = first.width;
        height = first.height;
        depth = first.depth;
        format = first.dxgi_format();
    }
    pending_contents = std::move(contents);
}

dxtexture::~dxtexture()
{
    resource.reset();
    name.clear();
    pending_contents.reset();
}

// Creates the GPU objects once, on first use. The pending contents are dropped after creation has
// succeeded, so if it throws they are still there for another try.
void dxtexture::make_pending(dxdevice& device)
{
    if (!pending_contents || resource || view)
        return;
    dxtexture_objects made = device.create_texture_from_contents(*pending_contents);
    resource = std::move(made.resource);
    view = std::move(made.view);
    pending_contents.reset();
}

// Can be null: a depth buffer is made without the shader resource flag and so has no view.
ID3D11ShaderResourceView* dxtexture::get_view(dxdevice& device)
{
    make_pending(device);
    return view.get();
}

ID3D11Resource* dxtexture::get_resource(dxdevice& device)
{
    make_pending(device);
    return resource.get();
}

namespace {

// The view's dimension must match how the texture was created, so the tests go from volume to 1D
// to 2D. A 2D array counts as a cube if it has exactly 6 slices and the cube flag; 6 slices
// without the flag are a plain array.
D3D11_SRV_DIMENSION view_dimension(bool volume, bool two_d, uint32_t array_size,
                                   uint32_t sample_count, uint32_t misc)
{
    if (volume)
        return D3D11_SRV_DIMENSION_TEXTURE3D;
    if (!two_d)
        return array_size == 1 ? D3D11_SRV_DIMENSION_TEXTURE1D : D3D11_SRV_DIMENSION_TEXTURE1DARRAY;
    if (array_size == 1)
        return sample_count > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
    if (array_size == 6 && (misc & D3D11_RESOURCE_MISC_TEXTURECUBE))
        return D3D11_SRV_DIMENSION_TEXTURECUBE;
    return sample_count > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY
                            : D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
}

} // namespace

// The sizes choose the kind: d above 0 makes a volume, otherwise h above 0 a 2D texture, otherwise
// a 1D one. initial_data, when given, needs one entry per subresource, mip_levels * array_size for
// the array kinds. The result also has a view if bind_flags asks for shader access.
dxtexture_objects dxdevice::create_texture(int32_t w, int32_t h, int32_t d, uint32_t mip_levels,
                                           uint32_t array_size, DXGI_FORMAT f,
                                           uint32_t sample_count, uint32_t sample_quality,
                                           uint32_t bind_flags, uint32_t misc_flags,
                                           const D3D11_SUBRESOURCE_DATA* initial_data)
{
    // Such a texture could be neither filled by the GPU as a target nor given data here, so its
    // contents would stay undefined.
    if (bind_flags == D3D11_BIND_SHADER_RESOURCE && !initial_data)
        throw stx::critical_exception()
            << "can not make unreadable and unwritable texture with out supplying data";
    // An immutable texture must receive its data at creation; without data it needs default usage,
    // so that the GPU can write it.
    const UINT usage = initial_data ? D3D11_USAGE_IMMUTABLE : D3D11_USAGE_DEFAULT;
    dxtexture_objects made;
    HRESULT result;
    if (d > 0) {
        D3D11_TEXTURE3D_DESC desc;
        desc.Width = static_cast<UINT>(w);
        desc.Height = static_cast<UINT>(h);
        desc.Depth = static_cast<UINT>(d);
        desc.MipLevels = mip_levels;
        desc.Format = f;
        desc.Usage = usage;
        desc.BindFlags = bind_flags;
        desc.MiscFlags = misc_flags;
        result = device->CreateTexture3D(&desc, initial_data, reinterpret_cast<ID3D11Texture3D**>(made.resource.put()));
    } else if (h > 0) {
        D3D11_TEXTURE2D_DESC desc;
        desc.Width = static_cast<UINT>(w);
        desc.Height = static_cast<UINT>(h);
        desc.MipLevels = mip_levels;
        desc.ArraySize = array_size;
        desc.Format = f;
        desc.SampleDesc = {sample_count, sample_quality};
        desc.Usage = usage;
        desc.BindFlags = bind_flags;
        desc.MiscFlags = misc_flags;
        result = device->CreateTexture2D(&desc, initial_data, reinterpret_cast<ID3D11Texture2D**>(made.resource.put()));
    } else {
        D3D11_TEXTURE1D_DESC desc;
        desc.Width = static_cast<UINT>(w);
        desc.MipLevels = mip_levels;
        desc.ArraySize = array_size;
        desc.Format = f;
        desc.Usage = usage;
        desc.BindFlags = bind_flags;
        desc.MiscFlags = misc_flags;
        result = device->CreateTexture1D(&desc, initial_data, reinterpret_cast<ID3D11Texture1D**>(made.resource.put()));
    }
    if (result != 0)
        throw stx::critical_exception() << "failed to create texture " << result;
    // A depth buffer leaves here with its view empty, since Direct3D refuses a shader view on a
    // texture without this flag.
    if (!(bind_flags & D3D11_BIND_SHADER_RESOURCE))
        return made;
    if (d > 0 && array_size != 1)
        throw stx::critical_exception() << "volume textures can not be texture arrays";
    D3D11_SHADER_RESOURCE_VIEW_DESC desc;
    desc.Format = f;
    desc.ViewDimension = view_dimension(d > 0, h > 0, array_size, sample_count, misc_flags);
    desc.MostDetailedMip = 0;
    // The view covers the mip levels and slices that the texture was created with.
    desc.MipLevels = mip_levels;
    desc.FirstArraySlice = 0;
    desc.ArraySize = array_size;
    result = device->CreateShaderResourceView(made.resource.get(), &desc, made.view.put());
    if (result != 0)
        throw stx::critical_exception() << "failed to create texture linker " << result;
    return made;
}

// Describes the images in their stored order and uploads them in one call. The descriptions point
// into the images' own memory, so contents must stay alive until the call returns.
dxtexture_objects dxdevice::create_texture_from_contents(const stx::image::file_contents& contents)
{
    if (contents.images.empty())
        throw stx::critical_exception() << "empty image file contents";
    std::vector<D3D11_SUBRESOURCE_DATA> data;
    for (const auto& image : contents.images) {
        D3D11_SUBRESOURCE_DATA d;
        d.pSysMem = image->data;
        d.SysMemPitch = static_cast<UINT>(image->row_pitch);
        // The slice pitch matters just for volumes, where it is the distance between depth layers.
        d.SysMemSlicePitch = image->depth > 0 ? static_cast<UINT>(image->height * image->row_pitch) : 0;
        data.push_back(d);
    }
    const auto& first = *contents.images.front();
    // A cube brings its own mip count, as its images are spread over 6 faces: 10 mip levels take
    // 60 images, ordered face by face with the mips of a face together. In other contents the
    // images are the mip chain, so 10 images mean 10 levels.
    if (const auto* cube = dynamic_cast<const stx::image::file_contents_cube*>(&contents))
        return create_texture(first.width, first.height, first.depth,
                              static_cast<uint32_t>(cube->mip_count), 6, first.dxgi_format(), 1, 0,
                              D3D11_BIND_SHADER_RESOURCE, D3D11_RESOURCE_MISC_TEXTURECUBE,
                              data.data());
    return create_texture(first.width, first.height, first.depth,
                          static_cast<uint32_t>(contents.images.size()), 1, first.dxgi_format(), 1,
                          0, D3D11_BIND_SHADER_RESOURCE, 0, data.data());
}

namespace {

// The query can succeed and still report zero quality levels, which is how Direct3D says that the
// format does not support this sample count. Both cases throw.
void check_multisample(dxdevice& device, DXGI_FORMAT format, uint32_t sample_count)
{
    UINT quality_levels = 0;
    check_hresult(device.device->CheckMultisampleQualityLevels(format, sample_count, &quality_levels),
                  "device.device->CheckMultisampleQualityLevels((DXGI_FORMAT)_format,sample_count,&quality_levels)");
    if (quality_levels == 0)
        throw stx::critical_exception() << "unsupported multisample " << format << ", " << sample_count;
}

// The shared part of re-creating a target or depth buffer: the new size goes
// into the object, its old objects are released and the texture is made.
void remake_texture(dxdevice& device, dxtexture& texture, uint32_t& sample_count, DXGI_FORMAT format,
                    uint32_t samples, int32_t w, int32_t h, uint32_t bind_flags)
{
    texture.width = w;
    texture.height = h;
    texture.format = format;
    texture.depth = 0;
    sample_count = samples;
    // Released before the new texture is made, so that this object does not keep the old and the
    // new one in memory together.
    texture.view.reset();
    texture.resource.reset();
    check_multisample(device, format, samples);
    // One mip level, one slice and no initial data, which gives default usage. Multisampled
    // textures take the standard sample pattern, while a single sample needs quality 0.
    dxtexture_objects made = device.create_texture(
        w, h, 0, 1, 1, format, samples, samples > 1 ? D3D11_STANDARD_MULTISAMPLE_PATTERN : 0,
        bind_flags, 0, nullptr);
    texture.resource = std::move(made.resource);
    texture.view = std::move(made.view);
}

} // namespace

// Returns true when the target was remade and false when size, format and sample count already
// match. After true, views and resources fetched earlier belong to the old texture and must be
// fetched again.
bool dxrender_target::create(dxdevice& device, DXGI_FORMAT f, uint32_t samples, int32_t w, int32_t h)
{
    if (w == width && h == height && f == format && samples == sample_count)
        return false;
    // The view holds a reference to the old texture, so it has to go first for that texture to be
    // freed.
    render_target_view.reset();
    remake_texture(device, *this, sample_count, f, samples, w, h,
                   D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    D3D11_RENDER_TARGET_VIEW_DESC desc;
    desc.Format = f;
    // A multisampled texture needs the multisample view dimension; creating the view would fail
    // otherwise.
    desc.ViewDimension = samples > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
    const HRESULT result =
        device.device->CreateRenderTargetView(resource.get(), &desc, render_target_view.put());
    if (result != 0)
        throw stx::critical_exception() << "failed to create render target view " << result;
    return true;
}

// Works like dxrender_target::create, with a fixed format that is therefore not compared. The
// texture is bound as a depth buffer alone, so shaders cannot read it.
bool dxdepth_stencil::create(dxdevice& device, uint32_t samples, int32_t w, int32_t h)
{
    if (w == width && h == height && samples == sample_count)
        return false;
    depth_stencil_view.reset();
    remake_texture(device, *this, sample_count, DXGI_FORMAT_D24_UNORM_S8_UINT, samples, w, h,
                   D3D11_BIND_DEPTH_STENCIL);
    const HRESULT result =
        device.device->CreateDepthStencilView(resource.get(), nullptr, depth_stencil_view.put());
    if (result != 0)
        throw stx::critical_exception() << "failed to create depth stencil view " << result;
    return true;
}

std::shared_ptr<dxrender_target> dxdevice::create_render_target(DXGI_FORMAT f, int32_t w, int32_t h)
{
    auto target = std::make_shared<dxrender_target>();
    target->create(*this, f, 1, w, h);
    return target;
}

bool dxdevice::recreate_render_target(std::shared_ptr<dxrender_target>& target, DXGI_FORMAT f,
                                      uint32_t samples, int32_t w, int32_t h)
{
    if (!target)
        target = std::make_shared<dxrender_target>();
    return target->create(*this, f, samples, w, h);
}

std::shared_ptr<dxdepth_stencil> dxdevice::create_depth_stencil(int32_t w, int32_t h)
{
    auto depth_buffer = std::make_shared<dxdepth_stencil>();
    depth_buffer->create(*this, 1, w, h);
    return depth_buffer;
}

bool dxdevice::recreate_depth_stencil(std::shared_ptr<dxdepth_stencil>& depth_buffer,
                                      uint32_t samples, int32_t w, int32_t h)
{
    if (!depth_buffer)
        depth_buffer = std::make_shared<dxdepth_stencil>();
    return depth_buffer->create(*this, samples, w, h);
}
