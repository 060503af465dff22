// The multi-line edit: its rows and height, the wrap, the caret through
// wrapped lines and line feeds, keys and the clipboard with UTF-8, the
// scroll bar's column, named-span clicks, scrolling and the selection's draw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "ui/gui/gui_edit_text.h"
#include "ui/gui/gui_multiline_edit.h"
#include "ui/gui/key_names.h"
#include "ui/gui/tests/gui_control_support.h"

namespace {

using guitest::Message;
using Line = GUIMultilineEdit::Line;

} // namespace

// Declared outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, which searches the namespace of GUIMultilineEdit. Without it a failed line comparison
// would print raw bytes.
void PrintTo(const GUIMultilineEdit::Line& l, std::ostream* out) { *out << "(" << l.start << ", " << l.end << ")"; }

namespace {

// Replaces the clipboard's content with the bytes as given, valid UTF-8 or not. A failed
// ASSERT_TRUE leaves this helper but not the test that called it.
void PutClipboardBytes(const std::string& bytes)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // One byte more than the text, because CF_TEXT data ends at a zero byte. SetClipboardData
    // needs a movable block and takes it over on success, so it is not freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
    std::memcpy(GlobalLock(block), bytes.c_str(), bytes.size() + 1);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

// Turns {start, end} pairs into lines, with the end exclusive and the third member derived as the
// length: {4, 7} becomes {4, 7, 3}.
std::vector<Line> Lines(std::initializer_list<std::pair<int32_t, int32_t>> spans)
{
    std::vector<Line> lines;
    for (auto [s, e] : spans)
        lines.push_back({s, e, e - s});
    return lines;
}

// Gives each test a bare window and a font whose glyphs are all alike, so that positions can be
// worked out by hand: character n of a line starts 4 + 6n pixels from the control's left edge, and
// line n starts 4 + 11n pixels from its top.
class MultilineEdit : public guitest::ControlScript {
protected:
    void WriteStartFiles() override
    {
        // Four bytes for each of the 64 by 64 pixels.
        work.write("Art/Interface/StandardScrollBar.dds", assets::dds_rgba(64, 64, {std::string(64 * 64 * 4, '\x60')}));
    }
    void SetUp() override
    {
        // The base set-up has to come first, since the lines below write files and run script.
        ControlScript::SetUp();
        std::vector<render_test::glyph_spec> glyphs;
        // Lower-case letters, the blank and the question mark, each 6 pixels wide. A test text
        // that depends on widths should keep to these.
        for (int c : std::string("abcdefghijklmnopqrstuvwxyz ?"))
            glyphs.push_back({static_cast<uint32_t>(c), 0, 6, 0});
        work.write("Font/Even.dxfont", render_test::font_file(glyphs));
        ASSERT_TRUE(Run("__InterfaceData.even = LoadFont('Font/Even.dxfont')\n__InterfaceData.asked = ''"));
        BareWindow(0, 0, 1);
    }
    // 60 pixels wide: lines wrap within 36, six characters; rows of 11 pixels.
    GUIMultilineEdit& Make(const std::string& markup, int rows = 3, const char* name = "m")
    {
        // The markup is pasted into a Lua string in double quotes. That is why the tests write a
        // line feed as \\n in C++, which Lua then turns into the real character, and why a double
        // quote in the markup would end the string early. The 25 arguments are the number
        // CreateMultilineEdit insists on.
        return Made<GUIMultilineEdit>("CreateMultilineEdit(10, 20, 0, 0, 1, 60, " + std::to_string(rows) +
                                          ", 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, \"" + markup +
                                          "\", 1, 1, 1, 1, __InterfaceData.even)",
                                      name);
    }
    // Every key must be reported as handled, also one that changes nothing, such as left at the
    // start of the text or typing while the input is locked.
    void Keys(GUIMultilineEdit& m, const std::vector<std::pair<int32_t, bool>>& keys)
    {
        for (auto [code, shift] : keys)
            EXPECT_TRUE(m.Key(ui.get(), code, shift, false));
    }
    // The point is relative to the control, because the tests call Click on it directly and bypass
    // the manager and the window.
    GUIClickEvent ClickAt(int32_t x, int32_t y, int32_t kind = GUIClick_LeftDown)
    {
        GUIClickEvent e;
        e.cursor_x = x;
        e.cursor_y = y;
        e.kind = kind;
        return e;
    }
    GUIWindow& Window() { return *manager().FindWindow(Data("w").u); }
};

TEST_F(MultilineEdit, RowsGiveTheHeightAndHeightGivesRows)
{
    GUIMultilineEdit& m = Make("", 5);
    // Eleven pixels a row and 8 for the upper and lower margins, 63 in all.
    EXPECT_EQ(m.height, 5 * 11 + 8);
    EXPECT_EQ(m.lines, Lines({{0, 0}})) << "an empty text has one empty line";
    struct Case {
        const char* value;
        int32_t rows;
        int32_t height;
    };
    // A height is cut down to whole rows, with one row as the least. 40 leaves 32 for text, which
    // holds 2 rows, so the height becomes 2 * 11 + 8 = 30. 10 leaves 2 and still gives one row of
    // 19. A value that is no number also gives one row, and 63.9 counts as 63.
    const Case cases[] = {{"40", 2, 30}, {"10", 1, 19}, {"'x'", 1, 19}, {"63.9", 5, 63}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(std::string("__InterfaceData.m.Height = ") + c.value));
        EXPECT_EQ(m.rows, c.rows) << c.value;
        EXPECT_EQ(m.height, c.height) << c.value;
        EXPECT_EQ(ChunkResult("m", "r = m.Height"), std::to_string(c.height)) << c.value;
    }
}

