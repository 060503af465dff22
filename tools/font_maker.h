// Bitmap fonts rendered from a TrueType file with FreeType: the ".dxfont"
// bytes with an 8-bit luminance glyph sheet (coverage in red when read),
// glyphs for ASCII, Latin-1 and Cyrillic U+0400 to U+045F, default code "?".
#pragma once

#include <cstdint>
#include <string>

namespace font_maker {

// Throws std::runtime_error naming what FreeType refused.
std::string make_font(const std::string& ttf_file, uint32_t pixel_height, const std::string& name);

} // namespace font_maker
