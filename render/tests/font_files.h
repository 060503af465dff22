// Font files made in memory: height 10, default code "?", a 4 x 4 white
// sheet whose glyphs all sit at (0, 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/asset_writer.h"

namespace render_test {

inline std::string u32(uint32_t v)
{
    // Starts as four zero bytes and is sized up front, so a value with zero bytes keeps its full
    // length.
    std::string s(4, '\0');
    // The lowest byte goes first whatever the host's order: 10 becomes 0A 00 00 00.
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

struct glyph_spec {
    uint32_t code;
    int32_t before, width, after;
};

// The default count means glyphs.size(). Another count or name_length is written as given, while
// the name stays four bytes, so a caller can make a header that disagrees with its data.
inline std::string font_file(const std::vector<glyph_spec>& glyphs, const std::string& id = "dxfont",
                      char version = 1, uint32_t name_length = 4, uint32_t count = 0xFFFFFFFF)
{
    std::string f = assets::dds_rgba(4, 4, {std::string(64, '\xFF')});
    f += id;
    f += version;
    f += u32(name_length) + "Test";
    f += u32(7) + u32(9) + std::string("\1\2\3", 3);
    f += u32(10) + u32('?');
    f += u32(count == 0xFFFFFFFF ? static_cast<uint32_t>(glyphs.size()) : count);
    for (const glyph_spec& g : glyphs)
        f += u32(g.code) + u32(0) + u32(0) + u32(static_cast<uint32_t>(g.before)) +
             u32(static_cast<uint32_t>(g.width)) + u32(static_cast<uint32_t>(g.after));
    return f;
}

} // namespace render_test
