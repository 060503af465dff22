// Read-only block-compressed images (BC1, BC2, BC3): a grid of 4x4-pixel
// blocks, row of blocks after row of blocks. The block of pixel (x, y, z)
// starts at data + z * slice_pitch + (y / 4) * row_pitch + (x / 4) * block
// bytes; inside it the pixel is column x % 4, row y % 4. Pixels are decoded
// on every read; the stored bytes are never converted.
#pragma once

#include <cstdint>

#include "util/image.h"

// What every block-compressed class declares besides its constructor.
#define STX_IMAGE_BLOCK_ACCESS                                                                   \
    STX_IMAGE_READ_FORMS                                                                         \
    int channel_count() const override;                                                          \
    int dxgi_format() const override;                                                            \
    bool has_alpha_channel() const override;                                                     \
    bool has_transparency() const override;                                                      \
    void get_vector2(const math::vector3<int>& p, math::vector2<float>& out) const override;     \
    void get_vector3(const math::vector3<int>& p, math::vector3<float>& out) const override;     \
    void get_vector4(const math::vector3<int>& p, math::vector4<float>& out) const override;

namespace stx::image {

// A 5:6:5 colour word (red bits 11-15, green 5-10, blue 0-4) as floats 0..1.
math::vector3<float> decode_565(uint16_t colour);
// The 3-bit alpha index of pixel (column, row) of a BC3 block: bytes 2 to 7
// hold a 48-bit little-endian field with that index at bit 12 * row + 3 * column.
int bc3_alpha_index(const unsigned char* block, int column, int row);

// 8 bytes per block: colours c0, c1 and 2-bit indices; c0 <= c1 gives the
// three-colour mode with transparent black.
class image_BC1 : public abstract_image_readable {
public:
    image_BC1(int32_t width, int32_t height, int32_t depth);
    STX_IMAGE_BLOCK_ACCESS
};

// 16 bytes per block: 4-bit alpha per pixel, then a four-colour block.
class image_BC2 : public abstract_image_readable {
public:
    image_BC2(int32_t width, int32_t height, int32_t depth);
    STX_IMAGE_BLOCK_ACCESS
};

// 16 bytes per block: two alphas with 3-bit indices, then a four-colour block.
class image_BC3 : public abstract_image_readable {
public:
    image_BC3(int32_t width, int32_t height, int32_t depth);
    STX_IMAGE_BLOCK_ACCESS
};

} // namespace stx::image
