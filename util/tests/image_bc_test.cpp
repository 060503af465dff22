/*
 * Decodes hand-built BC1, BC2 and BC3 blocks and compares single pixels with colours worked out by
 * hand. Small builders pack end colours, alphas and pixel indices into block bytes, image_of
 * copies one block over a whole image, and at reads a pixel back through the generic image
 * interface. The later tests cover how blocks are laid out in memory, sizes that are not multiples
 * of four, and the transparency scan, which works on blocks and not on decoded pixels.
 */
#include "util/image_bc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace stx::image;
using stx::math::vector3;
using stx::math::vector4;

using block8 = std::array<unsigned char, 8>;
using block16 = std::array<unsigned char, 16>;

// Red sits in the top five bits of a 5-6-5 colour and blue in the lowest five. As plain numbers
// red is greater than blue, and the order of c0 and c1 chooses the BC1 mode.
constexpr uint16_t red = 0xF800;
constexpr uint16_t blue = 0x001F;

// A colour block: c0, c1 and the 2-bit index of each pixel [row][column].
block8 colour_block(uint16_t c0, uint16_t c1, const int (&index)[4][4])
{
    block8 b{};
    // Both end colours are stored low byte first.
    b[0] = static_cast<unsigned char>(c0);
    b[1] = static_cast<unsigned char>(c0 >> 8);
    b[2] = static_cast<unsigned char>(c1);
    b[3] = static_cast<unsigned char>(c1 >> 8);
    // Each row takes one byte, with the leftmost pixel in the lowest two bits. The row 0 1 2 3
    // becomes 0 + 4 + 32 + 192 = 0xE4.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            b[4 + r] |= static_cast<unsigned char>(index[r][c] << (2 * c));
    return b;
}

// Row 0 uses the indices 0 1 2 3; the other rows each use one index.
constexpr int ramp[4][4] = {{0, 1, 2, 3}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
// Serves as colour indices and, in the BC3 cases, as alpha indices.
constexpr int all_three[4][4] = {{3, 3, 3, 3}, {3, 3, 3, 3}, {3, 3, 3, 3}, {3, 3, 3, 3}};
constexpr int all_zero[4][4] = {};

// The image type must use blocks of N bytes, so that the copies fill its storage exactly. Depth 0
// gives a flat image with one slice.
template <class Image, size_t N>
std::shared_ptr<Image> image_of(int w, int h, const std::array<unsigned char, N>& block)
{
    auto image = std::make_shared<Image>(w, h, 0);
    for (uint32_t i = 0; i < image->storage.size(); i += N)
        std::memcpy(image->data + i, block.data(), N);
    return image;
}

vector4<float> at(const abstract_image_readable& image, int x, int y)
{
    vector4<float> v;
    image.get_vector4(vector3<int>{x, y, 0}, v);
    return v;
}

// Allows a small difference, since thirds and sevenths are not exact in a float and may be
// computed in another order.
void expect_colour(const vector4<float>& got, const vector4<float>& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-6f) << what;
}

TEST(image_bc, decode_565_unpacks_each_field)
{
    const vector3<float> white = decode_565(0xFFFF);
    EXPECT_EQ(white, (vector3<float>{1, 1, 1}));
    // The three fields hold different values, so a swapped or misplaced field shows. Green has six
    // bits and is divided by 63, the others by 31.
    const vector3<float> mixed = decode_565(static_cast<uint16_t>(10 << 11 | 21 << 5 | 3));
    EXPECT_FLOAT_EQ(mixed.x, 10 / 31.0f);
    EXPECT_FLOAT_EQ(mixed.y, 21 / 63.0f);
    EXPECT_FLOAT_EQ(mixed.z, 3 / 31.0f);
}

// A c0 greater than c1 gives four colours, with indices 2 and 3 a third of the way from either
// end. Otherwise index 2 is the midpoint and index 3 is transparent black.
struct bc1_case {
    const char* what;
    uint16_t c0, c1;
    int x;  // pixel of row 0
    vector4<float> colour;
};

