// Copies of render targets into CPU-readable textures and images.
#include "render/dxdevice.h"

#include <cstring>

#include "util/exception.h"
#include "util/image_formats.h"

namespace {

// Direct3D 11 allows no bind flags on a staging texture, and of the misc flags just the cube flag
// is kept. Size, format, mip levels and array size stay as they are, because CopyResource needs
// them to match the source.
D3D11_TEXTURE2D_DESC staging_desc(D3D11_TEXTURE2D_DESC desc)
{
    desc.MiscFlags &= D3D11_RESOURCE_MISC_TEXTURECUBE;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.Usage = D3D11_USAGE_STAGING;
    return desc;
}

} // namespace

// Returns a texture the CPU can map for reading, together with a reference that the caller has to
// release. The throws come before staging holds anything, so a failure leaks nothing.
ID3D11Texture2D* dxdevice::copy_render_target_to_staging(dxtexture& texture)
{
    ID3D11Resource* resource = texture.get_resource(*this);
    dxcom<ID3D11Texture2D> source;
    // The query fails for 1D and volume textures, so they end here.
    if (!resource || resource->QueryInterface(IID_ID3D11Texture2D, source.put_void()) != 0)
        throw stx::critical_exception() << "copy_render_target_to_staging fail A";
    D3D11_TEXTURE2D_DESC desc;
    source->GetDesc(&desc);
    ID3D11Texture2D* staging = nullptr;
    // CopyResource cannot turn several samples into one, so a multisampled source is first
    // resolved into a single-sample texture and that one is copied.
    if (desc.SampleDesc.Count > 1) {
        D3D11_TEXTURE2D_DESC single = desc;
        single.SampleDesc = {1, 0};
        dxcom<ID3D11Texture2D> resolved;
        if (device->CreateTexture2D(&single, nullptr, resolved.put()) != 0)
            throw stx::critical_exception() << "copy_render_target_to_staging fail B";
        UINT support = 0;
        if (device->CheckFormatSupport(desc.Format, &support) != 0)
            throw stx::critical_exception() << "copy_render_target_to_staging fail C";
        // A format can be usable for multisampled rendering and still not support resolving.
        if (!(support & D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE))
            throw stx::critical_exception() << "copy_render_target_to_staging fail D";
        for (UINT s = 0; s < desc.ArraySize; ++s)
            for (UINT m = 0; m < desc.MipLevels; ++m) {
                // Subresources are numbered mip by mip within a slice: with 3 mip levels, slice 2
                // and mip 1 give 2 * 3 + 1 = 7.
                const UINT sub = s * desc.MipLevels + m;
                context->ResolveSubresource(resolved.get(), sub, source.get(), sub, desc.Format);
            }
        const D3D11_TEXTURE2D_DESC sd = staging_desc(single);
        if (device->CreateTexture2D(&sd, nullptr, &staging) != 0)
            throw stx::critical_exception() << "copy_render_target_to_staging fail E";
        context->CopyResource(staging, resolved.get());
    } else if (desc.Usage == D3D11_USAGE_STAGING && (desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) {
        // Already readable, so no copy is made: the caller shares the source texture itself and
        // sees later changes to it.
        staging = source.add_ref();
    } else {
        const D3D11_TEXTURE2D_DESC sd = staging_desc(desc);
        if (device->CreateTexture2D(&sd, nullptr, &staging) != 0)
            throw stx::critical_exception() << "copy_render_target_to_staging fail F";
        context->CopyResource(staging, source.get());
    }
    return staging;
}

std::shared_ptr<stx::image::abstract_image_readable> dxdevice::copy_render_target_to_image(
    dxtexture& texture)
{
    dxcom<ID3D11Texture2D> staging(copy_render_target_to_staging(texture));
    D3D11_TEXTURE2D_DESC desc;
    staging->GetDesc(&desc);
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Maps subresource 0, the top mip of the first slice. With no flags set, the call waits until
    // the GPU has finished the copy.
    const HRESULT result = context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped);
    if (result != 0)
        throw stx::critical_exception() << "copy_render_target_to_image couldn't map texture" << result;
    // Unmaps on the throws below as well as on return. It is declared after staging and so
    // destroyed before it, while the texture still exists.
    struct unmap_at_exit {
        ID3D11DeviceContext* c;
        ID3D11Texture2D* t;
        ~unmap_at_exit() { c->Unmap(t, 0); }
    } unmap{context.get(), staging.get()};
    // The mapped rows are RowPitch apart: view them as an image as wide as a
    // row whose box is the texture's own width, and copy that box out.
    // Rows of the images are padded to 4 bytes, so a probe of one pixel
    // would make a one-byte texel four wide: four pixels give its size.
    const auto probe = stx::image::create_for_dxgi_format(4, 1, 0, nullptr, desc.Format);
    const int32_t bytes = probe->row_pitch / 4;
    // The pitch must be a whole number of pixels to serve as a width. At 4 bytes per pixel, a
    // texture 100 wide with a pitch of 512 gives a view 128 wide, whose box is then cut to 100.
    if (bytes <= 0 || mapped.RowPitch % static_cast<UINT>(bytes) != 0)
        throw stx::critical_exception() << "copy_render_target_to_image couldn't map texture" << E_FAIL;
    const auto view = stx::image::create_for_dxgi_format(
        static_cast<int32_t>(mapped.RowPitch / static_cast<UINT>(bytes)),
        static_cast<int32_t>(desc.Height), 0, static_cast<unsigned char*>(mapped.pData), desc.Format);
    view->box.x1 = static_cast<int32_t>(desc.Width);
    std::shared_ptr<stx::image::abstract_image_writable> image =
        view->create_empty(static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height), 0);
    stx::image::abstract_image_writable* out = image.get();
    // Copies one pixel per call, addressed through both images, so their row pitches may differ.
    view->parallel_for_each_block(*image, [&](stx::math::vector3<int> from, stx::math::vector3<int> to) {
        std::memcpy(out->pixel_address(to, bytes), view->pixel_address(from, bytes),
                    static_cast<size_t>(bytes));
    });
    return image;
}