TEST_F(MultilineEdit, TheTextWrapsAtBlanksAndLineFeeds)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Line> lines;
    };
    // Ends are exclusive, and a dropped blank or a line feed belongs to no line: in "abc def ghi"
    // the blank at 3 lies between {0, 3} and {4, 7}. A cut word loses nothing, so its second line
    // starts where the first ends. The cut comes after five characters, although six fit when the
    // text ends there.
    const Case cases[] = {
        {"a blank wrap drops the blank", "abc def ghi", Lines({{0, 3}, {4, 7}, {8, 11}})},
        {"a long word is cut inside", "abcdefghij", Lines({{0, 5}, {5, 10}})},
        {"line feeds end lines", "ab\\ncd", Lines({{0, 2}, {3, 5}})},
        {"an empty line between feeds", "ab\\n\\ncd", Lines({{0, 2}, {3, 3}, {4, 6}})},
        {"a closing feed gives the caret its empty line", "ab\\n", Lines({{0, 2}, {3, 3}})},
        {"a fitting text", "abcdef", Lines({{0, 6}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Make(c.text).lines, c.lines) << c.name;
}

TEST_F(MultilineEdit, TheCaretMovesThroughWrappedLines)
{
    const std::pair<int32_t, bool> left{gui_key_left, false}, right{gui_key_right, false};
    const std::pair<int32_t, bool> up{gui_key_up, false}, down{gui_key_down, false};
    struct Case {
        const char* name;
        std::string text;
        int32_t caret;
        std::vector<std::pair<int32_t, bool>> keys;
        int32_t caret_after;
        int32_t line_after;
    };
    const Case cases[] = {
        {"right from a line's end goes one into the next", "abcdefghij", 5, {right}, 6, 1},
        {"the end of a cut line and the next start are one", "abcdefghij", 6, {left}, 5, 0},
        {"right over a wrap blank", "abc def", 3, {right}, 4, 1},
        {"after a line feed the caret starts the next line", "ab\\ncd", 2, {right}, 3, 1},
        {"and left goes back before the feed", "ab\\ncd", 3, {left}, 2, 0},
        {"left at the start stays", "ab", 0, {left}, 0, 0},
        {"right at the end stays", "ab\\ncd", 5, {right}, 5, 1},
        {"up keeps the column", "abcdef\\nabcdef", 10, {up}, 3, 0},
        {"up to a shorter line goes to its end", "ab\\nabcdef", 7, {up}, 2, 0},
        {"down to the line below", "abc\\nabc", 1, {down}, 5, 1},
        {"down on the last line stays", "abc\\nabc", 5, {down}, 5, 1},
        {"up on the first line stays", "abc\\nabc", 1, {up}, 1, 0},
        {"up from column zero lands at the start", "ab\\ncd", 3, {up}, 0, 0},
    };
    for (const Case& c : cases) {
        GUIMultilineEdit& m = Make(c.text);
        m.SetCaret(c.caret);
        // SetCaret leaves the anchor where it was. Without these two lines the key would start
        // from a selection.
        m.anchor = m.caret;
        m.anchor_line = m.caret_line;
        Keys(m, c.keys);
        EXPECT_EQ(m.caret, c.caret_after) << c.name;
        EXPECT_EQ(m.caret_line, c.line_after) << c.name;
        // A move without shift leaves no selection behind.
        EXPECT_EQ(m.anchor, m.caret) << c.name;
    }
}

TEST_F(MultilineEdit, KeysEditAndRewrap)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t caret;
        int32_t anchor;
        std::vector<std::pair<int32_t, bool>> keys;
        std::string after;
        int32_t caret_after;
        std::vector<Line> lines;
    };
    // Indexes count the line feed as one character. Replacing 1 to 9 of "abc\ndef\nghi" with x
    // keeps the a and "hi". Shift-down takes the caret from 1 to 5 and leaves the anchor at 1, so
    // backspace removes "bc", the feed and d. Two backspaces on "abc def" leave five characters,
    // which fit on one line again.
    const Case cases[] = {
        {"enter feeds a line", "abcd", 2, 2, {{gui_key_enter, false}}, "ab\ncd", 3, Lines({{0, 2}, {3, 5}})},
        {"enter at the end", "ab", 2, 2, {{gui_key_enter, false}, {'c', false}}, "ab\nc", 4, Lines({{0, 2}, {3, 4}})},
        {"typing rewraps the line above", "abc def", 7, 7, {{gui_key_back, false}, {gui_key_back, false}},
         "abc d", 5, Lines({{0, 5}})},
        {"backspace joins lines", "ab\\ncd", 3, 3, {{gui_key_back, false}}, "abcd", 2, Lines({{0, 4}})},
        {"delete joins lines", "ab\\ncd", 2, 2, {{gui_key_delete, false}}, "abcd", 2, Lines({{0, 4}})},
        {"a selection over lines goes", "abc\\ndef\\nghi", 1, 9, {{'x', false}}, "axhi", 2, Lines({{0, 4}})},
        {"shift-down selects", "abc\\ndef", 1, 1, {{gui_key_down, true}, {gui_key_back, false}}, "aef", 1,
         Lines({{0, 3}})},
    };
    for (const Case& c : cases) {
        GUIMultilineEdit& m = Make(c.text);
        // The anchor is placed by way of the caret so that its line can be copied from caret_line.
        // The second SetCaret then opens the selection.
        m.SetCaret(c.anchor);
        m.anchor = m.caret;
        m.anchor_line = m.caret_line;
        m.SetCaret(c.caret);
        Keys(m, c.keys);
        EXPECT_EQ(m.text, c.after) << c.name;
        EXPECT_EQ(m.caret, c.caret_after) << c.name;
        EXPECT_EQ(m.anchor, m.caret) << c.name;
        EXPECT_EQ(m.lines, c.lines) << c.name;
    }
}

