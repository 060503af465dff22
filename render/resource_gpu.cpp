#include "render/resource_gpu.h"

namespace {

class no_gpu final : public resource_gpu {
public:
    std::shared_ptr<dxtexture> make_texture(const std::shared_ptr<stx::image::file_contents>&) override
    {
        return {};
    }
    std::shared_ptr<dxvertex_buffer_base> create_vertex_buffer(dxdevice&, uint32_t, uint32_t,
                                                               const void*) override
    {
        return {};
    }
    std::shared_ptr<dxindex_buffer> create_index_buffer(dxdevice&, uint32_t, const uint16_t*) override
    {
        return {};
    }
    std::shared_ptr<dxtexture> create_texture(dxdevice&, const stx::image::abstract_image_readable&,
                                              uint32_t) override
    {
        return {};
    }
};

no_gpu stand_in;
resource_gpu* installed = &stand_in;

} // namespace

resource_gpu& resource_gpu_layer()
{
    return *installed;
}

void set_resource_gpu_layer(resource_gpu* layer)
{
    installed = layer ? layer : &stand_in;
}
