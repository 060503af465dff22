// Bitmap fonts: a ".dxfont" file holds a DDS glyph sheet and the glyph table
// keyed by code point. Texts are UTF-8; positions and counts are in code
// points. Code point 10 ends a line; neither 10 nor 13 moves a measuring pen;
// 32, 9, 11 and 12 are break opportunities.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "util/stream.h"

class dxtexture;
class Raster;

namespace stx::image {
class abstract_image_readable;
}

class dxfont {
public:
    struct glyph_record {
        uint32_t texture_x = 0, texture_y = 0; // top-left of the cell in the sheet
        int32_t before = 0, width = 0, after = 0;
        int32_t advance() const { return before + width + after; }
    };

    // Reads the file; every count and length is bounded by the bytes left.
    explicit dxfont(stx::abstract_reader& reader);

    // The glyph of the code point, else the default code's; a font without
    // the default glyph answers an empty glyph.
    const glyph_record& glyph(uint32_t code_point) const;

    int32_t text_width(const std::string& text) const;
    int32_t text_height(const std::string& text) const;
    int32_t width_of_prefix(const std::string& text, int32_t n) const;
    std::pair<int32_t, int32_t> caret_position(const std::string& text, int32_t from, int32_t to) const;
    int32_t index_at_x(const std::string& line, int32_t x) const;
    int32_t index_at_point(const std::string& text, int32_t from, int32_t x, int32_t y) const;
    int32_t fit_count(const std::string& text, int32_t start, int32_t width) const;
    // The pixels that fit; first and end are code-point positions.
    int32_t fit_width(const std::string& text, int32_t start, int32_t width, int32_t& first,
                      int32_t& end) const;
    int32_t first_visible(const std::string& text, int32_t index, int32_t width) const;
    // (line end, next start).
    std::pair<int32_t, int32_t> line_break(const std::string& text, int32_t width, int32_t start) const;
    int32_t line_break_at(const std::string& text, int32_t width, int32_t start) const;

    // Colours by code-point index: each holds from its index to the next key.
    using colour_runs = std::map<int32_t, std::array<float, 3>>;
    // Draws count code points from first with the left edge at x and the top at
    // y (device coordinates) through the owner's text effect and buffers, at
    // most 512 glyphs per draw call; centred centres each line on x. A range
    // past the end stops at the end.
    void draw(const std::string& text, int32_t first, int32_t count, float depth,
              const colour_runs& colours, bool centred, float x, float y) const;

    Raster* owner = nullptr; // set by the font manager

    std::string name;
    uint32_t height = 0;
    uint32_t value1 = 0, value2 = 0;
    uint8_t bytes[3] = {0, 0, 0};
    std::shared_ptr<dxtexture> texture;
    std::map<uint32_t, glyph_record> glyphs;
    uint32_t default_code = 0;
    int32_t sheet_width = 0, sheet_height = 0;
};
