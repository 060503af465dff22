// A device layer for the tests: records what the resources ask it to make and
// hands out tokens in place of device objects (never dereferenced).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/resource_gpu.h"
#include "util/image.h"

// Installs itself as the resource layer for as long as it lives and appends a call record for each
// request, in order, for a test to inspect. The destructor sets the layer to null, not to an
// earlier one, so two of these must not overlap.
class fake_gpu : public resource_gpu {
public:
    fake_gpu() { set_resource_gpu_layer(this); }
    ~fake_gpu() override { set_resource_gpu_layer(nullptr); }

    // Fields are reused by kind: a bone texture stores its row pitch in stride and its texel count
    // in count, and leaves data empty.
    struct call {
        std::string what;
        uint32_t stride = 0, count = 0;
        std::vector<unsigned char> data;
    };

    std::shared_ptr<dxtexture> make_texture(const std::shared_ptr<stx::image::file_contents>&) override
    {
        calls.push_back({"texture", 0, 0, {}});
        return token<dxtexture>();
    }
    std::shared_ptr<dxvertex_buffer_base> create_vertex_buffer(dxdevice&, uint32_t stride, uint32_t count,
                                                               const void* data) override
    {
        // The bytes are copied, so they outlast the caller's buffer; stride 12 and count 4 read 48
        // bytes.
        const auto* bytes = static_cast<const unsigned char*>(data);
        calls.push_back({"vertex buffer", stride, count, {bytes, bytes + stride * count}});
        return token<dxvertex_buffer_base>();
    }
    std::shared_ptr<dxindex_buffer> create_index_buffer(dxdevice&, uint32_t count, const uint16_t* indices) override
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(indices);
        calls.push_back({"index buffer", 2, count, {bytes, bytes + 2 * count}});
        return token<dxindex_buffer>();
    }
    std::shared_ptr<dxtexture> create_texture(dxdevice&, const stx::image::abstract_image_readable& image,
                                              uint32_t row_pitch) override
    {
        calls.push_back({"bone texture", row_pitch, static_cast<uint32_t>(image.width * image.height), {}});
        return token<dxtexture>();
    }

    std::vector<call> calls;

private:
    template <class T>
    static std::shared_ptr<T> token()
    {
        // The pointer shares ownership of an int, so it is non-null and distinct while held, and
        // releasing it frees the int without running T's destructor.
        auto owner = std::make_shared<int>(0);
        return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
    }
};
