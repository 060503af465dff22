// Reading and filling 16-bit float RGBA targets in tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/dxdevice.h"
#include "util/half.h"

namespace half_target {

using texel = std::array<float, 4>;

// Every texel, row by row.
inline std::vector<texel> read(dxdevice& device, dxtexture& target)
{
    const auto data = device.copy_render_target_to_image(target);
    std::vector<texel> out;
    for (int y = 0; y < data->height; ++y)
        for (int x = 0; x < data->width; ++x) {
            uint16_t h[4];
            // Rows start row_pitch bytes apart, which can be more than width * 8 because of
            // padding, so the offset is built from the pitch. A texel is four 2-byte halves: texel
            // (3, 2) lies at 2 * row_pitch + 24.
            std::memcpy(h, data->data + y * data->row_pitch + x * 8, 8);
            out.push_back({stx::math::half_to_float(h[0]), stx::math::half_to_float(h[1]),
                           stx::math::half_to_float(h[2]), stx::math::half_to_float(h[3])});
        }
    return out;
}

// A shader texture of the texels given, row by row.
inline std::shared_ptr<dxtexture> make(dxdevice& device, int width, int height, const std::vector<texel>& texels)
{
    // Must end up with width * height * 4 entries, since creation reads that many through the raw
    // pointer below.
    std::vector<uint16_t> halves;
    for (const texel& t : texels)
        for (float c : t)
            halves.push_back(stx::math::float_to_half(c));
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = halves.data();
    // The halves are packed with no gap between rows, so the pitch is exactly 8 bytes a texel; a
    // width of 32 gives 256.
    data.SysMemPitch = static_cast<UINT>(width * 8);
    dxtexture_objects o = device.create_texture(width, height, 0, 1, 1, DXGI_FORMAT_R16G16B16A16_FLOAT, 1, 0,
                                                D3D11_BIND_SHADER_RESOURCE, 0, &data);
    return std::make_shared<dxtexture>(width, height, 0, DXGI_FORMAT_R16G16B16A16_FLOAT, o.resource.add_ref(),
                                       o.view.add_ref());
}

} // namespace half_target
