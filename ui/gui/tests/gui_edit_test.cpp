// The single-line edit: keys and their gate, the selection, the clipboard
// with masked edits and UTF-8, scrolling and clicks, its draw and its script
// members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "ui/gui/gui_edit.h"
#include "ui/gui/gui_edit_text.h"
#include "ui/gui/key_names.h"
#include "ui/gui/tests/gui_control_support.h"

namespace {

using guitest::Message;

// One key press for GUIEdit::Key. Shift defaults to false, so a braced code alone is a plain key
// and {code, true} a shifted one.
struct Press {
    int32_t code;
    bool shift = false;
};

// Turns each byte into one unshifted key. The cast through unsigned char keeps bytes above 127
// positive; a signed char would turn them into negative codes.
std::vector<Press> Typed(const std::string& s)
{
    std::vector<Press> keys;
    for (char c : s)
        keys.push_back({static_cast<unsigned char>(c)});
    return keys;
}

// Stores the bytes with their closing zero, because CF_TEXT is read as a zero-terminated string.
// It returns void so that ASSERT_TRUE may be used in it; a failed assertion leaves this helper,
// not the calling test.
void PutClipboardBytes(const std::string& bytes)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
    std::memcpy(GlobalLock(block), bytes.c_str(), bytes.size() + 1);
    // Once this call succeeds the block belongs to the clipboard, so it is not freed here.
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

// The markers "(busy)" and "(empty)" differ from an empty string that was really stored, so a
// failed comparison shows which of the three happened.
std::string ClipboardBytes()
{
    std::string out;
    if (!OpenClipboard(nullptr))
        return "(busy)";
    // The text is copied into out before the clipboard is closed, because the block belongs to the
    // clipboard.
    if (HANDLE data = GetClipboardData(CF_TEXT))
        out = static_cast<const char*>(GlobalLock(data));
    else
        out = "(empty)";
    CloseClipboard();
    return out;
}

class Edit : public guitest::ControlScript {
protected:
    void SetUp() override
    {
        ControlScript::SetUp();
        // Every glyph advances 6; height 10.
        std::vector<render_test::glyph_spec> glyphs;
        // With one advance for all glyphs, pixel positions follow from character counts: character
        // n starts 6 * n pixels into the text.
        for (int c : std::string("abcdefghijklmnopqrstuvwxyz*?<>=' "))
            glyphs.push_back({static_cast<uint32_t>(c), 0, 6, 0});
        // Added by code point, since the loop above goes byte by byte and would split this
        // character into its two UTF-8 bytes.
        glyphs.push_back({0xE9, 0, 6, 0});
        work.write("Font/Even.dxfont", render_test::font_file(glyphs));
        // The font file has to be written before this script loads it, and the edits refer to it
        // as __InterfaceData.even.
        ASSERT_TRUE(Run("__InterfaceData.even = LoadFont('Font/Even.dxfont')\n"
                        "__InterfaceData.asked = ''"));
        BareWindow(0, 0, 1);
        // The clipboard is not part of the fixture, so each test starts by replacing whatever was
        // left on it.
        PutClipboardBytes("");
    }
    // An edit 68 pixels wide (ten characters fit) at (10, 20) holding markup.
    GUIEdit& Make(const std::string& markup = "", const char* name = "e")
    {
        // The markup lands inside a double-quoted script string, so attributes in it need single
        // quotes. The width of 68 less 4 pixels on each side leaves 60, ten glyphs of 6.
        return Made<GUIEdit>("CreateEdit(10, 20, 0, 0, 1, 68, 0.1, 0.1, 0.1, 1, 1, 1, 1, 1, \"" + markup +
                                 "\", 1, 0.5, 0, 1, __InterfaceData.even)",
                             name);
    }
    // Also expects each key to be reported as handled, even one that changes nothing, such as
    // backspace at the start. A test whose handler closes the edit calls Key itself instead.
    void Keys(GUIEdit& e, const std::vector<Press>& keys)
    {
        for (const Press& k : keys)
            EXPECT_TRUE(e.Key(ui.get(), k.code, k.shift, false));
    }
    // Installs a handler on whatever __InterfaceData.e names now, so it has to follow Make. The
    // handler first logs the key's name and a space, then runs body, whose return value is the
    // gate's answer. The log grows across calls until a test empties it.
    void Gate(const char* body)
    {
        ASSERT_TRUE(Run(std::string("__InterfaceData.e.OnKeyPressed = function(e, k) "
                                    "__InterfaceData.asked = __InterfaceData.asked .. k .. ' ' ") +
                        body + " end"));
    }
    std::string Asked() { return Data("asked").s->bytes; }
    GUIWindow& Window() { return *manager().FindWindow(Data("w").u); }
};

TEST_F(Edit, KeysEditTheTextAndShiftArrowsSelect)
{
    const Press back{gui_key_back}, del{gui_key_delete}, left{gui_key_left}, right{gui_key_right};
    const Press shift_left{gui_key_left, true}, shift_right{gui_key_right, true};
    // The selection is the text between anchor and caret, whichever comes first, and is empty when
    // they are equal.
    struct Case {
        const char* name;
        int32_t caret;
        int32_t anchor;
        std::vector<Press> keys;
        std::string text;
        int32_t caret_after;
        int32_t anchor_after;
    };
    // Two cases are worth tracing. Shift-left from 4 gives caret 3 and anchor 4, and the plain
    // left then goes on to 2 instead of stopping at an edge of the selection. Two shift-lefts
    // select "cd", which x replaces: "abx" with both at 3.
    const Case cases[] = {
        {"typing at the end", 4, 4, Typed("xy"), "abcdxy", 6, 6},
        {"typing in the middle", 1, 1, Typed("x"), "axbcd", 2, 2},
        {"enter and tab are typed", 0, 0, Typed("\r\t"), "\r\tabcd", 2, 2},
        {"127 and up are never typed", 0, 0, {{127}, {200}, {1}}, "abcd", 0, 0},
        {"backspace", 4, 4, {back, back}, "ab", 2, 2},
        {"backspace at the start", 0, 0, {back}, "abcd", 0, 0},
        {"backspace deletes the selection", 1, 3, {back}, "ad", 1, 1},
        {"delete", 1, 1, {del}, "acd", 1, 1},
        {"delete at the end", 4, 4, {del}, "abcd", 4, 4},
        {"delete deletes the selection", 3, 1, {del}, "ad", 1, 1},
        {"shift-left selects", 4, 4, {shift_left, shift_left}, "abcd", 2, 4},
        {"shift-right selects", 0, 0, {shift_right}, "abcd", 1, 0},
        {"a plain arrow drops the selection", 4, 4, {shift_left, left}, "abcd", 2, 2},
        {"arrows stop at the ends", 0, 0, {left, right, right, right, right, right}, "abcd", 4, 4},
        {"typing replaces the selection", 4, 4, {shift_left, shift_left, {'x'}}, "abx", 3, 3},
    };
    for (const Case& c : cases) {
        GUIEdit& e = Make("abcd");
        e.caret = c.caret;
        e.anchor = c.anchor;
        Keys(e, c.keys);
        EXPECT_EQ(e.text, c.text) << c.name;
        EXPECT_EQ(e.caret, c.caret_after) << c.name;
        EXPECT_EQ(e.anchor, c.anchor_after) << c.name;
    }
}

TEST_F(Edit, TheGateDecidesAndInputLockedStopsChangesWithoutAsking)
{
    struct Case {
        const char* body;
        std::string text;
    };
    // A true value, 1 included, holds the key back. False, no result and a handler that fails let
    // it through, so a broken script does not block typing.
    const Case cases[] = {
        {"return true", "ab"}, {"return 1", "ab"}, {"return false", "abx"}, {"", "abx"}, {"error('no')", "abx"},
    };
    for (const Case& c : cases) {
        GUIEdit& e = Make("ab");
        e.caret = e.anchor = 2;
        Gate(c.body);
        Keys(e, Typed("x"));
        EXPECT_EQ(e.text, c.text) << c.body;
    }
    // The cases above have logged their keys, and the next check needs an empty log.
    ASSERT_TRUE(Run("__InterfaceData.asked = ''"));
    GUIEdit& e = Make("abcd");
    Gate("");
    e.InputLocked = true;
    // Locked keys still count as handled, which Keys checks, although the text stays as it was.
    Keys(e, {{'x'}, {gui_key_back}, {gui_key_delete}, {key_cut}, {key_paste}});
    EXPECT_EQ(Asked(), "") << "locked keys call no handler";
    EXPECT_EQ(e.text, "abcd");
    // The caret starts at 0, so shift-right selects "a" for the copy. Moving and selecting remain
    // possible under the lock, and these keys do ask the gate.
    Keys(e, {{gui_key_right, true}, {key_copy}, {gui_key_left}});
    EXPECT_EQ(Asked(), "RIGHT COPY LEFT ");
    EXPECT_EQ(ClipboardBytes(), "a") << "copy works while locked";
    EXPECT_EQ(e.caret, 0);
}

TEST_F(Edit, TheGateThatClosesTheEditEndsTheKey)
{
    GUIEdit& e = Make("ab");
    ASSERT_TRUE(Run("__InterfaceData.e.OnKeyPressed = function(e, k) e:Close() end"));
    // The count is taken before the key, because e may be gone afterwards; from then on the window
    // is asked, not the edit.
    const size_t before = Window().ControlCount();
    e.Key(ui.get(), 'x', false, false);
    EXPECT_EQ(Window().ControlCount(), before - 1);
    PutClipboardBytes("xyz");
    GUIEdit& f = Make("ab", "e");
    // The gate sees typed letters in upper case, so y arrives as 'Y'. The edit closes in the
    // middle of the paste, and the remaining z must not touch it.
    ASSERT_TRUE(Run("__InterfaceData.e.OnKeyPressed = function(e, k) if k == 'Y' then e:Close() end end"));
    f.Key(ui.get(), key_paste, false, false); // the gate of the paste, then of each character
    EXPECT_EQ(Window().ControlCount(), before - 1);
}

TEST_F(Edit, TheClipboardCopiesCutsAndPastes)
{
    struct Case {
        const char* name;
        bool masked;
        std::string clipboard;
        std::vector<Press> keys;
        std::string text;
        std::string clipboard_after;
        int32_t caret_after;
        int32_t anchor_after;
    };
    const Press copy{key_copy}, cut{key_cut}, paste{key_paste};
    // Anchor 1 and caret 3 select "bc". Positions count characters, not bytes: the five pasted
    // UTF-8 bytes are two characters, so the caret goes from 1 to 3. Some literals are split
    // because a following b or d would be read as part of the hex escape.
    const Case cases[] = {
        {"copy", false, "", {copy}, "abcd", "bc", 3, 1},
        {"cut", false, "", {cut}, "ad", "bc", 1, 1},
        {"masked copy copies nothing", true, "old", {copy}, "abcd", "old", 3, 1},
        {"masked cut deletes without copying", true, "old", {cut}, "ad", "old", 1, 1},
        {"paste over the selection", false, "xyz", {paste}, "axyzd", "xyz", 4, 4},
        {"paste of UTF-8", false, "\xC3\xA9\xE2\x82\xAC", {paste}, "a\xC3\xA9\xE2\x82\xAC" "d", "", 3, 3},
        {"invalid bytes become U+FFFD", false, "\xFF" "b", {paste}, "a\xEF\xBF\xBD" "bd", "", 3, 3},
        {"paste of nothing", false, "", {paste}, "ad", "", 1, 1},
    };
    for (const Case& c : cases) {
        PutClipboardBytes(c.clipboard);
        GUIEdit& e = Make("abcd");
        e.Masked = c.masked;
        e.anchor = 1;
        e.caret = 3;
        Keys(e, c.keys);
        EXPECT_EQ(e.text, c.text) << c.name;
        EXPECT_EQ(e.caret, c.caret_after) << c.name;
        EXPECT_EQ(e.anchor, c.anchor_after) << c.name;
        // An empty expectation means that the clipboard is not compared in that case.
        if (!c.clipboard_after.empty())
            EXPECT_EQ(ClipboardBytes(), c.clipboard_after) << c.name;
    }
}

TEST_F(Edit, AGateKeepsTheLengthWithinALimit)
{
    GUIEdit& e = Make("ab");
    e.caret = e.anchor = 2;
    // The gate is asked before the character goes in, so a length of 4 already refuses. The paste
    // itself asks at length 2, x at 2, y at 3 and z at 4, where it is held back. BACK is exempt,
    // or a full edit could not be shortened.
    Gate("return string.length(e.Text) >= 4 and k ~= 'BACK' and k ~= 'LEFT'");
    PutClipboardBytes("xyz");
    Keys(e, {{key_paste}});
    EXPECT_EQ(e.text, "abxy") << "each pasted character asks";
    Keys(e, Typed("q"));
    EXPECT_EQ(e.text, "abxy");
    Keys(e, {{gui_key_back}, {'q'}});
    EXPECT_EQ(e.text, "abxq");
}

TEST_F(Edit, TheViewFollowsTheCaretAndClicksPlaceIt)
{
    GUIEdit& e = Make("abcdefghijklmnop"); // 16 characters, 10 fit
    // The caret after character 16 needs the ten characters before it in view, so the first is 16
    // - 10 = 6. Going back to 3, left of the view, makes 3 the first.
    e.SetCaret(16);
    EXPECT_EQ(e.first_visible, 6) << "the caret at the right edge";
    e.SetCaret(3);
    EXPECT_EQ(e.first_visible, 3);
    struct Case {
        const char* name;
        int32_t first;
        int32_t x;
        int32_t caret;
    };
    // The text starts at x 4, and a click goes to the nearer edge of the glyph under it. 13 pixels
    // in is the left half of character 2 (12 to 17), giving 2; 16 is its right half, giving 3. At
    // x 66 the offset is 62, the left half of character 10.
    const Case clicks[] = {
        {"on a character's left half", 0, 4 + 13, 2},
        {"on its right half", 0, 4 + 16, 3},
        {"left of the text", 2, 2, 2},
        {"right of the cut: the hidden character under it", 0, 66, 10},
    };
    for (const Case& c : clicks) {
        e.first_visible = c.first;
        GUIClickEvent click;
        click.cursor_x = c.x;
        click.cursor_y = 6;
        click.kind = GUIClick_LeftDown;
        e.Click(ui.get(), click);
        EXPECT_EQ(e.caret, c.caret) << c.name;
        EXPECT_EQ(e.anchor, c.caret) << c.name;
    }
    GUIEdit& f = Make("abc", "f");
    GUIClickEvent click;
    click.cursor_x = 60;
    click.cursor_y = 6;
    click.kind = GUIClick_LeftDown;
    f.Click(ui.get(), click);
    EXPECT_EQ(f.caret, 3) << "right of a text that fits: its end";
    GUIMoveEvent drag;
    // Seven pixels into the text is the left half of character 1, so the caret goes to 1 while the
    // anchor stays where the click put it.
    drag.cursor_x = 4 + 7;
    drag.cursor_y = 6;
    f.Drag(ui.get(), drag);
    EXPECT_EQ(f.caret, 1);
    EXPECT_EQ(f.anchor, 3) << "dragging selects";
}

TEST_F(Edit, ItDrawsStarsWhenMaskedAndItsCaretOnlyWhenFocused)
{
    GUIEdit& e = Make("abcd");
    e.Masked = true;
    e.caret = 3;
    e.anchor = 1;
    // The whole text is queued first and the selected part after it, so the order of the two
    // entries matters here.
    const std::vector<std::string> texts = guitest::QueuedOfKind(manager(), "text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("\"****\""), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("\"**\""), std::string::npos) << "the selection: " << texts[1];
    EXPECT_EQ(e.text, "abcd") << "masking changes the look only";
    // Counting without focus first gives a baseline, so the later checks do not depend on how many
    // other quads the window and the edit draw.
    const size_t unfocused = guitest::QueuedOfKind(manager(), "colored_quad").size();
    ASSERT_TRUE(Run("__InterfaceData.e:Focus()"));
    Window().has_focus = true;
    EXPECT_EQ(guitest::QueuedOfKind(manager(), "colored_quad").size(), unfocused + 1) << "the caret";
    // The two ticks add up: the caret is hidden at 1.5 and shown again at 2.25.
    e.Tick(1.5f);
    EXPECT_EQ(guitest::QueuedOfKind(manager(), "colored_quad").size(), unfocused) << "blinked off";
    e.Tick(0.75f);
    EXPECT_EQ(guitest::QueuedOfKind(manager(), "colored_quad").size(), unfocused + 1) << "on again";
}

