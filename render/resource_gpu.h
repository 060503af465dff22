// The one way from the counted resources to the graphics device. Loading
// never touches the device; textures, vertex and index buffers and bone
// textures are made through this layer when the renderer first asks for
// them, on the render thread. The renderer's device layer is installed by
// default; tests install a fake in its place.
#pragma once

#include <cstdint>
#include <memory>

class dxdevice;
class dxtexture;
class dxvertex_buffer_base;
class dxindex_buffer;

namespace stx::image {
class abstract_image_readable;
class file_contents;
} // namespace stx::image

class resource_gpu {
public:
    virtual ~resource_gpu() = default;

    // A texture over decoded file contents (every mip level, slice and cube
    // face); its device objects are made when it is first bound.
    virtual std::shared_ptr<dxtexture> make_texture(
        const std::shared_ptr<stx::image::file_contents>& contents) = 0;
    // Immutable buffers with their initial data.
    virtual std::shared_ptr<dxvertex_buffer_base> create_vertex_buffer(dxdevice& device, uint32_t stride,
                                                                       uint32_t count, const void* data) = 0;
    virtual std::shared_ptr<dxindex_buffer> create_index_buffer(dxdevice& device, uint32_t count,
                                                                const uint16_t* indices) = 0;
    // An immutable shader-resource texture of one mip level from an image,
    // rows row_pitch bytes apart.
    virtual std::shared_ptr<dxtexture> create_texture(dxdevice& device,
                                                      const stx::image::abstract_image_readable& image,
                                                      uint32_t row_pitch) = 0;
};

// The installed layer (the device layer unless a test installed another).
resource_gpu& resource_gpu_layer();
// Installs a layer; null goes back to the device layer. Not thread-safe: call at
// start-up or in tests.
void set_resource_gpu_layer(resource_gpu* layer);
