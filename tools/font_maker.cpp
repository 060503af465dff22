/*
 * Turns a TrueType face into one byte string: a DDS luminance sheet, followed by a font record
 * saying where in the sheet a glyph sits and how it is spaced. make_font first renders the glyphs,
 * keeping cells, bitmaps and tops parallel by index. It then places the cells, which settles the
 * sheet's height, and last copies the pixels in and writes the record.
 */
#include "tools/font_maker.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "tools/asset_writer.h"

namespace font_maker {

namespace {

constexpr uint32_t sheet_width = 512;

// Low byte first whatever the host's byte order: 63 becomes 3F 00 00 00. Negative values arrive
// cast to unsigned and keep their two's complement bits, so -1 becomes FF FF FF FF.
void put_u32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i));
}

// before + width + after is the glyph's advance in pixels; before and after may be negative when
// the ink overhangs it.
struct cell {
    uint32_t code, x, y;
    int32_t before, width, after;
};

std::vector<uint32_t> code_points()
{
    std::vector<uint32_t> codes;
    for (uint32_t c = 32; c <= 126; ++c)
        codes.push_back(c);
    for (uint32_t c = 160; c <= 255; ++c)
        codes.push_back(c);
    for (uint32_t c = 0x400; c <= 0x45F; ++c)
        codes.push_back(c);
    return codes;
}

} // namespace

std::string make_font(const std::string& ttf_file, uint32_t pixel_height, const std::string& name)
{
    FT_Library library;
    if (FT_Init_FreeType(&library))
        throw std::runtime_error("FreeType would not start");
    // Shuts FreeType down on every way out, the throws below included.
    struct done {
        FT_Library l;
        ~done() { FT_Done_FreeType(l); }
    } release{library};
    FT_Face face;
    if (FT_New_Face(library, ttf_file.c_str(), 0, &face))
        throw std::runtime_error("cannot read the font " + ttf_file);
    if (FT_Set_Pixel_Sizes(face, 0, pixel_height))
        throw std::runtime_error("the font has no size " + std::to_string(pixel_height));
    // FreeType measures in 1/64 pixel, hence the shifts by 6.
    const int32_t ascender = static_cast<int32_t>(face->size->metrics.ascender >> 6);
    const int32_t height = static_cast<int32_t>(
        (face->size->metrics.ascender - face->size->metrics.descender) >> 6);

    // Render every glyph first, then lay the cells out row by row.
    std::vector<cell> cells;
    std::vector<std::vector<uint8_t>> bitmaps;
    std::vector<int32_t> tops;
    for (uint32_t code : code_points()) {
        // Glyph 0 is the font's "missing" shape, so such codes are left out. "?" is let through
        // because the record names it as the default.
        if (FT_Get_Char_Index(face, code) == 0 && code != '?')
            continue;
        if (FT_Load_Char(face, code, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot g = face->glyph;
        const int32_t width = static_cast<int32_t>(g->bitmap.width);
        const int32_t advance = static_cast<int32_t>(g->advance.x >> 6);
        cells.push_back({code, 0, 0, g->bitmap_left, width, advance - g->bitmap_left - width});
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * g->bitmap.rows);
        // Copied row by row because pitch, the step between rows, can exceed the width.
        for (uint32_t row = 0; row < g->bitmap.rows; ++row)
            std::copy_n(g->bitmap.buffer + static_cast<ptrdiff_t>(row) * g->bitmap.pitch, width,
                        pixels.begin() + static_cast<ptrdiff_t>(row) * width);
        bitmaps.push_back(std::move(pixels));
        tops.push_back(g->bitmap_top);
    }
    uint32_t x = 0, y = 0;
    for (cell& c : cells) {
        // A cell may end exactly at the edge: at x = 500 a width of 12 stays, 13 starts a new row.
        // The spare texel after cells and rows keeps neighbours apart.
        if (x + static_cast<uint32_t>(c.width) > sheet_width) {
            x = 0;
            y += static_cast<uint32_t>(height) + 1;
        }
        c.x = x;
        c.y = y;
        x += static_cast<uint32_t>(c.width) + 1;
    }
    // Rounded up to a power of two: y = 60 with height 20 needs 80 and gets 128.
    uint32_t sheet_height = 1;
    while (sheet_height < y + static_cast<uint32_t>(height))
        sheet_height *= 2;
    std::string sheet(static_cast<size_t>(sheet_width) * sheet_height, '\0');
    for (size_t i = 0; i < cells.size(); ++i) {
        const cell& c = cells[i];
        // Blank glyphs such as the space have width 0, which must not be divided by.
        const int32_t rows = c.width > 0 ? static_cast<int32_t>(bitmaps[i].size()) / c.width : 0;
        for (int32_t row = 0; row < rows; ++row) {
            // Lines glyphs up on one baseline: ascender 15 and top 11 start at row 4. Rows outside
            // the cell are dropped, or they would land in the row of cells above or below.
            const int32_t at = ascender - tops[i] + row; // row within the cell
            if (at < 0 || at >= height)
                continue;
            for (int32_t col = 0; col < c.width; ++col)
                sheet[(c.y + static_cast<uint32_t>(at)) * sheet_width + c.x + static_cast<uint32_t>(col)] =
                    static_cast<char>(bitmaps[i][static_cast<size_t>(row * c.width + col)]);
        }
    }
    FT_Done_Face(face);

    std::string out = assets::dds_luminance(sheet_width, sheet_height, sheet);
    out += "dxfont";
    out += '\1';
    put_u32(out, static_cast<uint32_t>(name.size()));
    out += name;
    put_u32(out, 0);
    put_u32(out, 0);
    out += std::string(3, '\0');
    put_u32(out, static_cast<uint32_t>(height));
    put_u32(out, '?');
    put_u32(out, static_cast<uint32_t>(cells.size()));
    for (const cell& c : cells) {
        put_u32(out, c.code);
        put_u32(out, c.x);
        put_u32(out, c.y);
        put_u32(out, static_cast<uint32_t>(c.before));
        put_u32(out, static_cast<uint32_t>(c.width));
        put_u32(out, static_cast<uint32_t>(c.after));
    }
    return out;
}

} // namespace font_maker
