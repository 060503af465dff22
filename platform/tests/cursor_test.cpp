#include "platform/cursor.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "platform/cursor_file.h"
#include "platform/win32_test.h"
#include "testsupport/temp_dir.h"

namespace {

void put16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 255);
    s += static_cast<char>((v >> 8) & 255);
}

void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A cursor file of one bitmap image, w x h, at the bits given: 32 (pixel (x, y) gets red x, green
// y, alpha 255 on the left half), 24, or 1 (a two-colour palette: black, white; white where x is
// odd); the mask clears the top row.
std::string Cursor(int w, int h, int hot_x, int hot_y, int bits = 32)
{
    std::string image;
    put32(image, 40);
    put32(image, static_cast<uint32_t>(w));
    put32(image, static_cast<uint32_t>(2 * h));
    put16(image, 1);
    put16(image, static_cast<uint32_t>(bits));
    for (int i = 0; i < 6; ++i)
        put32(image, 0);
    if (bits == 1) {
        put32(image, 0x00000000);
        put32(image, 0x00FFFFFF);
    }
    const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    for (int row = h - 1; row >= 0; --row) {
        std::string line(stride, '\0');
        for (int x = 0; x < w; ++x) {
            if (bits == 1) {
                if (x & 1)
                    line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
                continue;
            }
            const size_t at = static_cast<size_t>(x) * (bits / 8);
            line[at] = 0;                                 // blue
            line[at + 1] = static_cast<char>(row);        // green
            line[at + 2] = static_cast<char>(x);          // red
            if (bits == 32)
                line[at + 3] = static_cast<char>(x < w / 2 ? 255 : 0);
        }
        image += line;
    }
    const size_t mask_stride = (static_cast<size_t>(w) + 31) / 32 * 4;
    for (int row = h - 1; row >= 0; --row)
        image += std::string(mask_stride, row == 0 ? '\xFF' : '\0');

    std::string file;
    put16(file, 0);
    put16(file, 2);
    put16(file, 1);
    file += static_cast<char>(w);
    file += static_cast<char>(h);
    file += std::string(2, '\0');
    put16(file, static_cast<uint32_t>(hot_x));
    put16(file, static_cast<uint32_t>(hot_y));
    put32(file, static_cast<uint32_t>(image.size()));
    put32(file, 22);
    return file + image;
}

// A cursor file of one PNG image, w x h, every pixel (x, 2y, 50, 200).
std::string PngCursor(int w, int h, int hot_x, int hot_y)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {uint8_t(x), uint8_t(2 * y), 50, 200});
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(w);
    png.height = static_cast<png_uint_32>(h);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string image(size, '\0');
    png_image_write_to_memory(&png, image.data(), &size, 0, rgba.data(), 0, nullptr);
    image.resize(size);
    std::string file;
    put16(file, 0);
    put16(file, 2);
    put16(file, 1);
    file += static_cast<char>(w);
    file += static_cast<char>(h);
    file += std::string(2, '\0');
    put16(file, static_cast<uint32_t>(hot_x));
    put16(file, static_cast<uint32_t>(hot_y));
    put32(file, static_cast<uint32_t>(image.size()));
    put32(file, 22);
    return file + image;
}

const uint8_t* Pixel(const platform::cursor_image& image, int x, int y)
{
    return &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
}

