// Fonts built in memory: loading, the bounds on counts and lengths, and the
// measuring rules, with a glyph "A" of before 1, width 8, after 2 (advance 11).
#include "render/dxfont.h"

#include <gtest/gtest.h>

#include <string>

#include "render/font_manager.h"
#include "render/tests/fake_gpu.h"
#include "render/tests/font_files.h"
#include "testsupport/temp_dir.h"
#include "util/exception.h"
#include "util/file.h"
#include "util/memfile.h"
#include "util/string_utf8.h"

namespace {

using render_test::font_file;
using render_test::glyph_spec;

const std::vector<glyph_spec> standard = {
    {'A', 1, 8, 2}, {'a', 0, 5, 1}, {'b', 0, 5, 1}, {'c', 0, 5, 1}, {'d', 0, 5, 1},
    {' ', 0, 4, 0}, {'?', 0, 3, 0}, {10, 0, 6, 0},  {13, 0, 6, 0},
};

class Font : public ::testing::Test {
protected:
    dxfont load(const std::string& bytes)
    {
        auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return dxfont(*reader);
    }
    fake_gpu gpu;
};

TEST_F(Font, ReadsTheFileAndLooksGlyphsUpWithTheDefault)
{
    const dxfont f = load(font_file(standard));
    EXPECT_EQ(f.name, "Test");
    EXPECT_EQ(f.height, 10u);
    EXPECT_EQ(f.value1, 7u);
    EXPECT_EQ(f.value2, 9u);
    EXPECT_EQ(f.bytes[2], 3);
    EXPECT_EQ(f.sheet_width, 4);
    EXPECT_TRUE(f.texture);
    EXPECT_EQ(f.glyph('A').width, 8);
    EXPECT_EQ(f.glyph(0x416).width, 3); // no glyph: the default "?"

    // A code point listed twice keeps the later record.
    const dxfont twice = load(font_file({{'A', 1, 8, 2}, {'A', 0, 4, 0}, {'?', 0, 3, 0}}));
    EXPECT_EQ(twice.glyph('A').width, 4);
    // Without the default glyph a missing code point is empty.
    const dxfont no_default = load(font_file({{'A', 1, 8, 2}}));
    EXPECT_EQ(no_default.glyph('Z').advance(), 0);
}

TEST_F(Font, BadFilesAreRefused)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* text; // null: the reader runs past the end
    } cases[] = {
        {"identifier", font_file(standard, "dxfonX"), "id!=\"dxfont\""},
        {"version", font_file(standard, "dxfont", 2), "version!=1"},
        {"name longer than the file", font_file(standard, "dxfont", 1, 0x7FFFFFFF), nullptr},
        {"glyph count beyond the file", font_file(standard, "dxfont", 1, 4, 1000000), nullptr},
        {"cut in a glyph", font_file(standard).substr(0, font_file(standard).size() - 3), nullptr},
        {"cut in the sheet", font_file(standard).substr(0, 100), nullptr},
        // Metrics no glyph has would overflow the measuring sums.
        {"width beyond", font_file({{'A', 1, 4097, 2}}), "glyph 65 metric 4097 beyond 4096"},
        {"before far left", font_file({{'?', 0, 3, 0}, {'B', -1000000000, 8, 2}}),
         "glyph 66 metric -1000000000 beyond 4096"},
        {"after beyond", font_file({{'A', 1, 8, 0x7FFFFFFF}}), "glyph 65 metric 2147483647 beyond 4096"},
    };
    for (const auto& c : cases) {
        try {
            load(c.bytes);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const stx::critical_exception& e) {
            if (c.text) {
                EXPECT_EQ(std::string(e.what()), c.text) << c.name;
            }
        } catch (const std::exception&) { // the reader's past-end failure
            EXPECT_EQ(c.text, nullptr) << c.name;
        } catch (...) {
            ADD_FAILURE() << c.name << ": not a std::exception";
        }
    }
}

