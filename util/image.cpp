/*
 * Implements the format-independent half of the image classes: memory set-up, the mapping of
 * positions into the box, and default accessors. The two-dimensional accessors forward to the
 * virtual three-dimensional ones with z = 0, so a format supplies its pixel decoding once. The box
 * is shared state: it starts as the whole image, and both position functions consult it together
 * with the wrap flags.
 */
#include "util/image.h"

#include <algorithm>
#include <cmath>

namespace stx::image {

namespace {

// Wraps p into [lo, hi); an empty range leaves nothing to wrap onto, so lo.
int wrap_axis(int p, int lo, int hi)
{
    const int span = hi - lo;
    if (span <= 0)
        return lo;
    // The remainder of a negative number is negative or zero, so span is added before the second
    // remainder. In [0, 4), p = -1 gives (4 - 1) % 4 = 3 and p = 5 gives (4 + 1) % 4 = 1.
    return lo + (span + (p - lo) % span) % span;
}

int clamp_axis(int p, int lo, int hi)
{
    if (p < lo)
        return lo;
    // The max comes last so that an empty range, where hi - 1 lies below lo, still yields lo.
    return std::max(lo, std::min(p, hi - 1));
}

int read_axis(int p, int lo, int hi, bool wrap)
{
    return wrap ? wrap_axis(p, lo, hi) : clamp_axis(p, lo, hi);
}

bool write_axis(int& p, int lo, int hi, bool wrap)
{
    // This check must precede the wrapping, because wrap_axis answers lo for an empty range and
    // the write would then land outside the box.
    if (hi <= lo)
        return false;
    if (wrap) {
        p = wrap_axis(p, lo, hi);
        return true;
    }
    return p >= lo && p < hi;
}

} // namespace

abstract_image_readable::abstract_image_readable(int32_t width_, int32_t height_, int32_t depth_,
                                                 int32_t row_pitch_, int32_t slice_pitch_,
                                                 unsigned char* data_)
    : data(data_), width(width_), height(height_), depth(depth_), row_pitch(row_pitch_),
      slice_pitch(slice_pitch_)
{
    // Without outside memory the image owns its block; depth 0 still needs one slice, hence the
    // max.
    if (!data) {
        storage.reset(static_cast<uint32_t>(slice_pitch) * static_cast<uint32_t>(std::max(depth, 1)));
        data = storage.get();
    }
    reset_box();
}

abstract_image_readable::~abstract_image_readable() = default;

bool abstract_image_readable::has_alpha_channel() const
{
    return false;
}

// Answers without looking at pixels. A format that can hold alpha must override this, or its
// transparent pixels go unreported.
bool abstract_image_readable::has_transparency() const
{
    return false;
}

void abstract_image_readable::get_value(const math::vector3<int>& p, float& out) const
{
    math::vector3<float> v;
    get_vector3(p, v);
    out = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void abstract_image_readable::get_value(const math::vector2<int>& p, float& out) const
{
    get_value(math::vector3<int>(p.x, p.y, 0), out);
}

void abstract_image_readable::get_vector2(const math::vector2<int>& p, math::vector2<float>& out) const
{
    get_vector2(math::vector3<int>(p.x, p.y, 0), out);
}

void abstract_image_readable::get_vector3(const math::vector2<int>& p, math::vector3<float>& out) const
{
    get_vector3(math::vector3<int>(p.x, p.y, 0), out);
}

void abstract_image_readable::get_vector4(const math::vector2<int>& p, math::vector4<float>& out) const
{
    get_vector4(math::vector3<int>(p.x, p.y, 0), out);
}

void abstract_image_readable::reset_box()
{
    box = image_box{0, 0, 0, width, std::max(height, 1), std::max(depth, 1)};
}

math::vector3<int> abstract_image_readable::clamp_read_position(math::vector3<int> p) const
{
    return {read_axis(p.x, box.x0, box.x1, wrap_x), read_axis(p.y, box.y0, box.y1, wrap_y),
            read_axis(p.z, box.z0, box.z1, wrap_z)};
}

// The axes are handled in order and the first failure stops the rest, so p may be partly wrapped
// when the result is false; use it only after true.
bool abstract_image_readable::wrap_write_position(math::vector3<int>& p) const
{
    return write_axis(p.x, box.x0, box.x1, wrap_x) && write_axis(p.y, box.y0, box.y1, wrap_y) &&
           write_axis(p.z, box.z0, box.z1, wrap_z);
}

void abstract_image_readable::vector4_prefix(const math::vector3<int>& p, math::vector2<float>& out) const
{
    math::vector4<float> v;
    get_vector4(p, v);
    out = {v.x, v.y};
}

void abstract_image_readable::vector4_prefix(const math::vector3<int>& p, math::vector3<float>& out) const
{
    math::vector4<float> v;
    get_vector4(p, v);
    out = {v.x, v.y, v.z};
}

// Stops at the first pixel found. Since it decodes each pixel through the virtual get_vector4, an
// opaque image costs a full pass.
bool abstract_image_readable::any_pixel_alpha_below_one() const
{
    const int slices = std::max(depth, 1);
    const int rows = std::max(height, 1);
    math::vector4<float> v;
    for (int z = 0; z < slices; ++z)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                get_vector4(math::vector3<int>(x, y, z), v);
                if (v.w < 1.0f)
                    return true;
            }
    return false;
}

void abstract_image_writable::set_value(const math::vector3<int>& p, float c)
{
    // Squaring loses the sign, so without the clamp -0.5 would be stored as 0.5. For c = 0.6 each
    // channel gets sqrt(0.36 / 3), about 0.346, and the length of the three is 0.6 again.
    c = std::clamp(c, 0.0f, 1.0f);
    const float v = std::sqrt(c * c / 3.0f);
    set_vector3(p, math::vector3<float>(v, v, v));
}

void abstract_image_writable::set_value(const math::vector2<int>& p, float c)
{
    set_value(math::vector3<int>(p.x, p.y, 0), c);
}

void abstract_image_writable::set_vector2(const math::vector2<int>& p, const math::vector2<float>& v)
{
    set_vector2(math::vector3<int>(p.x, p.y, 0), v);
}

void abstract_image_writable::set_vector3(const math::vector2<int>& p, const math::vector3<float>& v)
{
    set_vector3(math::vector3<int>(p.x, p.y, 0), v);
}

void abstract_image_writable::set_vector4(const math::vector2<int>& p, const math::vector4<float>& v)
{
    set_vector4(math::vector3<int>(p.x, p.y, 0), v);
}

} // namespace stx::image
