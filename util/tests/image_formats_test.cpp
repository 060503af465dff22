/*
 * Checks the uncompressed image formats, mostly by running one table of cases through the shared
 * image interface. Each row carries a maker for its class, so the same loop can create images of
 * any size and compare layout, stored bytes and values read back. Tests with their own tables or
 * single images cover short writes, rounding, positions outside the box, the transparency scan,
 * and the factory. Depth 0 means a flat image with one slice, and pixels have four float channels
 * in red, green, blue, alpha order whatever the order in memory.
 */
#include "util/image_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <typeinfo>
#include <vector>

#include "util/exception.h"

namespace {

using namespace stx::image;
using stx::math::vector2;
using stx::math::vector3;
using stx::math::vector4;

using maker = std::function<std::shared_ptr<abstract_image_writable>(int w, int h, int d)>;

// Hides the class behind one function type, so that formats can share a table and be created at
// the size a test needs.
template <class Image>
maker make()
{
    return [](int w, int h, int d) { return std::make_shared<Image>(w, h, d); };
}

// Compares within a few units in the last place, enough for values that went through a division
// such as 128 / 255.
void expect_vector(const vector4<float>& got, const vector4<float>& want, const char* what)
{
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
    EXPECT_FLOAT_EQ(got.w, want.w) << what;
}

vector4<float> read4(const abstract_image_readable& image, vector3<int> p)
{
    vector4<float> v;
    image.get_vector4(p, v);
    return v;
}

// One pixel written with set_vector4: the bytes it leaves and what reads back.
struct format_case {
    const char* name;
    maker make;
    // Several classes can report a number that create_for_dxgi_format refuses, so it is compared
    // here without the factory.
    int dxgi;
    int channels;
    bool alpha;
    int bytes_per_pixel;
    // Width 3 makes the padding visible: rows are rounded up to four bytes, so R8 goes from 3 to 4
    // and R8G8B8 from 9 to 12.
    int row_pitch_of_width_3;
    vector4<float> written;
    std::vector<unsigned char> bytes;  // the pixel's bytes; empty for the float formats
    // Channels the format lacks read as 0 for green and blue and as 1 for alpha, whatever was
    // written to them.
    vector4<float> read;
};

std::vector<format_case> format_cases()
{
    // Packed formats are little-endian words. In R10G10B10A2, 1.0 gives 1023, 0.5 gives 512 after
    // rounding and 1/3 gives 1, so the word is 0x400803FF and the bytes are FF 03 08 40. In
    // B5G6R5, 31, 32 and 8 make 0xFC08.
    return {
        {"R8G8B8A8", make<image_R8G8B8A8>(), 28, 4, true, 4, 12, {1.0f, 0.5f, 0.0f, 0.2f},
         {255, 128, 0, 51}, {1.0f, 128 / 255.0f, 0.0f, 51 / 255.0f}},
        {"B8G8R8A8", make<image_B8G8R8A8>(), 87, 4, true, 4, 12, {1.0f, 0.5f, 0.0f, 0.2f},
         {0, 128, 255, 51}, {1.0f, 128 / 255.0f, 0.0f, 51 / 255.0f}},
        {"R10G10B10A2", make<image_R10G10B10A2>(), 24, 4, true, 4, 12, {1.0f, 0.5f, 0.0f, 1 / 3.0f},
         {0xFF, 0x03, 0x08, 0x40}, {1.0f, 512 / 1023.0f, 0.0f, 1 / 3.0f}},
        {"R16G16", make<image_R16G16>(), 35, 2, false, 4, 12, {0.25f, 1.0f, 0.7f, 0.1f},
         {0x00, 0x40, 0xFF, 0xFF}, {16384 / 65535.0f, 1.0f, 0.0f, 1.0f}},
        {"B5G6R5", make<image_B5G6R5>(), 85, 3, false, 2, 8, {1.0f, 0.5f, 0.25f, 0.0f},
         {0x08, 0xFC}, {1.0f, 32 / 63.0f, 8 / 31.0f, 1.0f}},
        {"B5G5R5A1", make<image_B5G5R5A1>(), 86, 4, true, 2, 8, {1.0f, 0.0f, 0.5f, 0.5f},
         {0x10, 0xFC}, {1.0f, 0.0f, 16 / 31.0f, 1.0f}},
        {"R8G8", make<image_R8G8>(), 49, 2, false, 2, 8, {0.2f, 0.4f, 0.9f, 0.1f},
         {51, 102}, {51 / 255.0f, 102 / 255.0f, 0.0f, 1.0f}},
        {"R8G8B8", make<image_R8G8B8>(), 0, 3, false, 3, 12, {0.2f, 0.4f, 0.6f, 0.0f},
         {51, 102, 153}, {51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f}},
        {"R8", make<image_R8>(), 61, 1, false, 1, 4, {0.2f, 0.9f, 0.9f, 0.9f},
         {51}, {51 / 255.0f, 0.0f, 0.0f, 1.0f}},
        {"float1", make<image_float1>(), 41, 1, false, 4, 12, {7.5f, 2.0f, 3.0f, 4.0f},
         {}, {7.5f, 0.0f, 0.0f, 1.0f}},
        {"float2", make<image_float2>(), 16, 3, false, 8, 24, {-1.5f, 2.5f, 3.0f, 4.0f},
         {}, {-1.5f, 2.5f, 0.0f, 1.0f}},
        {"float3", make<image_float3>(), 6, 3, false, 12, 36, {1.5f, -2.0f, 300.0f, 9.0f},
         {}, {1.5f, -2.0f, 300.0f, 1.0f}},
        {"float4", make<image_float4>(), 2, 4, true, 16, 48, {1.5f, -2.0f, 300.0f, 0.25f},
         {}, {1.5f, -2.0f, 300.0f, 0.25f}},
        {"half4", make<image_half4>(), 10, 4, true, 8, 24, {1.0f, -2.0f, 0.5f, 65504.0f},
         {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x38, 0xFF, 0x7B}, {1.0f, -2.0f, 0.5f, 65504.0f}},
    };
}

TEST(image_formats, layout_of_each_format)
{
    for (const auto& c : format_cases()) {
        auto image = c.make(3, 2, 0);
        EXPECT_EQ(image->dxgi_format(), c.dxgi) << c.name;
        EXPECT_EQ(image->channel_count(), c.channels) << c.name;
        EXPECT_EQ(image->has_alpha_channel(), c.alpha) << c.name;
        EXPECT_EQ(image->row_pitch, c.row_pitch_of_width_3) << c.name;
        EXPECT_EQ(image->slice_pitch, 2 * c.row_pitch_of_width_3) << c.name;
        // Depth 0 still allocates one full slice.
        EXPECT_EQ(image->storage.size(), static_cast<uint32_t>(image->slice_pitch)) << c.name;
        // With no memory passed in, the image points at storage it owns.
        EXPECT_EQ(image->data, image->storage.get()) << c.name;

        auto volume = c.make(3, 2, 5);
        EXPECT_EQ(volume->storage.size(), static_cast<uint32_t>(5 * volume->slice_pitch)) << c.name;
        EXPECT_EQ(volume->box.z1, 5) << c.name;
    }
}

TEST(image_formats, pixel_round_trip_touches_only_its_own_bytes)
{
    for (const auto& c : format_cases()) {
        auto image = c.make(3, 2, 2);
        // 0xAA bytes form a finite number both as float and as half. A filler that read as NaN
        // would make the neighbour comparison below fail, since NaN equals nothing.
        std::memset(image->data, 0xAA, image->storage.size());
        const std::vector<unsigned char> before(image->data, image->data + image->storage.size());
        // Not zero on any axis, so a wrong pitch or pixel size puts the write at the wrong offset.
        const vector3<int> p{1, 1, 1};
        image->set_vector4(p, c.written);
        expect_vector(read4(*image, p), c.read, c.name);

        // One slice, one row and one pixel in. For R8 at width 3 that is 8 + 4 + 1 = 13.
        const size_t offset = static_cast<size_t>(image->slice_pitch + image->row_pitch + c.bytes_per_pixel);
        for (size_t i = 0; i < image->storage.size(); ++i) {
            const bool inside = i >= offset && i < offset + static_cast<size_t>(c.bytes_per_pixel);
            if (!inside) {
                // Padding bytes are compared too, so a write that is wider than its pixel is
                // caught. The assertion stops at the first stray byte instead of reporting each
                // one.
                ASSERT_EQ(image->data[i], before[i]) << c.name << " byte " << i;
            } else if (!c.bytes.empty()) {
                EXPECT_EQ(image->data[i], c.bytes[i - offset]) << c.name << " byte " << i - offset;
            }
        }
        // The neighbours still read what the filler bytes say.
        expect_vector(read4(*image, {0, 1, 1}), read4(*image, {2, 1, 1}), c.name);
    }
}

TEST(image_formats, shorter_reads_are_prefixes_and_two_dimensional_forms_use_slice_0)
{
    for (const auto& c : format_cases()) {
        auto image = c.make(2, 2, 2);
        image->set_vector4(vector3<int>{1, 0, 0}, c.written);
        // The same pixel in slice 1 is zeroed, so a two-dimensional read that picked the wrong
        // slice would differ.
        image->set_vector4(vector3<int>{1, 0, 1}, {0, 0, 0, 0});
        vector2<float> v2;
        vector3<float> v3;
        vector4<float> v4;
        image->get_vector2(vector2<int>{1, 0}, v2);
        image->get_vector3(vector2<int>{1, 0}, v3);
        image->get_vector4(vector2<int>{1, 0}, v4);
        // The channels a short read does not return are filled with the expected ones, so only the
        // prefix is really compared.
        expect_vector({v2.x, v2.y, c.read.z, c.read.w}, c.read, c.name);
        expect_vector({v3.x, v3.y, v3.z, c.read.w}, c.read, c.name);
        expect_vector(v4, c.read, c.name);
    }
}

// The pixel first holds (0.2, 0.4, 0.6, 0.2); then one shorter write.
struct short_write_case {
    const char* name;
    maker make;
    // Formats with blue take all three values. Alpha becomes 1, except that float4 keeps the 0.2
    // it had.
    vector4<float> after_set3;  // set_vector3 (1, 0, 1)
    // Float3 and float4 leave the channels that are not given as they were. The others set them to
    // blue 0 and alpha 1, half4 included, although it is a floating-point format.
    vector4<float> after_set2;  // set_vector2 (1, 0)
};

TEST(image_formats, shorter_writes_fill_or_keep_the_other_channels)
{
    const short_write_case cases[] = {
        {"R8G8B8A8", make<image_R8G8B8A8>(), {1, 0, 1, 1}, {1, 0, 0, 1}},
        {"B8G8R8A8", make<image_B8G8R8A8>(), {1, 0, 1, 1}, {1, 0, 0, 1}},
        {"R10G10B10A2", make<image_R10G10B10A2>(), {1, 0, 1, 1}, {1, 0, 0, 1}},
        {"R16G16", make<image_R16G16>(), {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"B5G6R5", make<image_B5G6R5>(), {1, 0, 1, 1}, {1, 0, 0, 1}},
        {"B5G5R5A1", make<image_B5G5R5A1>(), {1, 0, 1, 1}, {1, 0, 0, 1}},
        {"R8G8", make<image_R8G8>(), {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"R8G8B8", make<image_R8G8B8>(), {1, 0, 1, 1}, {1, 0, 0, 1}},
        {"R8", make<image_R8>(), {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"float1", make<image_float1>(), {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"float2", make<image_float2>(), {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"float3", make<image_float3>(), {1, 0, 1, 1}, {1, 0, 0.6f, 1}},
        {"float4", make<image_float4>(), {1, 0, 1, 0.2f}, {1, 0, 0.6f, 0.2f}},
        {"half4", make<image_half4>(), {1, 0, 1, 1}, {1, 0, 0, 1}},
    };
    const vector3<int> p{0, 0, 0};
    for (const auto& c : cases) {
        auto image = c.make(1, 1, 0);
        image->set_vector4(p, {0.2f, 0.4f, 0.6f, 0.2f});
        image->set_vector3(p, vector3<float>{1, 0, 1});
        expect_vector(read4(*image, p), c.after_set3, c.name);
        // The starting pixel is written again because the formats that keep old channels would
        // otherwise show blue 1 from the previous write instead of 0.6.
        image->set_vector4(p, {0.2f, 0.4f, 0.6f, 0.2f});
        image->set_vector2(p, vector2<float>{1, 0});
        expect_vector(read4(*image, p), c.after_set2, c.name);
    }
}

TEST(image_formats, quantisation_rounds_and_clamps)
{
    struct case_ {
        float value;
        unsigned char stored;
    };
    // Values are scaled by 255, rounded to nearest and clamped: 0.001 gives 0.255 and becomes 0,
    // 0.002 gives 0.51 and becomes 1, and 0.998 gives 254.49 and becomes 254.
    const case_ cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.001f, 0}, {0.002f, 1}, {0.5f, 128},
                           {0.998f, 254}, {0.999f, 255}, {1.0f, 255}, {7.5f, 255}};
    image_R8 image(1, 1, 0);
    for (const auto& c : cases) {
        image.set_value(vector3<int>{0, 0, 0}, c.value);
        EXPECT_EQ(image.data[0], c.stored) << c.value;
    }

    // A single alpha bit switches at one half. It is the top bit of the 16-bit word, hence bit 7
    // of the second byte.
    image_B5G5R5A1 one_bit(1, 1, 0);
    one_bit.set_vector4(vector3<int>{0, 0, 0}, {0, 0, 0, 0.49f});
    EXPECT_EQ(one_bit.data[1] & 0x80, 0);
    one_bit.set_vector4(vector3<int>{0, 0, 0}, {0, 0, 0, 0.5f});
    EXPECT_EQ(one_bit.data[1] & 0x80, 0x80);

    // 1.0 must scale to 65535 and not to 65536, which would not fit in 16 bits.
    image_R16G16 wide(1, 1, 0);
    wide.set_vector2(vector3<int>{0, 0, 0}, vector2<float>{1.0f, 1.0f});
    EXPECT_EQ(std::vector<unsigned char>(wide.data, wide.data + 4),
              (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));
    expect_vector(read4(wide, {0, 0, 0}), {1, 1, 0, 1}, "R16G16");
}

TEST(image_formats, scalar_reads_and_writes)
{
    image_R8G8B8A8 colour(1, 1, 0);
    // The scalar is spread evenly over three channels so that the colour has that length: 255 /
    // sqrt(3) is about 147.2, stored as 147. Alpha is set to full.
    colour.set_value(vector3<int>{0, 0, 0}, 1.0f);
    EXPECT_EQ(std::vector<unsigned char>(colour.data, colour.data + 4),
              (std::vector<unsigned char>{147, 147, 147, 255}));
    float v;
    colour.get_value(vector3<int>{0, 0, 0}, v);
    // The length of three times 147 / 255 is about 0.9985, so the tolerance covers what rounding
    // lost. Alpha is not part of it, or the result would be near 1.41.
    EXPECT_NEAR(v, 1.0f, 0.002f);
    colour.set_value(vector3<int>{0, 0, 0}, 5.0f);
    EXPECT_EQ(colour.data[0], 147) << "scalars are clamped to 1";

    // A single-float image stores the scalar itself, neither spread nor clamped.
    image_float1 raw(1, 1, 0);
    raw.set_value(vector2<int>{0, 0}, 7.5f);
    raw.get_value(vector2<int>{0, 0}, v);
    EXPECT_EQ(v, 7.5f);
    raw.set_vector4(vector3<int>{0, 0, 0}, {-3.0f, 9, 9, 9});
    raw.get_value(vector3<int>{0, 0, 0}, v);
    // The sign survives, so this format returns the stored value and not a length, which would be
    // 3.
    EXPECT_EQ(v, -3.0f);

    image_R8 byte(1, 1, 0);
    // Here the scalar is clamped before it is stored, so 7.5 comes back as 1.
    byte.set_value(vector3<int>{0, 0, 0}, 7.5f);
    byte.get_value(vector3<int>{0, 0, 0}, v);
    EXPECT_EQ(v, 1.0f);

    image_float4 length(1, 1, 0);
    length.set_vector4(vector3<int>{0, 0, 0}, {3, 4, 0, 0});
    length.get_value(vector3<int>{0, 0, 0}, v);
    EXPECT_EQ(v, 5.0f) << "the default scalar is the length of the colour";
}

TEST(image_formats, bgra_reads_in_rgba_order)
{
    // Memory order is blue, green, red, alpha. A two-channel read must therefore return the third
    // byte and then the second, not the first two.
    unsigned char bytes[4] = {10, 20, 30, 40};
    image_B8G8R8A8 image(1, 1, 0, bytes);
    vector2<float> v2;
    image.get_vector2(vector3<int>{0, 0, 0}, v2);
    EXPECT_FLOAT_EQ(v2.x, 30 / 255.0f);
    EXPECT_FLOAT_EQ(v2.y, 20 / 255.0f);
    expect_vector(read4(image, {0, 0, 0}), {30 / 255.0f, 20 / 255.0f, 10 / 255.0f, 40 / 255.0f}, "BGRA");
}

// The box holds x0 up to but not including x1 and may be narrower than the image. Positions are
// measured in the image, not from the box's edge.
struct position_case {
    const char* what;
    bool wrap;
    int x0, x1;  // box on x
    int x;       // position read
    int want;    // pixel index read (pixel i holds i)
};

TEST(image_formats, reads_clamp_or_wrap_into_the_box)
{
    // Wrapping repeats the box, not the image. With the box from 1 to 3, x = 0 is one left of it
    // and lands on 2, while x = 5 is four past x0, two full turns, and lands on 1. C++'s % keeps
    // the sign of a negative distance, so that side needs its own cases.
    const position_case cases[] = {
        {"left of the box clamps", false, 0, 4, -5, 0},
        {"right of the box clamps", false, 0, 4, 9, 3},
        {"inside", false, 0, 4, 2, 2},
        {"left of the box wraps", true, 0, 4, -5, 3},
        {"one left wraps to the last", true, 0, 4, -1, 3},
        {"right of the box wraps", true, 0, 4, 9, 1},
        {"inner box clamps to its edge", false, 1, 3, -5, 1},
        {"inner box clamps right", false, 1, 3, 5, 2},
        {"inner box wraps", true, 1, 3, 0, 2},
        {"inner box wraps right", true, 1, 3, 5, 1},
    };
    for (const auto& c : cases) {
        image_R8 image(6, 1, 0);
        // Each pixel holds its own index, so the value read tells which pixel was chosen.
        for (int i = 0; i < 6; ++i)
            image.data[i] = static_cast<unsigned char>(i);
        image.box.x0 = c.x0;
        image.box.x1 = c.x1;
        image.wrap_x = c.wrap;
        float v;
        image.get_value(vector3<int>{c.x, 0, 0}, v);
        EXPECT_EQ(v, c.want / 255.0f) << c.what;
    }
}

TEST(image_formats, writes_outside_the_box_are_dropped_unless_wrapped)
{
    for (bool wrap : {false, true}) {
        image_R8 image(4, 3, 2);
        // The written pixels are found by counting 255, so the rest must start from a known value.
        std::memset(image.data, 0, image.storage.size());
        image.wrap_x = image.wrap_y = image.wrap_z = wrap;
        image.set_value(vector3<int>{4, 0, 0}, 1.0f);   // x = width
        image.set_value(vector3<int>{1, -1, 0}, 1.0f);  // y above
        image.set_value(vector3<int>{2, 0, 3}, 1.0f);   // z past the last slice
        // Counts over the whole storage, so a dropped write that landed anywhere in it would show.
        const int written = static_cast<int>(std::count(image.data, image.data + image.storage.size(), 255));
        if (!wrap) {
            EXPECT_EQ(written, 0);
            continue;
        }
        // With width 4, height 3 and two slices, x = 4 becomes 0, y = -1 becomes 2 and z = 3
        // becomes 1. Three different pixels are hit.
        EXPECT_EQ(written, 3);
        EXPECT_EQ(image.data[0], 255) << "x = width wraps to x0";
        EXPECT_EQ(image.data[2 * image.row_pitch + 1], 255) << "y = -1 wraps to the last row";
        EXPECT_EQ(image.data[image.slice_pitch + 2], 255) << "z = 3 wraps to slice 1";
    }
}

TEST(image_formats, empty_wrapping_box_neither_crashes_nor_writes)
{
    image_R8 image(4, 1, 0);
    std::memset(image.data, 7, image.storage.size());
    // A width of zero has no valid remainder: an integer modulo by it is undefined and commonly
    // stops the program, so wrapping has to treat it apart.
    image.box.x1 = image.box.x0;
    image.wrap_x = true;
    image.set_value(vector3<int>{2, 0, 0}, 1.0f);
    float v;
    image.get_value(vector3<int>{2, 0, 0}, v);
    // All four pixels hold 7, so this asks for a readable pixel without fixing which one.
    EXPECT_EQ(v, 7 / 255.0f);
    EXPECT_EQ(std::count(image.data, image.data + 4, 7), 4);
}

TEST(image_formats, transparency_scan)
{
    struct case_ {
        const char* name;
        maker make;
        vector4<float> pixel;  // written at (2, 1, 1) over an opaque image
        bool transparent;
    };
    const case_ cases[] = {
        {"R8G8B8A8 alpha 254", make<image_R8G8B8A8>(), {1, 1, 1, 254 / 255.0f}, true},
        {"B8G8R8A8 alpha 0", make<image_B8G8R8A8>(), {1, 1, 1, 0}, true},
        {"R10G10B10A2 alpha 2", make<image_R10G10B10A2>(), {1, 1, 1, 2 / 3.0f}, true},
        {"B5G5R5A1 bit clear", make<image_B5G5R5A1>(), {1, 1, 1, 0}, true},
        {"float4 w below 1", make<image_float4>(), {1, 1, 1, 0.999f}, true},
        {"half4 w below 1", make<image_half4>(), {1, 1, 1, 0.99f}, true},
        {"R8G8B8 never", make<image_R8G8B8>(), {1, 1, 1, 0}, false},
        {"R16G16 never", make<image_R16G16>(), {1, 1, 1, 0}, false},
        {"float3 never", make<image_float3>(), {1, 1, 1, 0}, false},
    };
    for (const auto& c : cases) {
        auto image = c.make(3, 2, 2);
        // Makes each pixel opaque first, so that the one written afterwards is the sole reason for
        // a change in the result.
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    image->set_vector4(vector3<int>{x, y, z}, {0.5f, 0.5f, 0.5f, 1.0f});
        EXPECT_FALSE(image->has_transparency()) << c.name << " opaque";
        // The last pixel of the last row and slice, which a scan that stops early would miss.
        image->set_vector4(vector3<int>{2, 1, 1}, c.pixel);
        // Formats without alpha must answer false even though 0 was passed as the alpha, since
        // they have nowhere to store it.
        EXPECT_EQ(image->has_transparency(), c.transparent) << c.name;
    }
}

TEST(image_formats, create_empty_makes_the_same_class_with_the_wrap_flags)
{
    for (const auto& c : format_cases()) {
        auto image = c.make(2, 2, 0);
        // wrap_y stays false, so the check below can tell flags copied one by one from flags all
        // set alike.
        image->wrap_x = true;
        image->wrap_z = true;
        // The new size differs from the source on all three axes, which shows that it comes from
        // the arguments.
        auto copy = image->create_empty(5, 3, 2);
        EXPECT_EQ(typeid(*copy), typeid(*image)) << c.name;
        EXPECT_EQ(copy->width, 5) << c.name;
        EXPECT_EQ(copy->height, 3) << c.name;
        EXPECT_EQ(copy->depth, 2) << c.name;
        EXPECT_NE(copy->data, image->data) << c.name;
        EXPECT_EQ(copy->storage.size(), static_cast<uint32_t>(2 * copy->slice_pitch)) << c.name;
        EXPECT_TRUE(copy->wrap_x && !copy->wrap_y && copy->wrap_z) << c.name;
    }
}

TEST(image_formats, factory_wraps_the_callers_memory)
{
    const int formats[] = {2, 6, 10, 24, 28, 41, 61, 85, 86, 87};
    for (int format : formats) {
        // Room for 4 by 4 pixels of 16 bytes, the size of the largest format in the list.
        std::vector<unsigned char> memory(4 * 4 * 16, 0);
        auto image = create_for_dxgi_format(4, 4, 0, memory.data(), format);
        EXPECT_EQ(image->dxgi_format(), format);
        EXPECT_EQ(image->data, memory.data()) << format;
        // Empty storage means that the caller still owns the memory and must keep it alive while
        // the image is used.
        EXPECT_TRUE(image->storage.empty()) << format;
        // A null pointer asks for an image that allocates its own memory.
        auto own = create_for_dxgi_format(4, 4, 0, nullptr, format);
        EXPECT_EQ(own->data, own->storage.get()) << format;
    }
    auto bgra = create_for_dxgi_format(1, 1, 0, nullptr, 87);
    EXPECT_NE(dynamic_cast<image_B8G8R8A8*>(bgra.get()), nullptr);

    // Some of these are numbers that image classes report themselves: 0 for R8G8B8, 16 for float2,
    // 35 for R16G16, 49 for R8G8 and 71 for BC1. A class can therefore exist without the factory
    // being able to create it.
    for (int format : {0, 16, 29, 35, 49, 71}) {
        try {
            create_for_dxgi_format(4, 4, 0, nullptr, format);
            ADD_FAILURE() << format;
        } catch (const stx::critical_exception& e) {
            EXPECT_EQ(e.message(), "stx image does not support dxgi_format " + std::to_string(format));
        }
    }
}

TEST(image_formats, outside_memory_outlives_nothing_it_does_not_own)
{
    std::vector<unsigned char> memory(16, 0);
    {
        // The inner scope destroys the image before the memory is looked at.
        auto image = std::make_shared<image_R8G8B8A8>(2, 2, 0, memory.data());
        // Pixel (1, 1) begins at byte 12: one row of 8 bytes and one pixel of 4.
        image->set_vector4(vector3<int>{1, 1, 0}, {1, 1, 1, 1});
    }
    EXPECT_EQ(memory[12], 255) << "writes land in the caller's memory, which stays valid";
}

} // namespace