TEST(image_bc, bc1_four_and_three_colour_blocks)
{
    const bc1_case cases[] = {
        {"c0", red, blue, 0, {1, 0, 0, 1}},
        {"c1", red, blue, 1, {0, 0, 1, 1}},
        {"two thirds c0", red, blue, 2, {2 / 3.0f, 0, 1 / 3.0f, 1}},
        {"two thirds c1", red, blue, 3, {1 / 3.0f, 0, 2 / 3.0f, 1}},
        {"three-colour c0", blue, red, 0, {0, 0, 1, 1}},
        {"three-colour midpoint", blue, red, 2, {0.5f, 0, 0.5f, 1}},
        {"three-colour transparent black", blue, red, 3, {0, 0, 0, 0}},
        {"equal colours are three-colour", red, red, 3, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto image = image_of<image_BC1>(4, 4, colour_block(c.c0, c.c1, ramp));
        expect_colour(at(*image, c.x, 0), c.colour, c.what);
    }
}

TEST(image_bc, bc2_alpha_nibbles_and_four_colours_always)
{
    block16 b{};
    b[0] = 0xA5;  // row 0: nibbles 5, A, 0, F from the left
    b[1] = 0xF0;
    // The other rows are opaque, so just the first two bytes decide whether the image counts as
    // transparent.
    for (int i = 2; i < 8; ++i)
        b[i] = 0xFF;
    const block8 colours = colour_block(blue, red, ramp);  // c0 < c1: still four colours
    std::memcpy(b.data() + 8, colours.data(), 8);
    auto image = image_of<image_BC2>(4, 4, b);

    expect_colour(at(*image, 0, 0), {0, 0, 1, 5 / 15.0f}, "c0 with alpha 5");
    expect_colour(at(*image, 1, 0), {1, 0, 0, 10 / 15.0f}, "c1 with alpha 10");
    expect_colour(at(*image, 2, 0), {1 / 3.0f, 0, 2 / 3.0f, 0}, "index 2 with alpha 0");
    expect_colour(at(*image, 3, 0), {2 / 3.0f, 0, 1 / 3.0f, 1}, "index 3 opaque");
    EXPECT_TRUE(image->has_transparency());
    // With the first row opaque as well, each alpha nibble is 15 and the scan must turn false.
    for (int i = 0; i < 2; ++i)
        b[i] = 0xFF;
    EXPECT_FALSE(image_of<image_BC2>(4, 4, b)->has_transparency());
}

// A BC3 block with the given alphas and alpha index for every pixel [row][column].
block16 bc3_block(unsigned char a0, unsigned char a1, const int (&index)[4][4])
{
    block16 b{};
    b[0] = a0;
    b[1] = a1;
    // The sixteen 3-bit indices form one 48-bit number, row by row from the lowest bit. Pixel (1,
    // 2) starts at bit 12 * 2 + 3 = 27.
    uint64_t bits = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            bits |= static_cast<uint64_t>(index[r][c]) << (12 * r + 3 * c);
    for (int i = 0; i < 6; ++i)
        b[2 + i] = static_cast<unsigned char>(bits >> (8 * i));
    // Solid opaque red, so that the alpha part alone can change what a pixel reads.
    const block8 colours = colour_block(red, red, all_zero);
    std::memcpy(b.data() + 8, colours.data(), 8);
    return b;
}

struct bc3_case {
    const char* what;
    unsigned char a0, a1;
    int index;
    float alpha;
};

TEST(image_bc, bc3_alpha_in_both_modes)
{
    // With a0 above a1 the block has eight steps: index 4 of 200 and 100 is (4 * 200 + 3 * 100) /
    // 7, about 157.1, and is not rounded to a byte. Otherwise there are six steps, in fifths, and
    // indices 6 and 7 stand for 0 and 1.
    const bc3_case cases[] = {
        {"a0", 200, 100, 0, 200 / 255.0f},
        {"a1", 200, 100, 1, 100 / 255.0f},
        {"eight-step 2", 255, 0, 2, 6 / 7.0f},
        {"eight-step 7", 255, 0, 7, 1 / 7.0f},
        {"eight-step mixed", 200, 100, 4, (4 * 200 + 3 * 100) / 7.0f / 255.0f},
        {"six-step 2", 0, 255, 2, 0.2f},
        {"six-step 5", 0, 255, 5, 0.8f},
        {"six-step 6 is 0", 0, 255, 6, 0.0f},
        {"six-step 7 is 1", 0, 255, 7, 1.0f},
        {"equal alphas use six steps", 100, 100, 6, 0.0f},
    };
    for (const auto& c : cases) {
        int index[4][4] = {};
        index[2][1] = c.index;  // one pixel away from the origin on both axes
        auto image = image_of<image_BC3>(4, 4, bc3_block(c.a0, c.a1, index));
        EXPECT_NEAR(at(*image, 1, 2).w, c.alpha, 1e-6f) << c.what;
        // The other pixels have index 0 and must still read a0.
        EXPECT_NEAR(at(*image, 0, 0).w, c.a0 / 255.0f, 1e-6f) << c.what;
        expect_colour(at(*image, 1, 2), {1, 0, 0, at(*image, 1, 2).w}, c.what);
    }
}

TEST(image_bc, bc3_alpha_index_reads_every_pixel_of_the_48_bit_field)
{
    // Neighbouring pixels get different indices: row 0 holds 1 4 7 2 and row 1 holds 5 0 3 6. Some
    // of them cross a byte boundary, such as column 2 of row 0 in bits 6 to 8.
    int index[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            index[r][c] = (r * 4 + c * 3 + 1) % 8;
    const block16 b = bc3_block(0, 0, index);
    // bc3_alpha_index takes the column before the row, the reverse of the table's subscripts.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(bc3_alpha_index(b.data(), c, r), index[r][c]) << r << "," << c;
}

TEST(image_bc, blocks_are_found_by_row_of_blocks)
{
    // 8x8: four blocks of solid colours, then an edge read past the box.
    const uint16_t colours[4] = {red, blue, 0x07E0, 0xFFFF};
    image_BC1 image(8, 8, 0);
    // Two blocks of 8 bytes make a row of 16, and two rows of blocks make a slice of 32. The pitch
    // counts a row of blocks, not a row of pixels.
    ASSERT_EQ(image.row_pitch, 16);
    ASSERT_EQ(image.slice_pitch, 32);
    for (int i = 0; i < 4; ++i) {
        // With c1 at 0 and index 0 everywhere, each block is a solid c0.
        const block8 b = colour_block(colours[i], 0, all_zero);
        std::memcpy(image.data + 8 * i, b.data(), 8);
    }
    expect_colour(at(image, 1, 3), {1, 0, 0, 1}, "block 0");
    expect_colour(at(image, 5, 1), {0, 0, 1, 1}, "block 1");
    expect_colour(at(image, 2, 6), {0, 1, 0, 1}, "block 2");
    expect_colour(at(image, 7, 7), {1, 1, 1, 1}, "block 3");
    // x = 20 clamps to 7 and y = -3 to 0, which is the upper right block.
    expect_colour(at(image, 20, -3), {0, 0, 1, 1}, "clamped onto block 1");
}

TEST(image_bc, pitches_of_sizes_that_are_not_whole_blocks)
{
    // 5 by 6 pixels round up to 2 by 2 blocks, so a slice takes 32 bytes and three slices take 96.
    image_BC1 bc1(5, 6, 3);
    EXPECT_EQ(bc1.row_pitch, 16);
    EXPECT_EQ(bc1.slice_pitch, 32);
    EXPECT_EQ(bc1.storage.size(), 96u);
    image_BC3 bc3(1, 1, 0);
    EXPECT_EQ(bc3.row_pitch, 16);
    EXPECT_EQ(bc3.storage.size(), 16u);
    EXPECT_EQ(bc3.dxgi_format(), 77);
    EXPECT_EQ(image_BC2(4, 4, 0).dxgi_format(), 74);
    EXPECT_EQ(bc1.dxgi_format(), 71);
}

TEST(image_bc, transparency_looks_only_at_whole_blocks)
{
    // Equal end colours select the three-colour mode, where index 3 is transparent. The next block
    // has the same indices but a greater c0, so index 3 is an opaque colour there.
    const block8 transparent = colour_block(red, red, all_three);
    const block8 four_colour = colour_block(red, blue, all_three);
    EXPECT_TRUE(image_of<image_BC1>(4, 4, transparent)->has_transparency());
    expect_colour(at(*image_of<image_BC1>(4, 4, transparent), 2, 2), {0, 0, 0, 0}, "all index 3");
    EXPECT_FALSE(image_of<image_BC1>(4, 4, four_colour)->has_transparency());
    EXPECT_TRUE(image_of<image_BC1>(4, 4, colour_block(blue, red, ramp))->has_transparency());
    EXPECT_FALSE(image_of<image_BC1>(4, 4, colour_block(blue, red, all_zero))->has_transparency())
        << "three-colour mode without index 3";
    EXPECT_FALSE(image_of<image_BC1>(2, 2, transparent)->has_transparency()) << "no whole block";
    // One whole block fits across 7 pixels but none fits down 3, so nothing is scanned.
    EXPECT_FALSE(image_of<image_BC1>(7, 3, transparent)->has_transparency()) << "no whole block";

    // Only the second slice of a volume holds a transparent block.
    image_BC1 volume(4, 4, 2);
    std::memcpy(volume.data, four_colour.data(), 8);
    std::memcpy(volume.data + 8, transparent.data(), 8);
    EXPECT_TRUE(volume.has_transparency());

    // Equal alphas of 255 interpolate to 255, so index 3 is still opaque.
    EXPECT_FALSE(image_of<image_BC3>(4, 4, bc3_block(255, 255, all_three))->has_transparency());
    // Each pixel uses index 0 and reads 255, yet the result is true: an end value below 255 is
    // enough, even if no pixel uses it.
    EXPECT_TRUE(image_of<image_BC3>(4, 4, bc3_block(255, 254, all_zero))->has_transparency());
}

} // namespace