TEST_F(Edit, ScriptMembers)
{
    GUIEdit& e = Make("a<span color='ff0000'>b</span>c");
    EXPECT_EQ(e.text, "abc");
    EXPECT_EQ(e.height, 18);
    // Colours are keyed by character position in the text without its markup: the edit's own
    // colour from 0, red from 1 and the own colour again from 2.
    EXPECT_EQ(e.colours, (GUIColorMap{{0, {1, 0.5f, 0}}, {1, {1, 0, 0}}, {2, {1, 0.5f, 0}}}));
    struct Case {
        const char* chunk;
        const char* result;
    };
    // The cases share one edit and run in order. Carrot is the caret's script name: fractions are
    // cut off, a number below 0 or past the end gives the end, and a value that is no number gives
    // 0.
    const Case cases[] = {
        {"e:AppendText(\"<b>\") r = e.Text", "abc<b>"},
        {"e.Text = \"<span color='00ff00'>x</span>y\" r = e.Text", "xy"},
        {"e.Text = 12 r = e.Text", "12"},
        {"e.Text = {} r = e.Text", ""},
        {"e.Text = 'abcd' e.Carrot = -1 r = e.Carrot", "4"},
        {"e.Text = 'abcd' e.Carrot = 2.7 r = e.Carrot", "2"},
        {"e.Text = 'abcd' e.Carrot = 9 r = e.Carrot", "4"},
        {"e.Text = 'abcd' e.Carrot = 'x' r = e.Carrot", "0"},
        {"e.Masked = 1 r = tostring(e.Masked)", "true"},
        {"e.InputLocked = nil r = tostring(e.InputLocked)", "false"},
        {"e.OnGotFocus = 5 r = e.OnGotFocus", "5"},
        {"r = e.x .. ',' .. e.Width", "10,68"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChunkResult("e", c.chunk), c.result) << c.chunk;
    // Set apart from the coming caret position, so that the check can tell a moved anchor from an
    // untouched one.
    e.anchor = 1;
    ASSERT_TRUE(Run("__InterfaceData.e.Carrot = 3"));
    EXPECT_EQ(e.anchor, 3) << "the anchor follows";

    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreateEdit(1, 2)")), "Incorrect number of paramters wanted 20 got 2");
    // Called with a dot, the function takes 'x' as its receiver. rfind with position 0 compares
    // the beginning of the message only.
    EXPECT_EQ(Message(Failure("__InterfaceData.e.AppendText('x')")).rfind("Self Parameter incorrect type wanted GUIEdit", 0), 0u);
    EXPECT_EQ(Message(Failure("__InterfaceData.e:AppendText(1)")).empty(), false);
    ASSERT_TRUE(Run("__InterfaceData.e:Close()"));
    // After closing, a method call and a member read fail with different messages, the first
    // naming GUIEdit and the second Edit.
    EXPECT_EQ(Message(Failure("__InterfaceData.e:AppendText('x')")), "Attempt to access already destroyed GUIEdit");
    EXPECT_EQ(Message(Failure("local t = __InterfaceData.e.Text")), "Attempt to access Edit that no longer exists");
}

TEST_F(Edit, FocusCallsItsHandlers)
{
    Make("a");
    Make("b", "g");
    // Each edit's text serves as its name in the log. Moving the focus from e to g must tell the
    // old edit of its loss before the new one of its gain.
    ASSERT_TRUE(Run("__InterfaceData.log = ''\n"
                    "local got = function(c) __InterfaceData.log = __InterfaceData.log .. 'got ' .. c.Text .. ' ' end\n"
                    "local lost = function(c) __InterfaceData.log = __InterfaceData.log .. 'lost ' .. c.Text .. ' ' end\n"
                    "__InterfaceData.e.OnGotFocus = got __InterfaceData.e.OnLostFocus = lost\n"
                    "__InterfaceData.g.OnGotFocus = got __InterfaceData.g.OnLostFocus = lost\n"
                    "__InterfaceData.e:Focus() __InterfaceData.g:Focus()"))
        << (errors().empty() ? "" : errors().back());
    EXPECT_EQ(std::string(Data("log").s->bytes), "got a lost a got b ");
}

} // namespace
