/*
 * Decodes single pixels out of 4x4 compressed blocks on demand. A read goes through locate, which
 * clamps the position and finds the block, then through decode_colour, and for BC2 and BC3 through
 * an alpha decoder as well. The transparency tests take another path: they examine raw block bytes
 * without decoding colours. Nothing is cached between reads, so neighbouring pixels of one block
 * repeat the work.
 */
#include "util/image_bc.h"

#include <algorithm>
#include <cstring>

namespace stx::image {

using math::vector2;
using math::vector3;
using math::vector4;

namespace {

int32_t blocks(int32_t pixels)
{
    // Rounds up, so that a partial block at an edge gets its full bytes: 4 pixels need 1 block, 5
    // need 2.
    return (pixels + 3) / 4;
}

uint16_t load16(const unsigned char* p)
{
    // Assembling the word from bytes gives the little-endian value on every host and needs no
    // alignment.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The block holding a (clamped) pixel and the pixel's place inside it.
struct block_pixel {
    // Points into the image's own memory, so it must not outlive the image.
    const unsigned char* block;
    int column;
    int row;
};

block_pixel locate(const abstract_image_readable& image, const vector3<int>& p, int block_bytes)
{
    // Clamping comes first because the division and remainder below need a position inside the
    // image. Pixel (6, 9) then lies in block column 1, block row 2, at column 2, row 1 of that
    // block.
    const vector3<int> q = image.clamp_read_position(p);
    const unsigned char* block = image.data + static_cast<std::ptrdiff_t>(q.z) * image.slice_pitch +
                                 static_cast<std::ptrdiff_t>(q.y / 4) * image.row_pitch +
                                 static_cast<std::ptrdiff_t>(q.x / 4) * block_bytes;
    return {block, q.x % 4, q.y % 4};
}

int colour_index(const unsigned char* colour_block, int column, int row)
{
    // Each row of indices is one byte after the two colour words, with column 0 in the lowest
    // bits: byte 0xE4 gives indices 0, 1, 2, 3 from left to right.
    return (colour_block[4 + row] >> (2 * column)) & 3;
}

// The weights must add up to divisor, or the result leaves the range between the two colours.
vector3<float> mix(const vector3<float>& a, float wa, const vector3<float>& b, float wb, float divisor)
{
    return {(wa * a.x + wb * b.x) / divisor, (wa * a.y + wb * b.y) / divisor,
            (wa * a.z + wb * b.z) / divisor};
}

// Colour of one pixel of a colour block. three_colour_mode (BC1 with c0 <= c1)
// gives the midpoint for index 2 and transparent black for index 3.
vector4<float> decode_colour(const unsigned char* colour_block, int column, int row,
                             bool allow_three_colours)
{
    const uint16_t w0 = load16(colour_block);
    const uint16_t w1 = load16(colour_block + 2);
    const vector3<float> c0 = decode_565(w0);
    const vector3<float> c1 = decode_565(w1);
    // The raw words are compared, not the decoded colours, and equal words select three colours.
    // With red 0xF800 first and blue 0x001F second, index 2 is (2/3, 0, 1/3); with the words
    // swapped it is (1/2, 0, 1/2).
    const bool four_colours = !allow_three_colours || w0 > w1;
    vector3<float> c;
    switch (colour_index(colour_block, column, row)) {
    case 0: c = c0; break;
    case 1: c = c1; break;
    case 2: c = four_colours ? mix(c0, 2.0f, c1, 1.0f, 3.0f) : mix(c0, 1.0f, c1, 1.0f, 2.0f); break;
    default:
        if (!four_colours)
            return {0.0f, 0.0f, 0.0f, 0.0f};
        c = mix(c0, 1.0f, c1, 2.0f, 3.0f);
        break;
    }
    return {c.x, c.y, c.z, 1.0f};
}

float bc2_alpha(const unsigned char* block, int column, int row)
{
    // Each row takes one 16-bit word, column 0 in its lowest four bits. Row 1, column 2 is
    // therefore the low nibble of byte 3.
    const int nibble = (load16(block + 2 * row) >> (4 * column)) & 0xF;
    return static_cast<float>(nibble) / 15.0f;
}

float bc3_alpha(const unsigned char* block, int column, int row)
{
    const int a0 = block[0];
    const int a1 = block[1];
    const int i = bc3_alpha_index(block, column, row);
    if (i == 0)
        return static_cast<float>(a0) / 255.0f;
    if (i == 1)
        return static_cast<float>(a1) / 255.0f;
    // The order of the two alphas selects the ramp. For a0 = 200, a1 = 60 and index 2 this gives
    // (6 * 200 + 60) / 7 = 180, before the scaling to 0..1.
    if (a0 > a1)
        return static_cast<float>((8 - i) * a0 + (i - 1) * a1) / 7.0f / 255.0f;
    // In the shorter ramp only indices 2 to 5 interpolate. Indices 6 and 7 must be caught before
    // the last formula, which would give a1 for 6 and a negative weight for 7.
    if (i == 6)
        return 0.0f;
    if (i == 7)
        return 1.0f;
    return static_cast<float>((6 - i) * a0 + (i - 1) * a1) / 5.0f / 255.0f;
}

// Calls test on every whole block of every slice; partial blocks at the right
// and bottom edges are not looked at.
template <class Test>
bool any_whole_block(const abstract_image_readable& image, int block_bytes, Test test)
{
    // Works on stored bytes by block number, so the box and the wrap flags do not affect the
    // answer.
    const int slices = std::max(image.depth, 1);
    for (int z = 0; z < slices; ++z)
        for (int by = 0; by < image.height / 4; ++by)
            for (int bx = 0; bx < image.width / 4; ++bx) {
                const unsigned char* block = image.data +
                                             static_cast<std::ptrdiff_t>(z) * image.slice_pitch +
                                             static_cast<std::ptrdiff_t>(by) * image.row_pitch +
                                             static_cast<std::ptrdiff_t>(bx) * block_bytes;
                if (test(block))
                    return true;
            }
    return false;
}

bool bc1_block_transparent(const unsigned char* block)
{
    // Must agree with the mode choice in decode_colour: only when the first word is not greater
    // does index 3 mean transparent.
    if (load16(block) > load16(block + 2))
        return false;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (colour_index(block, column, row) == 3)
                return true;
    return false;
}

bool bc2_block_transparent(const unsigned char* block)
{
    // The first 8 bytes hold sixteen 4-bit alphas, and a byte is 0xFF only when both of its pixels
    // are opaque.
    return std::any_of(block, block + 8, [](unsigned char b) { return b != 0xFF; });
}

bool bc3_block_transparent(const unsigned char* block)
{
    return block[0] != 255 || block[1] != 255;
}

} // namespace

vector3<float> decode_565(uint16_t colour)
{
    // Dividing by each field's own maximum makes a full field exactly 1: 0xF800 gives (1, 0, 0).
    return {static_cast<float>((colour >> 11) & 31) / 31.0f, static_cast<float>((colour >> 5) & 63) / 63.0f,
            static_cast<float>(colour & 31) / 31.0f};
}

int bc3_alpha_index(const unsigned char* block, int column, int row)
{
    // The indices cross byte borders, so the field is gathered whole first. Row 1, column 1 starts
    // at bit 15 and takes its low bit from block[3] and the other two from block[4]. The widening
    // before the shift matters, as shifts reach 40 bits.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    return static_cast<int>((bits >> (12 * row + 3 * column)) & 7);
}

// ---- shared by the three classes

#define STX_BLOCK_COMMON(cls, format, block_bytes, transparent)                              \
    cls::cls(int32_t w, int32_t h, int32_t d)                                                \
        : abstract_image_readable(w, h, d, blocks(w) * (block_bytes),                        \
                                  blocks(w) * blocks(h) * (block_bytes), nullptr)            \
    {                                                                                        \
    }                                                                                        \
    int cls::channel_count() const { return 3; }                                             \
    int cls::dxgi_format() const { return format; }                                          \
    bool cls::has_alpha_channel() const { return true; }                                     \
    bool cls::has_transparency() const { return any_whole_block(*this, block_bytes, transparent); } \
    void cls::get_vector2(const vector3<int>& p, vector2<float>& out) const { vector4_prefix(p, out); } \
    void cls::get_vector3(const vector3<int>& p, vector3<float>& out) const { vector4_prefix(p, out); }

// The null data argument makes the base class allocate the storage. A 5x5 BC1 image has 2x2
// blocks, so its row pitch is 16 bytes and its slice pitch 32; the 16-byte formats double both.
STX_BLOCK_COMMON(image_BC1, 71, 8, bc1_block_transparent)
STX_BLOCK_COMMON(image_BC2, 74, 16, bc2_block_transparent)
STX_BLOCK_COMMON(image_BC3, 77, 16, bc3_block_transparent)

void image_BC1::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    // Only this format passes true below, since its blocks carry no separate alpha and signal
    // transparency through the order of the colour words.
    const block_pixel b = locate(*this, p, 8);
    out = decode_colour(b.block, b.column, b.row, true);
}

void image_BC2::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    const block_pixel b = locate(*this, p, 16);
    // The colour block follows 8 bytes of alpha. Alpha is assigned afterwards because
    // decode_colour fills all four channels and sets w to 1.
    out = decode_colour(b.block + 8, b.column, b.row, false);
    out.w = bc2_alpha(b.block, b.column, b.row);
}

void image_BC3::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    // Same layout as BC2, with the two end alphas and their indices in the first 8 bytes.
    const block_pixel b = locate(*this, p, 16);
    out = decode_colour(b.block + 8, b.column, b.row, false);
    out.w = bc3_alpha(b.block, b.column, b.row);
}

} // namespace stx::image