TEST_F(MultilineEdit, PastesUTF8AsCharactersAndAsksTheGate)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        int32_t caret;
        std::string asked;
    };
    // The caret counts characters, not bytes: two pasted characters of 2 and 3 bytes move it from
    // 1 to 3. Each invalid byte is replaced on its own. Some literals are split before the b
    // because a hex escape would otherwise take it as another digit.
    const Case cases[] = {
        {"ASCII", "xy", "axyb", 3, "X Y "},
        {"UTF-8 is one character each", "\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC" "b", 3, ""},
        {"invalid bytes become U+FFFD", "\xFF\xC3", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b", 3, ""},
        {"a carriage return asks as ENTER", "\r", "a\rb", 2, "ENTER "},
    };
    for (const Case& c : cases) {
        PutClipboardBytes(c.bytes);
        GUIMultilineEdit& m = Make("ab");
        // The paste key is itself reported to the handler, so PASTE is left out of the log and the
        // pasted characters remain. Returning nothing lets a key through.
        ASSERT_TRUE(Run("__InterfaceData.asked = '' __InterfaceData.m.OnKeyPressed = function(e, k) "
                        "if k ~= 'PASTE' then __InterfaceData.asked = __InterfaceData.asked .. k .. ' ' end end"));
        m.SetCaret(1);
        m.anchor = 1;
        Keys(m, {{key_paste, false}});
        EXPECT_EQ(m.text, c.text) << c.name;
        EXPECT_EQ(m.caret, c.caret) << c.name;
        EXPECT_EQ(std::string(Data("asked").s->bytes), c.asked) << c.name;
    }
    GUIMultilineEdit& m = Make("abc");
    m.SetCaret(3);
    // Cuts from 1 to 3, which leaves "a" in the text and "bc" on the clipboard for the last paste.
    m.anchor = 1;
    Keys(m, {{key_cut, false}});
    EXPECT_EQ(m.text, "a");
    m.InputLocked = true;
    // Locked input swallows the keys without changing the text.
    Keys(m, {{key_paste, false}, {'z', false}, {gui_key_enter, false}});
    EXPECT_EQ(m.text, "a");
    m.InputLocked = false;
    Keys(m, {{key_paste, false}});
    EXPECT_EQ(m.text, "abc") << "cut copied";
}

