/*
 * Turns decoded images and raw arrays into the renderer's texture and buffer objects. Callers
 * fetch the current layer through resource_gpu_layer() and call its virtual methods, so a
 * replacement takes effect from the next fetch. File textures and both kinds of buffer are passed
 * straight on, while bone textures are first unpacked into floats.
 */
#include "render/resource_gpu.h"

#include <vector>

#include "platform/dxgi.h"
#include "render/dxbuffer.h"
#include "render/dxdevice.h"
#include "render/dxsurface.h"
#include "util/image.h"

namespace {

// The device layer of the renderer: textures stay lazy until first bound,
// buffers and bone textures are made at once on the calling (render) thread.
class device_gpu final : public resource_gpu {
public:
    std::shared_ptr<dxtexture> make_texture(const std::shared_ptr<stx::image::file_contents>& contents) override
    {
        if (!contents)
            return {};
        return std::make_shared<dxtexture>(contents);
    }
    std::shared_ptr<dxvertex_buffer_base> create_vertex_buffer(dxdevice& device, uint32_t stride, uint32_t count,
                                                               const void* data) override
    {
        return device.create_vertex_buffer(stride, count, data);
    }
    std::shared_ptr<dxindex_buffer> create_index_buffer(dxdevice& device, uint32_t count,
                                                        const uint16_t* indices) override
    {
        return device.create_index_buffer(count, indices);
    }
    // Bone textures: four floats a texel, rows row_pitch bytes apart.
    std::shared_ptr<dxtexture> create_texture(dxdevice& device, const stx::image::abstract_image_readable& image,
                                              uint32_t row_pitch) override
    {
        const int32_t w = image.width, h = image.height;
        // A texel takes 16 bytes, so a width of 75 needs a row_pitch of at least 1200. A shorter
        // row would let the loop below write past its end.
        if (w <= 0 || h <= 0 || row_pitch < static_cast<uint32_t>(w) * 16u)
            return {};
        const size_t row_floats = row_pitch / sizeof(float);
        // Padding at the end of a row stays zero. With a pitch of 1280 a row is 320 floats, and
        // texel (2, 1) starts at 320 + 8 = 328.
        std::vector<float> texels(row_floats * static_cast<size_t>(h));
        stx::math::vector4<float> v;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                image.get_vector4(stx::math::vector3<int>{x, y, 0}, v);
                float* t = &texels[static_cast<size_t>(y) * row_floats + static_cast<size_t>(x) * 4];
                t[0] = v.x;
                t[1] = v.y;
                t[2] = v.z;
                t[3] = v.w;
            }
        // Points into texels, which must stay alive until create_texture returns.
        D3D11_SUBRESOURCE_DATA initial{texels.data(), row_pitch, 0};
        // Depth 0: a 2-D texture (any depth above 0 makes a volume texture).
        dxtexture_objects made = device.create_texture(w, h, 0, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0,
                                                       D3D11_BIND_SHADER_RESOURCE, 0, &initial);
        if (!made.resource)
            return {};
        return std::make_shared<dxtexture>(w, h, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, made.resource.add_ref(),
                                           made.view.add_ref());
    }
};

device_gpu device_layer;
resource_gpu* installed = &device_layer;

} // namespace

resource_gpu& resource_gpu_layer()
{
    return *installed;
}

void set_resource_gpu_layer(resource_gpu* layer)
{
    // The layer is not owned and must outlive its installation. The fallback keeps installed from
    // ever being null, so resource_gpu_layer can dereference it unchecked.
    installed = layer ? layer : &device_layer;
}