TEST_F(Font, MeasuresByItsRules)
{
    const dxfont f = load(font_file(standard));
    EXPECT_EQ(f.text_width("AA"), 21); // 8 + 2, then 1 + 8 + 2
    EXPECT_EQ(f.text_width("A\nAA\r"), 21);
    EXPECT_EQ(f.text_height("A\nA\n"), 10 + 2 * 11);
    EXPECT_EQ(f.width_of_prefix("AAA", 2), f.text_width("AA"));
    EXPECT_EQ(f.width_of_prefix("AAA", -1), 0);
    EXPECT_EQ(f.width_of_prefix("A\nA", 3), 21); // a line end does not restart the line

    EXPECT_EQ(f.caret_position("AA\nA", 0, 4), (std::pair<int32_t, int32_t>{10, 11}));
    EXPECT_EQ(f.caret_position("AA", 0, 2), (std::pair<int32_t, int32_t>{21, 0}));
    EXPECT_EQ(f.caret_position("AA", 3, 3), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(f.caret_position("AA", 0, 5), (std::pair<int32_t, int32_t>{0, 0}));

    const struct {
        int32_t x, index;
    } hits[] = {{6, 1}, {5, 0}, {100, 2}, {16, 1}, {17, 2}, {0, 0}};
    for (const auto& h : hits)
        EXPECT_EQ(f.index_at_x("AA", h.x), h.index) << h.x;

    // The band reaches 4 pixels above and below a line of height + 1.
    EXPECT_EQ(f.index_at_point("AA\nA", 0, 2, -4), 0);
    EXPECT_EQ(f.index_at_point("AA\nA", 0, 2, -5), -1);
    EXPECT_EQ(f.index_at_point("AA\nA", 0, 2, 14), 0);
    EXPECT_EQ(f.index_at_point("AA\nA", 0, 2, 16), 3); // the second line's top is 11
    EXPECT_EQ(f.index_at_point("AA\nA", 0, 200, 2), -1);

    EXPECT_EQ(f.fit_count("AAA", 0, 22), 1); // two fit, less the one
    EXPECT_EQ(f.fit_count("AAA", 0, 21), 0); // the "minus 1" on overflow
    EXPECT_EQ(f.fit_count("AAA", 0, 100), 3);
    EXPECT_EQ(f.fit_count("AAA", 3, 100), 0);

    int32_t first = -1, end = -1;
    EXPECT_EQ(f.fit_width("AAA", 1, 22, first, end), 22);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(f.fit_width("AAA", 0, 12, first, end), 11);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(f.fit_width("AAA", 5, 12, first, end), 0);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(end, 3);

    EXPECT_EQ(f.first_visible("AAAA", 3, 22), 2);
    EXPECT_EQ(f.first_visible("AAAA", 3, 100), 0);
}

TEST_F(Font, BreaksLines)
{
    const dxfont f = load(font_file(standard));
    // a b space c d, advance 6 each but the space (4): the fourth overflows 20.
    EXPECT_EQ(f.line_break("ab cd", 20, 0), (std::pair<int32_t, int32_t>{2, 3}));
    EXPECT_EQ(f.line_break("ab\ncd", 100, 0), (std::pair<int32_t, int32_t>{2, 3}));
    EXPECT_EQ(f.line_break("ab cd", 100, 0), (std::pair<int32_t, int32_t>{5, 5}));
    EXPECT_EQ(f.line_break("abcd", 13, 0), (std::pair<int32_t, int32_t>{1, 1})); // forced
    // The forced break always advances, so that wrapping ends.
    EXPECT_EQ(f.line_break("abcd", 3, 0), (std::pair<int32_t, int32_t>{1, 1}));
    EXPECT_EQ(f.line_break("abcd", 3, 2), (std::pair<int32_t, int32_t>{3, 3}));

    EXPECT_EQ(f.line_break_at("ab cd", 20, 0), 2);
    EXPECT_EQ(f.line_break_at("abcd ab", 13, 0), 4); // the long word stays whole
    EXPECT_EQ(f.line_break_at("abcd", 13, 0), 4);
}

TEST_F(Font, MalformedTextRaisesTheDecoderError)
{
    const dxfont f = load(font_file(standard));
    EXPECT_THROW(f.text_width("\x80" "Z"), stx::string_utf8::encoding_error);
    EXPECT_THROW(f.line_break("\xE2\x82", 10, 0), stx::string_utf8::encoding_error);
}

TEST_F(Font, TheManagerLoadsEachExactNameOnce)
{
    testsupport::temp_dir work;
    work.write("a.dxfont", font_file(standard));
    work.write("A.dxfont", font_file(standard));
    FontManager fonts;
    fonts.Initialize(nullptr);
    dxfont& first = fonts.Get(work.file("a.dxfont"));
    work.write("a.dxfont", "gone"); // not read again
    EXPECT_EQ(&fonts.Get(work.file("a.dxfont")), &first);
    EXPECT_NE(&fonts.Get(work.file("A.dxfont")), &first);
    EXPECT_EQ(fonts.fonts.size(), 2u);
    work.write("bad.dxfont", "bad");
    EXPECT_ANY_THROW(fonts.Get(work.file("bad.dxfont")));
    EXPECT_ANY_THROW(fonts.Get(work.file("missing.dxfont")));
    EXPECT_EQ(fonts.fonts.size(), 2u);
    fonts.Clear();
    EXPECT_TRUE(fonts.fonts.empty());
}

} // namespace