TEST(CursorFile, BitmapsOfEveryDepthReadTopRowFirstWithTheirTransparency)
{
    platform::cursor_image image;
    std::string error;
    ASSERT_TRUE(platform::parse_cursor_file(Cursor(32, 32, 5, 7), image, error)) << error;
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(image.hot_x, 5);
    EXPECT_EQ(image.hot_y, 7);
    // A 32-bit image with alpha keeps its own alpha (the mask is not used).
    EXPECT_EQ(std::vector<uint8_t>(Pixel(image, 3, 9), Pixel(image, 3, 9) + 4), (std::vector<uint8_t>{3, 9, 0, 255}));
    EXPECT_EQ(Pixel(image, 20, 9)[3], 0);
    EXPECT_EQ(Pixel(image, 3, 0)[3], 255);

    ASSERT_TRUE(platform::parse_cursor_file(Cursor(16, 8, 0, 0, 24), image, error)) << error;
    EXPECT_EQ(std::vector<uint8_t>(Pixel(image, 4, 2), Pixel(image, 4, 2) + 4), (std::vector<uint8_t>{4, 2, 0, 255}));
    EXPECT_EQ(Pixel(image, 4, 0)[3], 0) << "the mask clears the top row";

    ASSERT_TRUE(platform::parse_cursor_file(Cursor(16, 16, 15, 15, 1), image, error)) << error;
    EXPECT_EQ(std::vector<uint8_t>(Pixel(image, 1, 3), Pixel(image, 1, 3) + 4),
              (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(Pixel(image, 2, 3), Pixel(image, 2, 3) + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(image, 1, 0)[3], 0);
}

TEST(CursorFile, PngImagesReadWithTheirAlpha)
{
    platform::cursor_image image;
    std::string error;
    ASSERT_TRUE(platform::parse_cursor_file(PngCursor(24, 20, 23, 19), image, error)) << error;
    EXPECT_EQ(image.width, 24);
    EXPECT_EQ(image.height, 20);
    EXPECT_EQ(image.hot_x, 23);
    EXPECT_EQ(std::vector<uint8_t>(Pixel(image, 5, 7), Pixel(image, 5, 7) + 4), (std::vector<uint8_t>{5, 14, 50, 200}));
    const std::string png = PngCursor(24, 20, 0, 0);
    for (size_t cut : {size_t{30}, png.size() / 2, png.size() - 1}) {
        std::string shorter = png.substr(0, cut);
        // The directory still claims the whole image: refused before the image is read.
        EXPECT_FALSE(platform::parse_cursor_file(shorter, image, error)) << cut;
    }
    std::string claimed_short = png;
    const uint32_t image_size = static_cast<uint32_t>((png.size() - 22) / 2);
    claimed_short[14] = static_cast<char>(image_size & 255); // the directory claims half the image
    claimed_short[15] = static_cast<char>((image_size >> 8) & 255);
    EXPECT_FALSE(platform::parse_cursor_file(claimed_short, image, error)) << "a PNG cut by its own entry";
    EXPECT_FALSE(platform::parse_cursor_file(PngCursor(24, 20, 24, 0), image, error)) << "hot spot outside";
}

TEST(CursorFile, CutAndInconsistentFilesAreRefused)
{
    const std::string good = Cursor(32, 32, 1, 1);
    std::string no_images = good.substr(0, 6);
    no_images[4] = 0;
    std::string icon = good;
    icon[2] = 1;
    std::string beyond = good;
    beyond[18] = '\x7F'; // the image starts far past the end
    std::string compressed = good;
    compressed[22 + 16] = 1;
    std::string odd_height = good;
    odd_height[22 + 8] = 63;
    std::string many_entries = good;
    many_entries[4] = 9; // a directory longer than the file's start
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"directory only", good.substr(0, 6)},
        {"entry cut", good.substr(0, 15)},
        {"image header cut", good.substr(0, 22 + 20)},
        {"mask rows cut", good.substr(0, good.size() - 1)},
        {"no images", no_images},
        {"an icon, not a cursor", icon},
        {"image offset past the end", beyond},
        {"compressed bitmap", compressed},
        {"odd double height", odd_height},
        {"directory past the images", many_entries.substr(0, 22 + 64)},
        {"hot spot right of the image", Cursor(32, 32, 32, 0)},
        {"hot spot below the image", Cursor(16, 16, 0, 40)},
        {"not a cursor at all", "cursor bytes"},
    };
    for (const auto& c : cases) {
        platform::cursor_image image;
        std::string error;
        EXPECT_FALSE(platform::parse_cursor_file(c.bytes, image, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(image.rgba.empty()) << c.what;
    }
}

TEST(Cursor, FilesLoadWhenReadableAndTheCurrentOneIsKept)
{
    platform::test::reset();
    testsupport::temp_dir dir;
    dir.write("Cursors/Hand.cur", Cursor(32, 32, 4, 2));
    dir.write("Cursors/Empty.cur", "");
    dir.write("Cursors/Bytes.cur", "cursor bytes");
    HCURSOR hand = LoadCursorFromFileA((dir.path() + "\\cursors\\hand.cur").c_str());
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(platform::test::cursor_file(hand), dir.path() + "/Cursors/Hand.cur");
    platform::test::cursor_info info;
    ASSERT_TRUE(platform::test::cursor_record(hand, info));
    EXPECT_EQ(info.loader, "LoadCursorFromFileA");
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.hot_x, 4);
    EXPECT_EQ(info.hot_y, 2);
    for (const char* refused : {"/Cursors/Empty.cur", "/Cursors/Bytes.cur", "/Cursors/None.cur", "/Cursors"})
        EXPECT_EQ(LoadCursorFromFileA((dir.path() + refused).c_str()), nullptr) << refused;
    EXPECT_EQ(LoadCursorFromFileA(nullptr), nullptr);

    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_NE(arrow, hand);
    EXPECT_EQ(SetCursor(hand), nullptr);
    EXPECT_EQ(SetCursor(arrow), hand);
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_EQ(platform::test::cursor_history(), (std::vector<HCURSOR>{hand, arrow}));
    EXPECT_FALSE(DestroyCursor(arrow)); // stock cursors stay
    EXPECT_TRUE(DestroyCursor(hand));
    EXPECT_FALSE(DestroyCursor(hand));
}

TEST(Cursor, LoadImageReadsCursorFilesOnlyAtTheirOwnSize)
{
    platform::test::reset();
    testsupport::temp_dir dir;
    dir.write("Target.CUR", Cursor(16, 16, 8, 8));
    const std::string name = dir.path() + "/Target.CUR";
    HANDLE image = LoadImageA(nullptr, name.c_str(), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_LOADFROMFILE);
    ASSERT_NE(image, nullptr);
    platform::test::cursor_info info;
    ASSERT_TRUE(platform::test::cursor_record(reinterpret_cast<HCURSOR>(image), info));
    EXPECT_EQ(info.loader, "LoadImageA");
    EXPECT_EQ(info.hot_x, 8);
    EXPECT_EQ(LoadImageA(nullptr, name.c_str(), IMAGE_CURSOR, 0, 0, LR_SHARED), nullptr) << "not from a file";
    EXPECT_EQ(LoadImageA(nullptr, name.c_str(), 0 /* a bitmap */, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_TRUE(DestroyCursor(reinterpret_cast<HCURSOR>(image)));
}

TEST(Cursor, ShowingCountsUpAndDownFromZero)
{
    platform::test::reset();
    EXPECT_EQ(ShowCursor(TRUE), 1);
    EXPECT_EQ(ShowCursor(FALSE), 0);
    EXPECT_EQ(ShowCursor(FALSE), -1) << "hidden below 0";
    platform::test::reset();
    EXPECT_EQ(ShowCursor(TRUE), 1);
}

} // namespace
