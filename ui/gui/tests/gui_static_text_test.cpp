// Static texts: the word wrap through the font's advances at widths around a
// word's end, long words, line feeds and multi-byte characters; the height of
// wrapped and unwrapped texts; span colours and the shadow as queued text
// commands; the script members and their errors.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/gui/gui_static_text.h"
#include "ui/gui/tests/gui_control_support.h"

namespace {

using guitest::Message;
using Lines = std::vector<std::pair<int32_t, int32_t>>;

class StaticText : public guitest::ControlScript {
protected:
    void SetUp() override
    {
        ControlScript::SetUp();
        // Height 10: letters advance 5, a blank 3, "é" 7, anything else 3 (the default glyph).
        std::vector<render_test::glyph_spec> glyphs = {{' ', 0, 3, 0}, {0xE9, 1, 5, 1}, {'?', 0, 3, 0}};
        for (uint32_t c = 'a'; c <= 'z'; ++c)
            glyphs.push_back({c, 0, 5, 0});
        work.write("Font/Wrap.dxfont", render_test::font_file(glyphs));
        ASSERT_TRUE(Run("__InterfaceData.wrap = LoadFont('Font/Wrap.dxfont')"));
        BareWindow(10, 20, 5);
    }

    // A static text of window "w" at (5, 6) with the wrap font, kept as __InterfaceData.t.
    GUIStaticText& Make(const std::string& text, int32_t width, const std::string& color = "1, 1, 1, 1")
    {
        return Made<GUIStaticText>("CreateStaticText(5, 6, RelAlign.ToLeft, RelAlign.ToTop, 1, " +
                                       std::to_string(width) + ", " + text + ", " + color + ", __InterfaceData.wrap)",
                                   "t");
    }
};

TEST_F(StaticText, WrapsAtTheLastBlankThatFits)
{
    // "one" and "two" are 15 pixels each, a blank 3: "one two" is 33, "one two three" 61.
    const struct {
        const char* text;
        int32_t width;
        Lines lines;
    } cases[] = {
        {"'one two'", 32, {{0, 3}, {3, 7}}}, // one pixel short of "two"'s end: the blank starts line 2
        {"'one two'", 33, {{0, 7}}},         // exact
        {"'one two'", 34, {{0, 7}}},
        {"'one two three'", 60, {{0, 7}, {7, 13}}},
        {"'one two three'", 61, {{0, 13}}},
        {"'one two three'", 62, {{0, 13}}},
        // Too narrow for two words, wide enough for a blank and a word: one line each.
        {"'one two three'", 28, {{0, 3}, {3, 7}, {7, 13}}},
        // A word wider than the control is not broken: it runs on to the next blank.
        {"'abcdefgh ij'", 10, {{0, 8}, {8, 11}}},
        {"'abcdefgh'", 10, {{0, 8}}},
        // Positions count code points: "é" is two bytes and advances 7.
        {"'\\195\\169\\195\\169 \\195\\169\\195\\169'", 30, {{0, 2}, {2, 5}}},
        {"'\\195\\169\\195\\169 \\195\\169\\195\\169'", 31, {{0, 5}}},
        // A line feed ends a line and is skipped; one at the end leaves a last, empty line.
        {"'ab\\ncd'", 100, {{0, 2}, {3, 5}}},
        {"'ab\\n'", 100, {{0, 2}, {3, 3}}},
        {"'\\n\\n'", 100, {{0, 0}, {1, 1}, {2, 2}}},
    };
    for (const auto& k : cases) {
        GUIStaticText& label = Make(k.text, k.width);
        EXPECT_EQ(label.lines, k.lines) << k.text << " in " << k.width;
        EXPECT_EQ(label.height, static_cast<int32_t>(k.lines.size()) * 11) << k.text << " in " << k.width;
    }
}

TEST_F(StaticText, TheHeightCoversTheLinesWrappedOrNot)
{
    GUIStaticText& label = Make("''", 50);
    EXPECT_TRUE(label.lines.empty());
    EXPECT_EQ(label.height, 11) << "an empty text is one line high";

    // Not wrapped, a text is as high as its lines, so the pointer finds it.
    const struct {
        const char* text;
        int32_t height;
    } cases[] = {{"'one two three'", 11}, {"'ab\\ncd'", 22}, {"'ab\\n'", 22}, {"''", 11}, {"12.5", 11}};
    ASSERT_TRUE(Run("__InterfaceData.t.Wrap = false"));
    for (const auto& k : cases) {
        ASSERT_TRUE(Run(std::string("__InterfaceData.t.Text = ") + k.text));
        EXPECT_EQ(label.height, k.height) << k.text;
        EXPECT_TRUE(label.lines.empty()) << k.text;
    }
    // A script's own height holds until the next write.
    ASSERT_TRUE(Run("__InterfaceData.t.Height = 40"));
    EXPECT_EQ(label.height, 40);

    // Wrap and Width take effect at the next "Text" write.
    ASSERT_TRUE(Run("__InterfaceData.t.Text = 'one two three'; __InterfaceData.t.Wrap = true; "
                    "__InterfaceData.t.Width = 28"));
    EXPECT_TRUE(label.lines.empty());
    ASSERT_EQ(guitest::QueuedOfKind(manager(), "text").size(), 1u) << "still drawn as laid out: one command";
    ASSERT_TRUE(Run("__InterfaceData.t.Text = __InterfaceData.t.Text"));
    EXPECT_EQ(label.lines, (Lines{{0, 3}, {3, 7}, {7, 13}}));
    EXPECT_EQ(label.height, 33);
}

TEST_F(StaticText, LinesQueueBelowEachOtherOverTheirShadows)
{
    // r + g + b / 3 = 0.1 + 0.1 + 0.2 is below 0.5: a white shadow at the text's alpha.
    Make("'one two three'", 28, "0.1, 0.1, 0.6, 0.5");
    ASSERT_TRUE(Run("__InterfaceData.t.ShadowText = true"));
    // Window at (10, 20), DepthPos 5; the label at (5, 6), DepthPos 1: depth 50 + 10 + 1.
    const std::string common = " font=\"Test\" 10 range=";
    const std::string text = " text=\"one two three\" colours=";
    const std::vector<std::string> expected = {
        "text z=0.939 at=16,27" + common + "0+3" + text + "0:1,1,1 alpha=0.5",
        "text z=0.939 at=16,38" + common + "3+4" + text + "0:1,1,1 alpha=0.5",
        "text z=0.939 at=16,49" + common + "7+6" + text + "0:1,1,1 alpha=0.5",
        "text z=0.938 at=15,26" + common + "0+3" + text + "0:0.1,0.1,0.6 alpha=0.5",
        "text z=0.938 at=15,37" + common + "3+4" + text + "0:0.1,0.1,0.6 alpha=0.5",
        "text z=0.938 at=15,48" + common + "7+6" + text + "0:0.1,0.1,0.6 alpha=0.5",
    };
    EXPECT_EQ(guitest::QueuedCommands(manager()), expected);

    // Colour writes reach the shadow and the alpha at once, the text's colours at the next write.
    ASSERT_TRUE(Run("__InterfaceData.t.Color = {0.2, 0.2, 0.9, 1}; __InterfaceData.t.Wrap = false; "
                    "__InterfaceData.t.Text = 'ab'"));
    EXPECT_EQ(guitest::QueuedCommands(manager()),
              (std::vector<std::string>{
                  "text z=0.939 at=16,27" + common + "0+2 text=\"ab\" colours=0:0,0,0 alpha=1",
                  "text z=0.938 at=15,26" + common + "0+2 text=\"ab\" colours=0:0.2,0.2,0.9 alpha=1",
              }))
        << "0.2 + 0.2 + 0.3 is not below 0.5: a black shadow";
    ASSERT_TRUE(Run("__InterfaceData.t.ShadowText = false; __InterfaceData.t.Text = ''"));
    EXPECT_TRUE(guitest::QueuedCommands(manager()).empty()) << "an empty text draws nothing";
}

TEST_F(StaticText, SpanColoursFollowTheirCharactersIntoEachLineAndGoWithTheNextWrite)
{
    GUIStaticText& label = Make("\"one <span color='ff0000'>two</span> three\"", 28, "0, 0, 1, 1");
    EXPECT_EQ(label.text, "one two three");
    EXPECT_EQ(label.lines, (Lines{{0, 3}, {3, 7}, {7, 13}}));
    const std::vector<std::string> queued = guitest::QueuedOfKind(manager(), "text");
    ASSERT_EQ(queued.size(), 3u);
    // Each line keeps the entry in effect at its first character and those inside it.
    EXPECT_NE(queued[0].find("range=0+3 text=\"one two three\" colours=0:0,0,1 alpha"), std::string::npos)
        << queued[0];
    EXPECT_NE(queued[1].find("range=3+4 text=\"one two three\" colours=0:0,0,1;4:1,0,0;7:0,0,1 alpha"),
              std::string::npos)
        << queued[1];
    EXPECT_NE(queued[2].find("range=7+6 text=\"one two three\" colours=7:0,0,1 alpha"), std::string::npos)
        << queued[2];

    // The maps are emptied at every write: no red survives into a plain text.
    ASSERT_TRUE(Run("__InterfaceData.t.Text = 'one two three'"));
    EXPECT_EQ(label.colours, (GUIColorMap{{0, {0, 0, 1}}}));
    for (const std::string& line : guitest::QueuedOfKind(manager(), "text"))
        EXPECT_EQ(line.find("1,0,0"), std::string::npos) << line;
}

TEST_F(StaticText, TextWritesTakeStringsAndNumbersAndMakeUnreadableBytesVisible)
{
    GUIStaticText& label = Make("'x'", 50);
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"'plain'", "plain"},
        {"7", "7"},
        {"0.25", "0.25"},
        {"{}", ""},
        {"true", ""},
        // A leading continuation byte and a sequence cut off by the end become "?" (a stray one
        // after a character belongs to that character, as the font reads it).
        {"'\\128ab'", "?ab"},
        {"'a\\128b'", "a\x80" "b"},
        {"'ab\\195'", "ab?"},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(Run(std::string("__InterfaceData.t.Text = ") + k.value)) << k.value;
        EXPECT_EQ(label.text, k.text) << k.value;
        ASSERT_TRUE(Run("__InterfaceData.read = __InterfaceData.t.Text"));
        const LuaValue read = Data("read");
        ASSERT_TRUE(read.IsString()) << k.value;
        EXPECT_EQ(std::string(read.s->c_str(), read.s->length), k.text) << k.value;
    }
    ASSERT_TRUE(Run("__InterfaceData.read = __InterfaceData.t.Wrap"));
    EXPECT_TRUE(LuaIsTrue(Data("read")));
}

TEST_F(StaticText, ScriptErrorsNameTheStaticText)
{
    Make("'x'", 50);
    EXPECT_EQ(Message(Failure("local c = __InterfaceData.t.Color")), "GUIStaticText member \"Color\" is write only");
    EXPECT_EQ(Message(Failure("local c = __InterfaceData.t.Nothing")),
              "GUIStaticText has no member named \"Nothing\"");
    EXPECT_NE(Failure("__InterfaceData.w:CreateStaticText(1, 2, 0, 0, 1, 50, 'x', 1, 1, 1, 1)"), "")
        << "eleven arguments";
    EXPECT_NE(Message(Failure("__InterfaceData.w:CreateStaticText(1, 2, 0, 0, 1, 50, 'x', 1, 1, 1, 1, {})"))
                  .find("12"),
              std::string::npos)
        << "the font's parameter number";
    ASSERT_TRUE(Run("__InterfaceData.t:Close()"));
    EXPECT_EQ(Message(Failure("__InterfaceData.t.Text = 'y'")), "Attempt to access StaticText that no longer exists");
}

} // namespace
