/*
 * Turns the bytes of a cursor file into one RGBA image with its hot spot. parse_cursor_file walks
 * the whole directory, checks each entry's range, picks one entry and hands its bytes to the PNG
 * or the bitmap reader, going by the first eight bytes of the data. Both readers fill the same
 * cursor_image and report trouble through fail, which sets the reason and returns false in one
 * expression. A reader may stop with the image half filled, so the caller empties it before
 * returning false.
 */
#include "platform/cursor_file.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr size_t directory_size = 6;
constexpr size_t entry_size = 16;
constexpr size_t info_header_size = 40;
constexpr int largest_side = 256;

// The bytes go through uint8_t because char may be signed: 0xF0 would otherwise widen to a
// negative number and flood the upper bits. The caller must have checked that at + 1 lies inside
// b.
uint32_t u16(std::string_view b, size_t at)
{
    return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

uint32_t u32(std::string_view b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

struct entry {
    int width;
    int height;
    int hot_x;
    int hot_y;
    uint32_t size;
    uint32_t offset;
};

bool fail(std::string& error, const char* reason)
{
    error = reason;
    return false;
}

bool read_png(std::string_view data, cursor_image& image, std::string& error)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
        return fail(error, "unreadable PNG image");
    if (png.width == 0 || png.height == 0 || png.width > largest_side || png.height > largest_side) {
        // The image still holds its read state here, so it has to be freed by hand;
        // png_image_finish_read frees it by itself, and so does a failed begin.
        png_image_free(&png);
        return fail(error, "PNG image of an unsupported size");
    }
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
        return fail(error, "unreadable PNG image");
    return true;
}

// A bitmap image: the header, the palette, the colour rows and the mask rows,
// both bottom row first and padded to four bytes.
bool read_bitmap(std::string_view data, cursor_image& image, std::string& error)
{
    if (data.size() < info_header_size)
        return fail(error, "bitmap header cut short");
    const uint32_t header = u32(data, 0);
    const int32_t width = static_cast<int32_t>(u32(data, 4));
    // The height field counts the colour rows and the mask rows together: a 32-pixel cursor stores
    // 64, so an odd number is refused and half of it is the image's height.
    const int32_t double_height = static_cast<int32_t>(u32(data, 8));
    const uint32_t bits = u16(data, 14);
    const uint32_t compression = u32(data, 16);
    uint32_t colours_used = u32(data, 32);
    if (header < info_header_size || header > data.size())
        return fail(error, "bitmap header of a bad size");
    if (width <= 0 || width > largest_side || double_height <= 0 || double_height % 2 != 0 ||
        double_height / 2 > largest_side)
        return fail(error, "bitmap of an unsupported size");
    if (compression != 0)
        return fail(error, "compressed bitmap");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return fail(error, "unsupported bits per pixel");
    const int height = double_height / 2;
    if (bits <= 8) {
        // Zero stands for a full palette, 256 entries at 8 bits.
        if (colours_used == 0)
            colours_used = 1u << bits;
        if (colours_used > (1u << bits))
            return fail(error, "palette larger than its bits allow");
    } else {
        colours_used = 0;
    }
    const size_t palette_at = header;
    const size_t colour_at = palette_at + 4 * static_cast<size_t>(colours_used);
    // Rows are rounded up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) /
    // 32 = 8 words, so 32 bytes for 30 bytes of colour.
    const size_t colour_stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    const size_t mask_at = colour_at + colour_stride * height;
    const size_t mask_stride = (static_cast<size_t>(width) + 31) / 32 * 4;
    // The mask rows must be present even for a 32-bit image whose alpha leaves them unused. The
    // row and palette reads below rely on this check.
    if (mask_at + mask_stride * height > data.size())
        return fail(error, "bitmap rows cut short");

    image.width = width;
    image.height = height;
    image.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    bool any_alpha = false;
    for (int y = 0; y < height; ++y) {
        const size_t row = colour_at + colour_stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint8_t* out = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            if (bits == 32 || bits == 24) {
                const size_t at = row + static_cast<size_t>(x) * (bits / 8);
                out[0] = static_cast<uint8_t>(data[at + 2]);
                out[1] = static_cast<uint8_t>(data[at + 1]);
                out[2] = static_cast<uint8_t>(data[at]);
                out[3] = bits == 32 ? static_cast<uint8_t>(data[at + 3]) : 255;
                any_alpha = any_alpha || (bits == 32 && out[3] != 0);
                continue;
            }
            const size_t bit = static_cast<size_t>(x) * bits;
            const uint32_t byte = static_cast<uint8_t>(data[row + bit / 8]);
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte 1,
            // shift 8 - 4 - 4 = 0, the low half.
            const uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            if (index >= colours_used)
                return fail(error, "pixel outside the palette");
            const size_t colour = palette_at + 4 * index;
            out[0] = static_cast<uint8_t>(data[colour + 2]);
            out[1] = static_cast<uint8_t>(data[colour + 1]);
            out[2] = static_cast<uint8_t>(data[colour]);
            out[3] = 255;
        }
    }
    // A 32-bit image with any alpha keeps it; every other takes its mask (1 = transparent).
    if (bits == 32 && any_alpha)
        return true;
    for (int y = 0; y < height; ++y) {
        const size_t row = mask_at + mask_stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const bool clear = (static_cast<uint8_t>(data[row + x / 8]) >> (7 - x % 8)) & 1;
            uint8_t* out = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            out[3] = clear ? 0 : 255;
            if (clear)
                out[0] = out[1] = out[2] = 0;
        }
    }
    return true;
}

} // namespace

