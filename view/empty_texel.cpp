/*
 * Builds 1 x 1 textures from a caller's four bytes and keeps the all-zero one in a weak cache, so
 * that callers on the same device share it for as long as one of them holds it.
 */
#include "view/empty_texel.h"

#include "render/dxdevice.h"
#include "render/dxsurface.h"

std::shared_ptr<dxtexture> GFXMakeTexel(dxdevice& device, DXGI_FORMAT format, const void* texel)
{
    D3D11_SUBRESOURCE_DATA data;
    data.pSysMem = texel;
    data.SysMemPitch = 4;
    dxtexture_objects o =
        device.create_texture(1, 1, 0, 1, 1, format, 1, 0, D3D11_BIND_SHADER_RESOURCE, 0, &data);
    return std::make_shared<dxtexture>(1, 1, 0, format, o.resource.add_ref(), o.view.add_ref());
}

std::shared_ptr<dxtexture> GFXEmptyTexel(dxdevice& device)
{
    // Held weakly: the holders' set-ups and releases decide its life; one
    // device's texel is never handed to another.
    static std::weak_ptr<dxtexture> shared;
    static const dxdevice* owner = nullptr;
    std::shared_ptr<dxtexture> texel = shared.lock();
    // The lock fails once the last holder has let go, and the texel is built again; a live texel
    // of another device is passed over and its cache entry replaced.
    if (!texel || owner != &device) {
        const uint32_t transparent = 0;
        texel = GFXMakeTexel(device, DXGI_FORMAT_R8G8B8A8_UNORM, &transparent);
        shared = texel;
        owner = &device;
    }
    return texel;
}