TEST_F(MultilineEdit, ClicksPlaceTheCaretAndReportNamedSpans)
{
    GUIMultilineEdit& m = Make("ab");
    // AppendText reads markup, so the tags vanish from the text and the name is kept for the
    // characters from 3 to 5. spans is keyed by the start and holds the end and the name.
    ASSERT_TRUE(Run("__InterfaceData.m:AppendText(\" <span name='link'>cd</span>\")\n"
                    "__InterfaceData.clicks = ''\n"
                    "__InterfaceData.m.OnSpanClick = function(e, t, name) __InterfaceData.clicks = "
                    "__InterfaceData.clicks .. name .. t.Type .. ' ' end"));
    EXPECT_EQ(m.text, "ab cd");
    EXPECT_EQ(m.spans.at(3), (GUINamedSpan{5, "link"}));
    // 19 pixels into the text is 3 whole characters and a bit, the c. Both press and release
    // report the span, with Type 0 for the press and 3 for the release.
    m.Click(ui.get(), ClickAt(4 + 19, 6));
    m.Click(ui.get(), ClickAt(4 + 19, 6, GUIClick_LeftUp));
    EXPECT_EQ(std::string(Data("clicks").s->bytes), "link0 link3 ");
    EXPECT_EQ(m.caret, 3);
    // The text ends at 30 pixels, so this point is past it and the caret goes to 5, which is also
    // the exclusive end of the span.
    m.Click(ui.get(), ClickAt(4 + 31, 6));
    EXPECT_EQ(m.caret, 5);
    EXPECT_EQ(std::string(Data("clicks").s->bytes), "link0 link3 link0 ") << "just after the word still hits";
    m.Click(ui.get(), ClickAt(4 + 2, 6));
    EXPECT_EQ(m.caret, 0);
    m.Click(ui.get(), ClickAt(50, 6));
    m.Click(ui.get(), ClickAt(50, 6, GUIClick_LeftUp));
    EXPECT_EQ(m.caret, 0) << "the scroll bar's column answers even while no bar is drawn";
    EXPECT_EQ(std::string(Data("clicks").s->bytes), "link0 link3 link0 ");
    // The press at 8 pixels puts caret and anchor at 1. The drag to 26 pixels moves the caret
    // alone to 4.
    m.Click(ui.get(), ClickAt(4 + 8, 6));
    GUIMoveEvent drag;
    drag.cursor_x = 4 + 26;
    drag.cursor_y = 6;
    // Checked first so that the drag is known to select text and not to move the bar's thumb.
    EXPECT_FALSE(m.scroll_bar.thumb_dragged);
    m.Drag(ui.get(), drag);
    EXPECT_EQ(m.caret, 4) << m.IndexAtPoint(drag.cursor_x, drag.cursor_y);
    EXPECT_EQ(m.anchor, 1) << "dragging selects";
}

TEST_F(MultilineEdit, ScrollViewAndTheScrollBar)
{
    GUIMultilineEdit& m = Make("a\\nb\\nc\\nd\\ne\\nf", 2); // six lines, two rows
    // With six lines and two rows first_line runs from 0 to 4.
    ASSERT_TRUE(Run("__InterfaceData.m:ScrollView(1)"));
    EXPECT_EQ(m.first_line, 4) << "the last line in the bottom row";
    ASSERT_TRUE(Run("__InterfaceData.m:ScrollView(-1)"));
    EXPECT_EQ(m.first_line, 0);
    ASSERT_TRUE(Run("__InterfaceData.m:ScrollView(0.5)"));
    EXPECT_EQ(m.first_line, 3);
    m.SetCaret(0);
    EXPECT_EQ(m.first_line, 0) << "the caret stays in view";
    m.SetCaret(11);
    EXPECT_EQ(m.first_line, 4);
    // The down arrow: the bar's last 17 rows of the 30-pixel control.
    m.SetCaret(0);
    m.Click(ui.get(), ClickAt(50, 25));
    m.Click(ui.get(), ClickAt(50, 25, GUIClick_LeftUp));
    // The bar scrolls without moving the caret, which may then be out of view. SetCaret is what
    // brings it back.
    EXPECT_EQ(m.first_line, 1);
    EXPECT_EQ(m.caret, 0);
    const size_t with_bar = guitest::QueuedCommands(manager()).size();
    ASSERT_TRUE(Run("__InterfaceData.m.Text = 'a'"));
    // The shorter text also draws fewer letters, so the check asks for a drop of more than two
    // commands.
    EXPECT_GT(with_bar, guitest::QueuedCommands(manager()).size() + 2) << "the bar is drawn while lines do not fit";
    EXPECT_EQ(Message(Failure("__InterfaceData.m:ScrollView('x')")).empty(), false);
}

