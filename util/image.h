// The in-memory image model: one class per pixel format (image_formats.h,
// image_bc.h) behind these two interfaces. A pixel is addressed by an integer
// position and read or written as 1 to 4 float channels, whatever its bytes.
//
// Contracts:
// - Size, pitches and format never change after construction; only pixels,
//   the box and the wrap flags may.
// - Reads pass their position through clamp_read_position, writes through
//   wrap_write_position: reads never leave the box, writes outside it are
//   dropped.
// - The pixel (x, y, z) starts at data + z * slice_pitch + y * row_pitch +
//   x * bytes per pixel. An owned block (storage) holds slice_pitch *
//   max(depth, 1) bytes; outside memory must outlive the image and is never
//   freed by it.
// - Images take no locks. Many threads may read one image; writers must touch
//   disjoint pixels (parallel_for_each_block gives each task its own band).
// - Images are held by std::shared_ptr and never copied.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "util/math_vector.h"
#include "util/stream.h"

namespace stx::image {

// The half-open region [x0, x1) x [y0, y1) x [z0, z1) that pixel access addresses.
struct image_box {
    int32_t x0 = 0, y0 = 0, z0 = 0;
    int32_t x1 = 0, y1 = 0, z1 = 0;
};

// Called with the source position first and the target position second.
using block_callback = std::function<void(math::vector3<int>, math::vector3<int>)>;

class abstract_image_readable {
public:
    abstract_image_readable(const abstract_image_readable&) = delete;
    abstract_image_readable& operator=(const abstract_image_readable&) = delete;
    virtual ~abstract_image_readable();

    virtual int channel_count() const = 0;
    virtual int dxgi_format() const = 0;
    virtual bool has_alpha_channel() const;
    // True when some pixel is not fully opaque.
    virtual bool has_transparency() const;
    // Default: the Euclidean length of get_vector3.
    virtual void get_value(const math::vector3<int>& p, float& out) const;
    virtual void get_vector2(const math::vector3<int>& p, math::vector2<float>& out) const = 0;
    virtual void get_vector3(const math::vector3<int>& p, math::vector3<float>& out) const = 0;
    virtual void get_vector4(const math::vector3<int>& p, math::vector4<float>& out) const = 0;
    virtual void get_value(const math::vector2<int>& p, float& out) const;
    virtual void get_vector2(const math::vector2<int>& p, math::vector2<float>& out) const;
    virtual void get_vector3(const math::vector2<int>& p, math::vector3<float>& out) const;
    virtual void get_vector4(const math::vector2<int>& p, math::vector4<float>& out) const;

    // Box of the whole image: (0, 0, 0)-(width, max(height, 1), max(depth, 1)).
    void reset_box();
    // Wraps or clamps each axis into the box.
    math::vector3<int> clamp_read_position(math::vector3<int> p) const;
    // Wraps each wrapping axis into the box; false when the write must be
    // dropped because a non-wrapping axis lies outside it.
    bool wrap_write_position(math::vector3<int>& p) const;

    // Calls callback(source position, target position) for every pixel of
    // target's box, on four asynchronous tasks, one band each; returns when
    // all have finished. The callback may read this image freely but must
    // write only the target pixel it is given.
    void parallel_for_each_block(const abstract_image_readable& target,
                                 const block_callback& callback) const;

    shared_array<unsigned char> storage;  // empty when working on outside memory
    unsigned char* data = nullptr;
    int32_t width = 0, height = 0, depth = 0;  // depth 0: a two-dimensional image
    int32_t row_pitch = 0;
    int32_t slice_pitch = 0;
    image_box box;
    bool wrap_x = false, wrap_y = false, wrap_z = false;

    // First byte of the pixel at an already clamped or wrapped position.
    unsigned char* pixel_address(const math::vector3<int>& p, int bytes_per_pixel) const
    {
        return data + static_cast<std::ptrdiff_t>(p.z) * slice_pitch +
               static_cast<std::ptrdiff_t>(p.y) * row_pitch +
               static_cast<std::ptrdiff_t>(p.x) * bytes_per_pixel;
    }

protected:
    // data null: allocate slice_pitch * max(depth, 1) bytes of own storage.
    abstract_image_readable(int32_t width, int32_t height, int32_t depth, int32_t row_pitch,
                            int32_t slice_pitch, unsigned char* data);

    // The first two or three channels of get_vector4: the shorter reads of
    // every format that has them.
    void vector4_prefix(const math::vector3<int>& p, math::vector2<float>& out) const;
    void vector4_prefix(const math::vector3<int>& p, math::vector3<float>& out) const;
    // Scans every pixel through get_vector4 for an alpha below 1.
    bool any_pixel_alpha_below_one() const;
};

class abstract_image_writable : public abstract_image_readable {
public:
    // Default: c clamped to [0, 1], then set_vector3 with sqrt(c^2 / 3) in
    // every channel, so that get_value reads c back.
    virtual void set_value(const math::vector3<int>& p, float c);
    virtual void set_vector2(const math::vector3<int>& p, const math::vector2<float>& v) = 0;
    virtual void set_vector3(const math::vector3<int>& p, const math::vector3<float>& v) = 0;
    virtual void set_vector4(const math::vector3<int>& p, const math::vector4<float>& v) = 0;
    virtual void set_value(const math::vector2<int>& p, float c);
    virtual void set_vector2(const math::vector2<int>& p, const math::vector2<float>& v);
    virtual void set_vector3(const math::vector2<int>& p, const math::vector3<float>& v);
    virtual void set_vector4(const math::vector2<int>& p, const math::vector4<float>& v);
    // A new image of the same class with its own, uninitialised storage and
    // this image's wrap flags.
    virtual std::shared_ptr<abstract_image_writable> create_empty(int32_t width, int32_t height,
                                                                  int32_t depth) const = 0;

protected:
    using abstract_image_readable::abstract_image_readable;
    // Gives a new image made by create_empty this image's wrap flags.
    template <class Image>
    std::shared_ptr<abstract_image_writable> derived(std::shared_ptr<Image> image) const
    {
        image->wrap_x = wrap_x;
        image->wrap_y = wrap_y;
        image->wrap_z = wrap_z;
        return image;
    }
};

} // namespace stx::image

// A class that overrides one form of an accessor hides the others; these
// bring the two-dimensional forms back into its scope.
#define STX_IMAGE_READ_FORMS                            \
    using abstract_image_readable::get_value;           \
    using abstract_image_readable::get_vector2;         \
    using abstract_image_readable::get_vector3;         \
    using abstract_image_readable::get_vector4;
#define STX_IMAGE_ACCESS_FORMS                          \
    STX_IMAGE_READ_FORMS                                \
    using abstract_image_writable::set_value;           \
    using abstract_image_writable::set_vector2;         \
    using abstract_image_writable::set_vector3;         \
    using abstract_image_writable::set_vector4;
