/*
 * Paints mouse cursors from shape tests and packs them as Windows cursor files. The two cursor
 * functions each hand paint a test telling whether a pixel belongs to the shape, and paint turns
 * it into an outlined RGBA picture. cursor_file then serialises such a picture, with its rows
 * flipped and its channels reordered.
 */
#include "tools/cursor_painter.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include "tools/asset_writer.h"

namespace assets {
namespace {

// Fills shape pixels: those on the shape's edge (a 4-neighbour outside it) with the outline,
// the others with the fill; the rest stays transparent.
cursor_picture paint(int hot_x, int hot_y, const std::function<bool(int, int)>& inside, const uint8_t fill[4])
{
    cursor_picture p;
    p.hot_x = hot_x;
    p.hot_y = hot_y;
    p.rgba.assign(static_cast<size_t>(p.width) * p.height * 4, 0);
    const uint8_t outline[4] = {0, 0, 0, 255};
    // The bounds check makes shape pixels on the picture's border count as edge, so they get the
    // outline too.
    const auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < p.width && y < p.height && inside(x, y); };
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (!in(x, y))
                continue;
            const bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
            const uint8_t* colour = edge ? outline : fill;
            for (int c = 0; c < 4; ++c)
                p.rgba[(static_cast<size_t>(y) * p.width + x) * 4 + c] = colour[c];
        }
    return p;
}

// Even-odd test of the pixel centre against a polygon.
bool in_polygon(const float (*points)[2], int count, float x, float y)
{
    bool in = false;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const float xi = points[i][0], yi = points[i][1], xj = points[j][0], yj = points[j][1];
        // The first test passes only if the edge crosses this row, so yj - yi cannot be zero in
        // the division.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            in = !in;
    }
    return in;
}

} // namespace

std::string cursor_file(const cursor_picture& p)
{
    // Mask rows are padded to four bytes: width 32 gives 4, width 33 gives 8.
    const uint32_t mask_stride = (static_cast<uint32_t>(p.width) + 31) / 32 * 4;
    byte_writer image;
    // The bitmap header states twice the height because colour rows and mask rows share one image.
    image.u32(40).u32(static_cast<uint32_t>(p.width)).u32(static_cast<uint32_t>(2 * p.height));
    image.u16(1).u16(32).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    for (int y = p.height - 1; y >= 0; --y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* t = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            image.u8(t[2]).u8(t[1]).u8(t[0]).u8(t[3]);
        }
    for (int y = p.height - 1; y >= 0; --y) {
        std::string row(mask_stride, '\0');
        // A set bit marks a transparent pixel, leftmost in the high bit: x = 10 sets 0x20 in byte
        // 1.
        for (int x = 0; x < p.width; ++x)
            if (p.rgba[(static_cast<size_t>(y) * p.width + x) * 4 + 3] == 0)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        image.raw(row.data(), row.size());
    }
    byte_writer file;
    file.u16(0).u16(2).u16(1);
    file.u8(static_cast<uint8_t>(p.width)).u8(static_cast<uint8_t>(p.height)).u8(0).u8(0);
    file.u16(static_cast<uint16_t>(p.hot_x)).u16(static_cast<uint16_t>(p.hot_y));
    // The image starts at 22, after the 6-byte file header and one 16-byte directory entry.
    file.u32(static_cast<uint32_t>(image.bytes.size())).u32(22);
    return file.bytes + image.bytes;
}

cursor_picture arrow_cursor()
{
    // The first point lies above the picture so that the slanted edge is at x = 1.5 on the top row
    // and the hot spot pixel, centre (0.5, 0.5), falls inside.
    static const float arrow[][2] = {{0, -1}, {0, 22}, {5.5f, 17}, {9, 25}, {12.5f, 23.5f}, {9, 16}, {16, 15}};
    const uint8_t white[4] = {255, 255, 255, 255};
    return paint(0, 0, [](int x, int y) { return in_polygon(arrow, 7, x + 0.5f, y + 0.5f); }, white);
}

cursor_picture target_cursor()
{
    const uint8_t red[4] = {220, 40, 30, 255};
    return paint(16, 16, [](int x, int y) {
        // The offsets reduce to x - 16 and y - 16, so pixel (16, 16) is the exact centre.
        const float dx = x + 0.5f - 16.5f, dy = y + 0.5f - 16.5f;
        const float r = std::sqrt(dx * dx + dy * dy);
        const bool ring = r >= 8.0f && r <= 11.5f;
        const bool cross = (std::abs(dx) <= 1.0f || std::abs(dy) <= 1.0f) && r <= 15.0f && r >= 3.0f;
        return ring || cross || r <= 1.0f;
    }, red);
}

} // namespace assets