TEST_F(MultilineEdit, ASelectionOverThreeLinesDrawsThreeBands)
{
    GUIMultilineEdit& m = Make("abc\\ndef\\nghi");
    m.SetCaret(1);
    m.anchor = 1;
    m.anchor_line = 0;
    m.SetCaret(9);
    std::vector<std::string> bands;
    // Other coloured quads may be queued as well, so the bands are picked out by their colour.
    for (const std::string& q : guitest::QueuedOfKind(manager(), "colored_quad"))
        if (q.find("colour=0,0,0.25,1") != std::string::npos)
            bands.push_back(q);
    ASSERT_EQ(bands.size(), 3u);
    // The control is at 10, 20 and 60 wide, so its text starts at 14, 24 and the bands end at 10 +
    // 60 - 4 = 66. b is one character in, at 20. Each further line lies 11 pixels lower, and a
    // band is 10 high.
    EXPECT_NE(bands[0].find("rect=20,24,66,34") , std::string::npos) << bands[0]; // from b to the right edge
    EXPECT_NE(bands[1].find("rect=14,35,66,45"), std::string::npos) << bands[1]; // the whole middle line
    EXPECT_NE(bands[2].find("rect=14,46,20,56"), std::string::npos) << bands[2]; // from g to h
}

TEST_F(MultilineEdit, ScriptMembers)
{
    GUIMultilineEdit& m = Make("ab");
    struct Case {
        const char* chunk;
        const char* result;
    };
    // Lua counts 0 as true, so InputLocked = 0 locks. The last case reads members this control
    // does not have, which must raise an error and not give nil.
    const Case cases[] = {
        {"m.Text = 'x y' r = m.Text", "x y"},
        {"m.Text = 7 r = m.Text", "7"},
        {"m.InputLocked = 0 r = tostring(m.InputLocked)", "true"},
        {"m.OnSpanClick = 'f' r = m.OnSpanClick", "f"},
        {"r = tostring(m.Masked == nil and m.Carrot == nil)", "error: "},
    };
    for (const Case& c : cases) {
        const std::string got = ChunkResult("m", c.chunk);
        // The 7 is the length of "error: ", whose case compares just the beginning because the
        // message after it varies. A new case with a result of seven characters would be compared
        // by its beginning too.
        EXPECT_EQ(got.substr(0, std::strlen(c.result) == 7 ? 7 : std::string::npos), c.result) << c.chunk;
    }
    // The caret is moved off 0 first, or the reset caused by setting Text would not show.
    m.SetCaret(2);
    ASSERT_TRUE(Run("__InterfaceData.m.Text = 'abcd'"));
    EXPECT_EQ(m.caret, 0);
    EXPECT_EQ(m.anchor, 0);
    // The comparison is exact, so the message's spelling is part of what is tested.
    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreateMultilineEdit(1)")),
              "Incorrect number of paramters wanted 25 got 1");
    ASSERT_TRUE(Run("__InterfaceData.m:Close()"));
    // Method calls and member reads on a closed edit report different messages, so both ways are
    // tried. m dangles from here on.
    for (const char* call : {"ScrollView(1)", "AppendText('x')"})
        EXPECT_EQ(Message(Failure(std::string("__InterfaceData.m:") + call)),
                  "Attempt to access already destroyed GUIMultilineEdit")
            << call;
    EXPECT_EQ(Message(Failure("local t = __InterfaceData.m.Text")), "Attempt to access MultilineEdit that no longer exists");
}

} // namespace