bool parse_cursor_file(std::string_view bytes, cursor_image& image, std::string& error)
{
    image = cursor_image{};
    error.clear();
    if (bytes.size() < directory_size)
        return fail(error, "not a cursor file: too short");
    if (u16(bytes, 0) != 0 || u16(bytes, 2) != 2)
        return fail(error, "not a cursor file");
    const uint32_t count = u16(bytes, 4);
    if (count == 0)
        return fail(error, "cursor file without images");
    if (directory_size + entry_size * count > bytes.size())
        return fail(error, "cursor directory cut short");

    size_t chosen = 0;
    std::vector<entry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = directory_size + entry_size * i;
        entry e{};
        e.width = static_cast<uint8_t>(bytes[at]) ? static_cast<uint8_t>(bytes[at]) : largest_side;
        e.height = static_cast<uint8_t>(bytes[at + 1]) ? static_cast<uint8_t>(bytes[at + 1]) : largest_side;
        e.hot_x = static_cast<int>(u16(bytes, at + 4));
        e.hot_y = static_cast<int>(u16(bytes, at + 6));
        e.size = u32(bytes, at + 8);
        e.offset = u32(bytes, at + 12);
        // Subtracting after the offset check keeps the test from wrapping: offset + size could
        // pass the end of 32 bits.
        if (e.size == 0 || e.offset > bytes.size() || e.size > bytes.size() - e.offset)
            return fail(error, "cursor image outside the file");
        entries.push_back(e);
        // e is already in entries, so entries[chosen] exists at i = 0. Strictly less keeps the
        // first of equals: widths 48, 16, 32 give distances 16, 16, 0, so index 2 is chosen.
        if (std::abs(e.width - 32) < std::abs(entries[chosen].width - 32))
            chosen = i;
    }

    const entry& e = entries[chosen];
    const std::string_view data = bytes.substr(e.offset, e.size);
    static const char png_signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    const bool png = data.size() >= 8 && std::memcmp(data.data(), png_signature, 8) == 0;
    if (!(png ? read_png(data, image, error) : read_bitmap(data, image, error))) {
        image = cursor_image{};
        return false;
    }
    // The hot spot comes from the directory but is held against the decoded size; the directory's
    // own width and height serve only for choosing.
    if (e.hot_x >= image.width || e.hot_y >= image.height) {
        image = cursor_image{};
        return fail(error, "hot spot outside the image");
    }
    image.hot_x = e.hot_x;
    image.hot_y = e.hot_y;
    return true;
}

} // namespace platform
