/*
 * Writes small images as bitmaps and compares the complete output with bytes put together by hand.
 * The expected result is a 54-byte header from headers followed by the pixel rows, bottom row
 * first and padded to four bytes. Output goes to a memory writer, or to a recording writer where
 * the division into writes or their absence matters.
 */
#include "util/image_bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/exception.h"
#include "util/image_formats.h"
#include "util/memfile.h"

namespace {

using namespace stx::image;
using bytes = std::vector<unsigned char>;

// Records every write separately, to see how the bitmap is cut into writes.
class recording_writer : public stx::abstract_writer {
public:
    uint32_t size() override { return static_cast<uint32_t>(all.size()); }
    // The writer can only append, so its position is the same as its size.
    int32_t tell() override { return static_cast<int32_t>(all.size()); }
    uint32_t write(const void* source, uint32_t n) override
    {
        auto* p = static_cast<const unsigned char*>(source);
        all.insert(all.end(), p, p + n);
        writes.push_back(n);
        return n;
    }
    // Counted because write_bmp is expected to leave flushing to its caller.
    void flush() override { ++flushes; }

    bytes all;
    std::vector<uint32_t> writes;
    int flushes = 0;
};

bytes headers(uint32_t file_size, int32_t width, int32_t height, uint16_t bits)
{
    // Appends the lowest n bytes of v, low byte first, as bitmap headers store their numbers.
    auto le = [](bytes& out, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    bytes out = {'B', 'M'};
    le(out, file_size, 4);
    le(out, 0, 4);
    // Pixel data starts after the 14-byte file header and the 40-byte info header.
    le(out, 54, 4);
    le(out, 40, 4);
    le(out, static_cast<uint32_t>(width), 4);
    le(out, static_cast<uint32_t>(height), 4);
    le(out, 1, 2);
    le(out, bits, 2);
    // Thirty bytes are written by now; the remaining 24 header bytes are expected to be zero.
    out.resize(54, 0);
    return out;
}

bytes concat(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(image_bmp, rgb_rows_bottom_up_with_padding)
{
    // Three pixels take 9 bytes and are padded to 12, in the image as in the bitmap, so the total
    // is 54 + 2 * 12 = 78.
    image_R8G8B8 image(3, 2, 0);
    const bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,   // row 0
                          11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};  // row 1
    std::memcpy(image.data, stored.data(), stored.size());
    recording_writer out;
    write_bmp(image, out);
    // Row 1 comes first, and each triple is reversed: 11 12 13 becomes 13 12 11. The padding stays
    // at the end of the row.
    const bytes pixels = {13, 12, 11, 16, 15, 14, 19, 18, 17, 0, 0, 0,
                          3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0};
    EXPECT_EQ(out.all, concat(headers(78, 3, 2, 24), pixels));
    // Each header is one write and each row another, so a change to how rows are batched shows
    // here even if the bytes stay the same.
    EXPECT_EQ(out.writes, (std::vector<uint32_t>{14, 40, 12, 12}));
    EXPECT_EQ(out.flushes, 0);
}

// Images are one pixel wide, so a row fills 4 bytes in each format, with padding where a pixel is
// smaller. The total is then 54 + 2 * 4 = 62.
struct bmp_case {
    const char* name;
    std::shared_ptr<abstract_image_readable> image;
    bytes stored;  // bytes of the 1x2 image, row 0 first
    uint16_t bits;
    bytes pixels;  // as the bitmap holds them, bottom row first
};

TEST(image_bmp, exact_bytes_of_each_format)
{
    const bmp_case cases[] = {
        {"RGBA exchanges R and B", std::make_shared<image_R8G8B8A8>(1, 2, 0),
         {10, 20, 30, 40, 1, 2, 3, 4}, 32, {3, 2, 1, 4, 30, 20, 10, 40}},
        {"BGRA goes as stored", std::make_shared<image_B8G8R8A8>(1, 2, 0),
         {10, 20, 30, 40, 1, 2, 3, 4}, 32, {1, 2, 3, 4, 10, 20, 30, 40}},
        {"RGB", std::make_shared<image_R8G8B8>(1, 2, 0),
         {10, 20, 30, 0, 1, 2, 3, 0}, 24, {3, 2, 1, 0, 30, 20, 10, 0}},
        {"5-5-5-1 as stored", std::make_shared<image_B5G5R5A1>(1, 2, 0),
         {0x34, 0x92, 0, 0, 0x21, 0x43, 0, 0}, 16, {0x21, 0x43, 0, 0, 0x34, 0x92, 0, 0}},
    };
    for (const auto& c : cases) {
        // The stored bytes fill the image exactly, padding included, so they must match its pitch.
        std::memcpy(c.image->data, c.stored.data(), c.stored.size());
        stx::memfile::writer out;
        write_bmp(*c.image, out);
        EXPECT_EQ(out.buffer(), concat(headers(62, 1, 2, c.bits), c.pixels)) << c.name;
    }
}

TEST(image_bmp, only_slice_0_is_written)
{
    image_R8G8B8A8 image(1, 1, 3);
    // Each slice is one 4-byte pixel. Just the first four bytes may appear, giving 54 + 4 = 58.
    const bytes stored = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    std::memcpy(image.data, stored.data(), stored.size());
    stx::memfile::writer out;
    write_bmp(image, out);
    EXPECT_EQ(out.buffer(), concat(headers(58, 1, 1, 32), {30, 20, 10, 40}));
}

TEST(image_bmp, other_formats_are_refused_before_writing)
{
    // B5G6R5 is refused although it has 16 bits like the accepted 5-5-5-1, so the bit count alone
    // does not decide.
    const std::shared_ptr<abstract_image_readable> refused[] = {
        std::make_shared<image_float4>(2, 2, 0), std::make_shared<image_R8>(2, 2, 0),
        std::make_shared<image_B5G6R5>(2, 2, 0), std::make_shared<image_R10G10B10A2>(2, 2, 0)};
    for (const auto& image : refused) {
        recording_writer out;
        try {
            write_bmp(*image, out);
            ADD_FAILURE() << image->dxgi_format();
        } catch (const stx::critical_exception& e) {
            EXPECT_EQ(e.message(), "image type incompatable with bitmap format");
        }
        // The format must be checked before the first header goes out; otherwise a refused image
        // would leave a partial bitmap behind.
        EXPECT_TRUE(out.writes.empty()) << image->dxgi_format();
    }
}

} // namespace
