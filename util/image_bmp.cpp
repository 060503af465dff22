#include "util/image_bmp.h"

#include <cstring>
#include <utility>
#include <vector>

#include "util/exception.h"
#include "util/image_formats.h"

namespace stx::image {

namespace {

// How the stored bytes of a row become the bitmap's B, G, R order.
struct row_layout {
    int bits_per_pixel;
    int swap_stride;  // bytes 0 and 2 of each group of this size are exchanged; 0: as stored
};

// BGRA is tested before RGBA: it derives from the RGBA class, and its bytes
// already are in the bitmap's order.
row_layout layout_of(const abstract_image_readable& image)
{
    if (dynamic_cast<const image_B8G8R8A8*>(&image))
        return {32, 0};
    if (dynamic_cast<const image_R8G8B8A8*>(&image))
        return {32, 4};
    if (dynamic_cast<const image_R8G8B8*>(&image))
        return {24, 3};
    if (dynamic_cast<const image_B5G5R5A1*>(&image))
        return {16, 0};
    throw critical_exception() << "image type incompatable with bitmap format";
}

void put16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

void write_headers(const abstract_image_readable& image, int bits_per_pixel, abstract_writer& writer)
{
    unsigned char file_header[14] = {'B', 'M'};
    put32(file_header + 2, static_cast<uint32_t>(image.slice_pitch) + 54);
    put32(file_header + 10, 54);
    unsigned char info_header[40] = {};
    put32(info_header, 40);
    put32(info_header + 4, static_cast<uint32_t>(image.width));
    put32(info_header + 8, static_cast<uint32_t>(image.height));
    put16(info_header + 12, 1);
    put16(info_header + 14, static_cast<uint32_t>(bits_per_pixel));
    writer.write(file_header, sizeof file_header);
    writer.write(info_header, sizeof info_header);
}

} // namespace

void write_bmp(const abstract_image_readable& image, abstract_writer& writer)
{
    const row_layout layout = layout_of(image);
    write_headers(image, layout.bits_per_pixel, writer);
    const uint32_t pitch = static_cast<uint32_t>(image.row_pitch);
    const int stride = layout.swap_stride;
    const uint32_t swapped_bytes = stride ? static_cast<uint32_t>(image.width) * stride : 0;
    std::vector<unsigned char> row(stride ? pitch : 0);
    for (int y = image.height - 1; y >= 0; --y) {
        const unsigned char* source = image.data + static_cast<std::ptrdiff_t>(y) * image.row_pitch;
        if (!stride) {
            writer.write(source, pitch);
            continue;
        }
        std::memcpy(row.data(), source, pitch);
        for (uint32_t i = 0; i + 2 < swapped_bytes; i += stride)
            std::swap(row[i], row[i + 2]);
        writer.write(row.data(), pitch);
    }
}

} // namespace stx::image
