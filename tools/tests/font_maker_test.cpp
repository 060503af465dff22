// A font rendered from Debian's DejaVu Sans loads as a bitmap font with the
// promised code points and sensible metrics.
#include "tools/font_maker.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "render/dxfont.h"
#include "render/tests/fake_gpu.h"
#include "util/dds.h"
#include "util/memfile.h"

namespace {

// The font must be installed at this path on the machine that runs the tests, or the first test
// fails.
const char* const sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(FontMaker, RendersTheCodePointsIntoALoadableFont)
{
    // Declared before the font, so it exists while the font loads and is destroyed after it.
    fake_gpu gpu;
    const std::string bytes = font_maker::make_font(sans, 16, "Sans 16");
    auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const dxfont font(*reader);
    EXPECT_EQ(font.name, "Sans 16");
    EXPECT_GE(font.height, 16u);
    EXPECT_EQ(font.default_code, static_cast<uint32_t>('?'));
    // These are Latin, accented Latin and Cyrillic samples. 0x45F is expected and 0x460, the next
    // code point, is not, which pins the end of the range.
    for (uint32_t code : {uint32_t{'A'}, uint32_t{'?'}, uint32_t{0xE9}, uint32_t{0x416}, uint32_t{0x45F}})
        EXPECT_TRUE(font.glyphs.count(code)) << code;
    EXPECT_FALSE(font.glyphs.count(0x460));
    // The advance is the space before, the width and the space after. A blank has nothing to draw
    // but must still move the pen.
    EXPECT_EQ(font.glyph(' ').width + font.glyph(' ').after + font.glyph(' ').before,
              font.glyph(' ').advance());
    EXPECT_GT(font.glyph(' ').advance(), 0);
    EXPECT_GT(font.text_width("AA"), font.text_width("A"));
    EXPECT_GT(font.text_width("W"), font.text_width("i"));

    // Every cell lies inside the sheet, and the "A" cell holds coverage.
    reader->seek_from_start(0);
    const auto sheet = stx::image::read_dds(*reader)->images.front();
    bool covered = false;
    for (const auto& [code, g] : font.glyphs) {
        EXPECT_LE(g.texture_x + static_cast<uint32_t>(g.width), static_cast<uint32_t>(font.sheet_width));
        // All cells share the font's height, while the width is the glyph's own.
        EXPECT_LE(g.texture_y + font.height, static_cast<uint32_t>(font.sheet_height));
    }
    const dxfont::glyph_record& a = font.glyph('A');
    for (int32_t dy = 0; dy < static_cast<int32_t>(font.height); ++dy)
        for (int32_t dx = 0; dx < a.width; ++dx) {
            float v = 0;
            sheet->get_value(stx::math::vector2<int>{static_cast<int>(a.texture_x) + dx,
                                                     static_cast<int>(a.texture_y) + dy},
                             v);
            // One texel above half coverage is enough; an empty sheet or a wrong cell position
            // would leave none.
            covered = covered || v > 0.5f;
        }
    EXPECT_TRUE(covered);
}

TEST(FontMaker, AMissingFontFileIsAnError)
{
    EXPECT_THROW(font_maker::make_font("no such.ttf", 16, "x"), std::runtime_error);
}

} // namespace
