/*
 * Writes images with write_png into a memory writer and checks the resulting bytes. Valid files go
 * through decode, which takes the colour type and bit depth from the raw header and the pixels
 * from libpng, so the writer is checked against an independent reader. The remaining tests look at
 * the zlib header, at refused formats and at how errors from libpng or from the writer reach the
 * caller.
 */
#include "util/image_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/exception.h"
#include "util/image_formats.h"
#include "util/memfile.h"

namespace {

using namespace stx::image;
using stx::math::vector3;
using stx::math::vector4;

// A PNG file decoded by libpng in the file's own channel layout.
struct decoded {
    // The defaults of -1 match no real header value, so a file too short to decode fails the
    // comparisons even where grey, type 0, is expected.
    int colour_type = -1;
    int bit_depth = -1;
    uint32_t width = 0, height = 0;
    std::vector<unsigned char> pixels;  // rows without padding
    int channels = 0;
};

decoded decode(const std::vector<uint8_t>& file)
{
    decoded d;
    // 33 bytes are the 8-byte signature plus the IHDR chunk: 4 length, 4 type, 13 data and 4
    // checksum. Its data starts at 16 with width and height, which puts bit depth at 24 and colour
    // type at 25.
    if (file.size() < 33)
        return d;
    d.bit_depth = file[24];
    d.colour_type = file[25];
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return d;
    d.width = image.width;
    d.height = image.height;
    d.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
    d.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows. Clearing the pixels on failure makes the
    // caller's size check fail.
    if (!png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr))
        d.pixels.clear();
    return d;
}

// Fills a w x h image with a pattern in which every channel of every pixel differs.
void fill(abstract_image_writable& image)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.set_vector4(vector3<int>{x, y, 0},
                              {(x * 40 + y) / 255.0f, (y * 50 + 3) / 255.0f, (x + y * 9 + 100) / 255.0f,
                               (250 - x - y) / 255.0f});
}

struct png_case {
    const char* name;
    std::shared_ptr<abstract_image_writable> image;
    int colour_type;
    int channels;
};

TEST(image_png, files_read_back_pixel_by_pixel)
{
    // A width of 5 gives rows of 15 or 5 bytes for the RGB and grey images, neither a multiple of
    // 4, so padding copied into the file would shift the later rows.
    const png_case cases[] = {
        {"RGBA", std::make_shared<image_R8G8B8A8>(5, 3, 0), 6, 4},
        {"BGRA is reordered", std::make_shared<image_B8G8R8A8>(5, 3, 0), 6, 4},
        {"RGB with padded rows", std::make_shared<image_R8G8B8>(5, 3, 0), 2, 3},
        {"grey with padded rows", std::make_shared<image_R8>(5, 3, 0), 0, 1},
    };
    for (const auto& c : cases) {
        fill(*c.image);
        stx::memfile::writer out;
        write_png(*c.image, out);
        const decoded d = decode(out.buffer());
        EXPECT_EQ(d.colour_type, c.colour_type) << c.name;
        EXPECT_EQ(d.bit_depth, 8) << c.name;
        ASSERT_EQ(d.width, 5u) << c.name;
        ASSERT_EQ(d.height, 3u) << c.name;
        ASSERT_EQ(d.channels, c.channels) << c.name;
        // These assertions guard the indexing below, which would otherwise read outside the
        // decoded pixels.
        ASSERT_EQ(d.pixels.size(), 5u * 3u * c.channels) << c.name;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                vector4<float> v;
                c.image->get_vector4(vector3<int>{x, y, 0}, v);
                const float want[4] = {v.x, v.y, v.z, v.w};
                // Adding 0.5 before the cast rounds to the nearest byte; a stored 81 that comes
                // back as 80.9999 would otherwise be cut to 80.
                for (int ch = 0; ch < c.channels; ++ch)
                    EXPECT_EQ(d.pixels[(y * 5 + x) * c.channels + ch], static_cast<int>(want[ch] * 255.0f + 0.5f))
                        << c.name << " pixel " << x << "," << y << " channel " << ch;
            }
    }
}

TEST(image_png, compresses_at_level_5)
{
    image_R8G8B8 image(16, 16, 0);
    fill(image);
    stx::memfile::writer out;
    write_png(image, out);
    const std::string file(out.buffer().begin(), out.buffer().end());
    const size_t idat = file.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The four letters of the chunk type are followed by the two-byte zlib header, so the flag
    // byte is at offset 5. Its top two bits hold the level class, which cannot tell 5 from 2, 3 or
    // 4.
    const unsigned char flags = static_cast<unsigned char>(file[idat + 5]);
    EXPECT_EQ(flags >> 6, 1) << "zlib records levels 2 to 5 as 1, the default 6 as 2";
}

TEST(image_png, other_formats_are_refused_before_writing)
{
    const std::shared_ptr<abstract_image_readable> refused[] = {
        std::make_shared<image_B5G6R5>(2, 2, 0), std::make_shared<image_float4>(2, 2, 0),
        std::make_shared<image_R8G8>(2, 2, 0), std::make_shared<image_B5G5R5A1>(2, 2, 0)};
    for (const auto& image : refused) {
        stx::memfile::writer out;
        try {
            write_png(*image, out);
            ADD_FAILURE() << image->dxgi_format();
        } catch (const stx::critical_exception& e) {
            EXPECT_EQ(e.message(), "image type incompatable with png format");
        }
        // An empty writer proves that the format was checked before the signature or any other
        // byte went out.
        EXPECT_EQ(out.size(), 0u);
    }
}

TEST(image_png, libpng_errors_become_critical_exceptions)
{
    // The pixel format is one write_png accepts, so the failure has to come from libpng, which
    // rejects a width of 0.
    image_R8 empty(0, 1, 0);
    stx::memfile::writer out;
    try {
        write_png(empty, out);
        ADD_FAILURE() << "a zero-width image was written";
    } catch (const stx::critical_exception& e) {
        // With a start position of 0, rfind can match only at the beginning, so this tests for the
        // prefix.
        EXPECT_EQ(e.message().rfind("libpng error: ", 0), 0u) << e.message();
    }
}

class failing_writer : public stx::abstract_writer {
public:
    uint32_t size() override { return 0; }
    int32_t tell() override { return 0; }
    uint32_t write(const void*, uint32_t) override { throw std::runtime_error("disk full"); }
};

TEST(image_png, a_failing_writer_keeps_its_own_exception)
{
    image_R8 image(4, 4, 0);
    failing_writer out;
    EXPECT_THROW(write_png(image, out), std::runtime_error);
    // Nothing of the failed write lingers: the next one succeeds.
    stx::memfile::writer good;
    fill(image);
    write_png(image, good);
    EXPECT_EQ(decode(good.buffer()).width, 4u);
}

} // namespace
