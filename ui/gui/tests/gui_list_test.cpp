// Lists: their rows and size, selection by mouse, drag, keys, the wheel hook
// and scripts, scrolling by the scroll bar, sorting, the three fill
// operations (tables, file searches that stay inside the working folder and
// the packs, display sizes), their draw and their script members.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pack_password.h"
#include "platform/window.h"
#include "render/raster.h"
#include "script/handle_names.h"
#include "testsupport/temp_dir.h"
#include "ui/gui/tests/golden_image.h"
#include "ui/gui/gui_list.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/tests/gui_script_support.h"
#include "util/pack_manager.h"
#include "util/zip_archive.h"

namespace {

using guitest::Message;

class List : public guitest::GuiScript {
protected:
    void WriteStartFiles() override
    {
        // A plain image with the same value in each channel. These tests look at queued draw
        // entries and not at its pixels; the pixel test writes the real image instead.
        work.write("Art/Interface/StandardScrollBar.dds", assets::dds_rgba(64, 64, {std::string(64 * 64 * 4, '\x60')}));
    }
    void SetUp() override
    {
        GuiScript::SetUp();
        auto args = WindowArguments(); // at (10, 20), 200 x 200
        args[6] = "200";
        args[7] = "200";
        ScriptWindow(args);
        // The handler logs the zero-based index it finds when called, so a log such as "0;2;"
        // proves that the selection had already changed. A question mark appears if it is handed
        // anything but __InterfaceData.l, which would break the expected strings.
        ASSERT_TRUE(Run("__InterfaceData.calls = ''\n"
                        "__InterfaceData.changed = function(l) __InterfaceData.calls = __InterfaceData.calls .. "
                        "l.SelectedEntryIndex .. (l == __InterfaceData.l and ';' or '?;') end"));
    }

    // A list at (5, 6) in the window, kept as __InterfaceData.l; the font is 10 pixels high, so
    // rows are 11 pixels apart. On screen the list starts at (15, 26), its first row's text at y 30.
    GUIList& Make(int width = 100, int height = 60, const char* name = "l")
    {
        // The background, border and text colours differ from one another, so the draw test can
        // tell which one a queued entry used.
        EXPECT_TRUE(Run(std::string("__InterfaceData.") + name + " = __InterfaceData.w:CreateList(5, 6, 0, 0, 1, " +
                        std::to_string(width) + ", " + std::to_string(height) +
                        ", 0.1, 0.2, 0.3, 1, 0.4, 0.5, 0.6, 1, 1, 1, 1, 1, 1, 0.5, 0, 0.75, __InterfaceData.font)"))
            << (errors().empty() ? "" : errors().back());
        // The script holds a handle, not a pointer: its number is looked up in the manager and the
        // control found is cast to a list.
        const LuaValue v = Data(name);
        auto* list = v.IsHandleValue() ? dynamic_cast<GUIList*>(manager().FindControl(v.u)) : nullptr;
        EXPECT_NE(list, nullptr);
        return *list;
    }
    // Entries "e1" .. "en".
    void Fill(int n)
    {
        // Entries are appended and the numbering restarts with each call, so a second Fill repeats
        // texts that are already there.
        ASSERT_TRUE(Run("for i = 1, " + std::to_string(n) + " do __InterfaceData.l:AddEntry('e' .. i) end"));
    }
    std::string Calls() { return Data("calls").s->bytes; }
    void ClearCalls() { ASSERT_TRUE(Run("__InterfaceData.calls = ''")); }
    std::vector<std::string> Texts(const GUIList& list)
    {
        std::vector<std::string> texts;
        for (const GUIListEntry& e : list.entries)
            texts.push_back(e.text);
        return texts;
    }
    // The screen y of the middle of visible row k.
    static int RowY(int k) { return 26 + 4 + 11 * k + 5; }
};

TEST_F(List, ItKeepsTheRowsThatFitAndItsHeightFollowsThem)
{
    struct Case {
        int height;
        int rows, final_height;
    };
    // Rows are 11 pixels: height / 11 rows, then 11 per row plus 8.
    const Case cases[] = {{60, 5, 63}, {100, 9, 107}, {10, 0, 8}, {11, 1, 19}, {-30, 0, 8}};
    // A height of 60 holds 60 / 11 = 5 rows, which makes the list 5 * 11 + 8 = 63 high. Creation
    // accepts zero rows, as for 10, and a negative height also ends at zero rows and the bare 8
    // pixels.
    for (const Case& k : cases) {
        const GUIList& list = Make(100, k.height);
        EXPECT_EQ(list.rows, k.rows) << k.height;
        EXPECT_EQ(list.height, k.final_height) << k.height;
        EXPECT_EQ(list.RowHeight(), 11);
        EXPECT_EQ(list.depth, 10);
        EXPECT_TRUE(list.HoldsInput());
        EXPECT_FALSE(list.scroll_bar_shown);
        EXPECT_TRUE(LuaIsHandleTypeNamed(ui.get(), Data("l").tag, gui_list_type));
    }

    struct Lines {
        const char* value;
        int rows, height;
    };
    // Unlike creation, this member keeps at least one row: 0, -4 and text all give one row and 19
    // pixels. Fractions are cut off, so 2.9 gives 2 rows and 2 * 11 + 8 = 30 pixels.
    const Lines lines[] = {{"0", 1, 19}, {"1", 1, 19}, {"3", 3, 41}, {"2.9", 2, 30}, {"-4", 1, 19}, {"'x'", 1, 19}};
    GUIList& list = Make();
    Fill(3);
    for (const Lines& k : lines) {
        ASSERT_TRUE(Run(std::string("__InterfaceData.l.HeightInLines = ") + k.value));
        EXPECT_EQ(list.rows, k.rows) << k.value;
        EXPECT_EQ(list.height, k.height) << k.value;
        EXPECT_EQ(ChunkResult("l", "r = l.HeightInLines"), std::to_string(k.rows)) << k.value;
    }
    // The last case left one row for three entries, so they no longer fit, yet changing the height
    // does not update the flag.
    EXPECT_FALSE(list.scroll_bar_shown) << "the flag waits for the next AddEntry or RemoveEntry";
    Fill(1);
    EXPECT_TRUE(list.scroll_bar_shown);

    GUIWindow& w = *manager().FindWindow(Data("w").u);
    // Taken before the failing calls, so that the final comparison shows neither of them left a
    // control behind in the window.
    const size_t before = w.ControlCount();
    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreateList(1, 2)")), "Incorrect number of paramters wanted 24 got 2");
    const std::string wrong_font = Message(Failure(
        "__InterfaceData.w:CreateList(0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 'font')"));
    // The call has the full 24 arguments and its last one, the font, is a string; the error has to
    // name that position.
    EXPECT_NE(wrong_font.find("24"), std::string::npos) << wrong_font;
    EXPECT_EQ(w.ControlCount(), before);
}

TEST_F(List, EntriesKeepTheirMarkupColoursDataAndTheSelectionIsNotMovedByRemoval)
{
    GUIList& list = Make();
    // Covers the three ways to give data: a table, an explicit nil and none. The nil must leave
    // the entry's data empty, as if it had been omitted.
    ASSERT_TRUE(Run("local l = __InterfaceData.l\n"
                    "l:AddEntry(\"a<span color='ff0000'>b</span>c\", {7})\n"
                    "l:AddEntry('two', nil)\n"
                    "l:AddEntry('three')"));
    ASSERT_EQ(list.EntryCount(), 3);
    EXPECT_EQ(list.entries[0].text, "abc");
    EXPECT_EQ(list.entries[0].colours, (GUIColorMap{{0, {1, 0.5f, 0}}, {1, {1, 0, 0}}, {2, {1, 0.5f, 0}}}));
    EXPECT_FALSE(list.entries[0].data.IsEmpty());
    EXPECT_TRUE(list.entries[1].data.IsEmpty());

    struct Case {
        const char* chunk; // run with l = the list
        const char* result;
    };
    // The cases run in order and build on each other. Entry and RemoveEntry count from 1 while
    // SelectedEntryIndex counts from 0, so Entry[1] is index 0. Fractions are cut off: Entry[2.7]
    // is the second and RemoveEntry(1.9) removes the first. Positions outside the list are
    // ignored, and assigning a text that no entry has keeps the selection.
    const Case cases[] = {
        {"local t, d = l:GetSelectedEntry() r = t .. d[1]", "abc7"},
        {"r = l.SelectedEntry .. l.SelectedEntryIndex", "abc0"},
        {"r = l.Entry[1] .. l.Entry.last", "abc3"},
        {"r = tostring(l.Entry[0] == nil and l.Entry[4] == nil and l.Entry.first == nil)", "true"},
        {"r = l.Entry[2.7]", "two"},
        {"l.SelectedEntry = 'three' r = l.SelectedEntryIndex .. tostring(__InterfaceData.calls == '')", "2true"},
        {"l.SelectedEntry = 'nothing' l.SelectedEntry = 5 r = l.SelectedEntryIndex", "2"},
        {"local t, d = l:GetSelectedEntry() r = t .. tostring(d == nil)", "threetrue"},
        // Removing the selected last entry leaves the index pointing past the entries.
        {"l:RemoveEntry(3) local t, d = l:GetSelectedEntry() r = '[' .. t .. ']' .. tostring(d == nil) .. "
         "l.SelectedEntryIndex .. '[' .. l.SelectedEntry .. ']'",
         "[]true2[]"},
        {"l:RemoveEntry(0) l:RemoveEntry(3) l:RemoveEntry(-1) l:RemoveEntry(1e10) r = l.Entry.last", "2"},
        {"l:RemoveEntry(1.9) r = l.Entry[1] .. l.Entry.last", "two1"},
        {"l:Clear() r = l.Entry.last .. l.SelectedEntryIndex .. tostring(l.Entry[0] == nil)", "00true"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ChunkResult("l", k.chunk), k.result) << k.chunk;

    // The scroll bar flag follows the last AddEntry or RemoveEntry: 5 rows.
    Fill(6);
    EXPECT_TRUE(list.scroll_bar_shown);
    // A view and a selection away from zero, so that a reset by the removal would show. Five
    // entries then remain for five rows, which turns the flag off.
    list.first_row = 1;
    list.selected = 4;
    ASSERT_TRUE(Run("__InterfaceData.l:RemoveEntry(1)"));
    EXPECT_FALSE(list.scroll_bar_shown);
    EXPECT_EQ(list.first_row, 1) << "removal moves neither the view";
    EXPECT_EQ(list.selected, 4) << "nor the selection";
    // Clear, in contrast to a removal, puts the view back to the first row.
    ASSERT_TRUE(Run("__InterfaceData.l:Clear()"));
    EXPECT_FALSE(list.scroll_bar_shown);
    EXPECT_EQ(list.first_row, 0);
}

TEST_F(List, FillFromTableAddsOneEntryPerPairInTraversalOrder)
{
    struct Case {
        const char* table;
        std::vector<std::string> texts;
        const char* data; // the entries' data joined by tostring
    };
    // The key becomes the entry's text and the value its data, so a plain array shows "1", "2" and
    // carries its strings as data. A key that is neither text nor number, such as true, gives an
    // empty text.
    const Case cases[] = {
        {"{'x', 'y'}", {"1", "2"}, "x,y,"},
        {"{Key = 1}", {"Key"}, "1,"},
        {"{[2.5] = 'h', [true] = 'b'}", {"2.5", ""}, "h,b,"},
        {"{'a', K = 'k'}", {"1", "K"}, "a,k,"},
        {"{}", {}, ""},
    };
    GUIList& list = Make();
    for (const Case& k : cases) {
        ASSERT_TRUE(Run(std::string("__InterfaceData.l:Clear() __InterfaceData.l:FillFromTable(") + k.table + ")"));
        EXPECT_EQ(Texts(list), k.texts) << k.table;
        // Reads the data back by selecting each entry by its text, which works because no case has
        // the same text twice.
        EXPECT_EQ(ChunkResult("l", "r = '' for i = 1, l.Entry.last do l.SelectedEntry = l.Entry[i] "
                                   "local t, d = l:GetSelectedEntry() r = r .. d .. ',' end"),
                  k.data)
            << k.table;
    }
    // Markup in string keys applies; entries already there stay and nothing is sorted.
    ASSERT_TRUE(Run("__InterfaceData.l:Clear() __InterfaceData.l:AddEntry('z') "
                    "__InterfaceData.l:FillFromTable({[\"<span color='00ff00'>g</span>\"] = 1})"));
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"z", "g"}));
    // The markup in the key was turned into a colour: green from character 0 of the text "g".
    EXPECT_EQ(list.entries[1].colours.at(0), (std::array<float, 3>{0, 1, 0}));
    EXPECT_NE(Message(Failure("__InterfaceData.l:FillFromTable('x')")), "");
    EXPECT_EQ(Message(Failure("__InterfaceData.l:FillFromTable()")), "Incorrect number of paramters wanted 1 got 0");
}

TEST_F(List, SortOrdersByUnsignedBytesAPrefixFirstAndKeepsTheSelectedIndex)
{
    struct Case {
        std::vector<std::string> texts;
        std::vector<std::string> sorted;
    };
    // Capitals come before small letters, "10" before "9", and a shorter text before a longer one
    // that starts with it. The accented word begins with byte 0xC3 and goes last; compared as
    // signed bytes it would go first.
    const Case cases[] = {
        {{"b", "a", "B", "ab", "a"}, {"B", "a", "a", "ab", "b"}},
        {{"abc", "ab", "", "a"}, {"", "a", "ab", "abc"}},
        {{"\xC3\xA9t\xC3\xA9", "zoo", "Zoo", "10", "9"}, {"10", "9", "Zoo", "zoo", "\xC3\xA9t\xC3\xA9"}},
        {{"x", "x\x01", "x "}, {"x", "x\x01", "x "}},
    };
    GUIList& list = Make();
    for (const Case& k : cases) {
        list.Clear();
        for (const std::string& t : k.texts)
            list.AddEntry(t, {});
        // Any index inside the list would do, as each case has at least two entries.
        list.selected = 1;
        ASSERT_TRUE(Run("__InterfaceData.l:Sort()"));
        EXPECT_EQ(Texts(list), k.sorted);
        EXPECT_EQ(list.selected, 1) << "the index stays, whatever entry it names now";
    }
    // Equal texts keep their order, so a sort plays the same everywhere.
    list.Clear();
    // The data numbers the entries in the order they were added, which makes it visible whether
    // equal texts have swapped places.
    ASSERT_TRUE(Run("local l = __InterfaceData.l l:AddEntry('b', 1) l:AddEntry('a', 2) l:AddEntry('b', 3) "
                    "l:AddEntry('a', 4) l:Sort() __InterfaceData.order = ''"));
    for (int i = 0; i < 4; ++i) {
        // Selected by index, because selecting by text could not tell the two "a" entries apart.
        list.selected = i;
        ASSERT_TRUE(Run("local t, d = __InterfaceData.l:GetSelectedEntry() "
                        "__InterfaceData.order = __InterfaceData.order .. t .. d"));
    }
    EXPECT_EQ(std::string(Data("order").s->bytes), "a2a4b1b3");
}

TEST_F(List, MouseClicksAndDragsSelectRowsAndCallTheHandler)
{
    GUIList& list = Make(100, 60); // 5 rows, rows at screen y 30, 41, 52, 63, 74
    Fill(4);
    ASSERT_TRUE(Run("__InterfaceData.l.OnSelectionChanged = __InterfaceData.changed"));
    struct Step {
        int kind, x, y;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int selected;
        const char* calls;
    };
    // Clicks count in the text columns, from x 15 + 4 = 19 to 15 + 100 - 4 - 1 = 110, and from y
    // 30 down. A press calls the handler even on the row already selected. A release or double
    // click calls it only if it lands on another row, so a plain click gives one call.
    const Case cases[] = {
        {"press and release on row 1", {{GUIClick_LeftDown, 40, RowY(1)}, {GUIClick_LeftUp, 40, RowY(1)}}, 1, "1;"},
        {"a press on the selected row calls again", {{GUIClick_LeftDown, 40, RowY(0)}}, 0, "0;"},
        {"press on one row, release on another",
         {{GUIClick_LeftDown, 40, RowY(0)}, {GUIClick_LeftUp, 40, RowY(2)}}, 2, "0;2;"},
        {"a double click selects once more only when it moved",
         {{GUIClick_LeftDown, 40, RowY(3)}, {GUIClick_LeftDouble, 40, RowY(3)}}, 3, "3;"},
        {"right clicks select nothing", {{GUIClick_RightDown, 40, RowY(2)}, {GUIClick_RightUp, 40, RowY(2)}}, 0, ""},
        {"the left margin", {{GUIClick_LeftDown, 18, RowY(2)}}, 0, ""},
        {"the right margin", {{GUIClick_LeftDown, 111, RowY(2)}}, 0, ""},
        {"the last text column", {{GUIClick_LeftDown, 110, RowY(2)}}, 2, "2;"},
        {"the top margin", {{GUIClick_LeftDown, 40, 29}}, 0, ""},
        {"the first row's first line", {{GUIClick_LeftDown, 40, 30}}, 0, "0;"},
        {"a row without an entry", {{GUIClick_LeftDown, 40, RowY(4)}}, 0, ""},
    };
    for (const Case& k : cases) {
        // Written straight to the field, which calls no handler, so the log holds just what the
        // clicks cause.
        list.selected = 0;
        ClearCalls();
        for (const Step& s : k.steps)
            Click(s.kind, s.x, s.y);
        EXPECT_EQ(list.selected, k.selected) << k.name;
        EXPECT_EQ(Calls(), k.calls) << k.name;
    }

    // Dragging the pressed mouse selects each row it enters, one call per change.
    list.selected = 0;
    ClearCalls();
    // Brings the pointer over the list before the button goes down.
    manager().MouseMove(ui.get(), 40, RowY(0));
    Click(GUIClick_LeftDown, 40, RowY(0));
    // The press logs "0;". Moves within a row add nothing, rows 1, 2 and 3 add one call each, row
    // 4 has no entry and is passed over, and going back to row 2 adds the last "2;".
    for (int y : {RowY(0) + 2, RowY(1), RowY(1) + 3, RowY(2), RowY(3), RowY(4), RowY(2)})
        manager().MouseMove(ui.get(), 40, y);
    manager().MouseMove(ui.get(), 12, RowY(0)); // outside the text columns: nothing
    Click(GUIClick_LeftUp, 12, RowY(0));
    EXPECT_EQ(Calls(), "0;1;2;3;2;");
    EXPECT_EQ(list.selected, 2);
}

TEST_F(List, KeysTheWheelHookAndTheScrollBarMoveSelectionAndView)
{
    GUIList& list = Make(100, 60); // 5 rows of 8 entries: the bar is shown
    Fill(8);
    ASSERT_TRUE(list.scroll_bar_shown);
    // A wheel notch is 120 and negative towards the user, so the hook turns -240 into a scroll of
    // +2 entries.
    ASSERT_TRUE(Run("__InterfaceData.l.OnSelectionChanged = __InterfaceData.changed\n"
                    "CallBack = CallBack or {}\n"
                    "CallBack.OnMouseWheelScroll = function(d) __InterfaceData.l:SimulateScroll(-d / 120) end"));
    // Without the focus the list would not get the keys that are sent through ui->KeyPressed
    // below.
    Click(GUIClick_LeftDown, 40, RowY(0)); // the list takes the focus
    Click(GUIClick_LeftUp, 40, RowY(0));
    ASSERT_TRUE(list.focused);

    // The value is a key code or a wheel distance, depending on what; the two results are the
    // state after the step, which the next step starts from.
    struct Step {
        const char* what; // "key", "wheel"
        int value;
        int selected, first_row;
    };
    // Keys bring the selection into view and the wheel does not. Down to entry 5 makes row 5 - 5 +
    // 1 = 1 the first. The wheel then selects 7 while rows 1 to 5 stay in view, and the next down
    // key, unable to move, scrolls to 7 - 5 + 1 = 3. In the same way the up key at entry 0 brings
    // the view from 3 back to 0.
    const Step steps[] = {
        {"key", GUIList::key_up, 0, 0},     // at the top: nothing to move
        {"key", GUIList::key_down, 1, 0},   {"key", GUIList::key_down, 2, 0},
        {"key", GUIList::key_down, 3, 0},   {"key", GUIList::key_down, 4, 0},
        {"key", GUIList::key_down, 5, 1},   // the view follows
        {"wheel", -240, 7, 1},               // two notches towards the user; the view stays
        {"key", GUIList::key_down, 7, 3},   // at the end: no move, but the view catches up
        {"wheel", 120 * 10, 0, 3},           // held at the first entry
        {"key", GUIList::key_up, 0, 0},
        {"wheel", -120, 1, 0},
        {"key", 'a', 1, 0},                  // not a list key
    };
    for (const Step& s : steps) {
        ClearCalls();
        if (std::string(s.what) == "key")
            ui->KeyPressed(s.value);
        else
            ui->CallHook("OnMouseWheelScroll", std::to_string(s.value),
                         [&s](LuaState* S) { S->PushNumber(static_cast<float>(s.value)); });
        EXPECT_EQ(list.selected, s.selected) << s.what << " " << s.value;
        EXPECT_EQ(list.first_row, s.first_row) << s.what << " " << s.value;
    }
    // The handler runs for every key move and every scroll, moved or not.
    ClearCalls();
    // The steps ended on entry 1, so the first up key moves to 0 and calls the handler.
    ui->KeyPressed(GUIList::key_up);
    ui->KeyPressed(GUIList::key_up); // at 0: no call
    // Already at entry 0, the scroll is held there but still calls the handler, which is the
    // second "0;". A key that cannot move stays silent.
    ASSERT_TRUE(Run("__InterfaceData.l:SimulateScroll(-3)"));
    EXPECT_EQ(Calls(), "0;0;");
    EXPECT_TRUE(list.Key(ui.get(), GUIList::key_enter, false, false)) << "Enter is handled without a drop box";
    // False means that the list did not use the key.
    EXPECT_FALSE(list.Key(ui.get(), 27, false, false));
    list.Clear();
    ClearCalls();
    ASSERT_TRUE(Run("__InterfaceData.l:SimulateScroll(1)"));
    EXPECT_EQ(Calls(), "") << "an empty list does not scroll";
    // Clearing removed the entries, so eight are added again to bring the scroll bar back for the
    // arrow and thumb checks.
    Fill(8);

    // The arrows, 16 pixels at the right edge (x 99..114 on screen), 63 pixels high.
    list.first_row = 0;
    struct Arrow {
        int y;
        int first_row;
    };
    // The steps build on each other. The view stops at 8 entries - 5 rows = 3, so the fourth press
    // on the lower arrow changes nothing. A y of 45 is 19 pixels into the bar, above the thumb,
    // which starts at 17 + trunc(29 * 3 / 8) = 27 by then, and a press there does not scroll.
    const Arrow arrows[] = {{28, 0}, {80, 1}, {80, 2}, {80, 3}, {80, 3}, {45, 3}, {28, 2}}; // 45: the track
    for (const Arrow& a : arrows) {
        ClearCalls();
        Click(GUIClick_LeftDown, 105, a.y);
        Click(GUIClick_LeftUp, 105, a.y);
        EXPECT_EQ(list.first_row, a.first_row) << a.y;
        EXPECT_EQ(Calls(), "") << "scrolling selects nothing";
    }
    // A thumb drag: track 29 pixels, thumb 18 long (5 of 8), at 17 + trunc(29 * 2 / 8) = 24.
    list.first_row = 2;
    // Pins the thumb's place first, so that the press below, 30 pixels into the bar, is known to
    // hit it: it covers 24 to 41.
    EXPECT_EQ(GUIScrollBar::ThumbGeometry(0, 63, list.Fractions()).top, 24);
    manager().MouseMove(ui.get(), 105, 26 + 30);
    Click(GUIClick_LeftDown, 105, 26 + 30);
    ASSERT_TRUE(list.scroll_bar.thumb_dragged);
    // Each move is worked out from the pointer position before it. This first one still uses the
    // press at 30, so the thumb is at its start of 24 - 17 = 7 and 7 / 29 * 8 gives row 1. The
    // jump to 60 then uses the 20 from here, and the move to 61 uses the 60.
    manager().MouseMove(ui.get(), 105, 26 + 20); // f = 7 / 29 of 8 rows: 1
    EXPECT_EQ(list.first_row, 1);
    manager().MouseMove(ui.get(), 105, 26 + 60); // f = (7 - 10) / 29: held at 0
    EXPECT_EQ(list.first_row, 0);
    manager().MouseMove(ui.get(), 105, 26 + 61); // f = (7 + 30) / 29: held at 8 - 5
    EXPECT_EQ(list.first_row, 3);
    Click(GUIClick_LeftUp, 105, 26 + 61);
    EXPECT_FALSE(list.scroll_bar.thumb_dragged);
    EXPECT_EQ(Calls(), "");
}

TEST_F(List, AHandlerThatClosesItsListOrWindowLeavesNothingStale)
{
    // Run under ASan: a list touched after it went shows there.
    for (const char* handler : {"function(l) l:Close() end", "function(l) __InterfaceData.w:Close() end"}) {
        errors().clear();
        const uint32_t window_id = Data("w").u;
        GUIList& list = Make();
        // Kept as a number, because the click may destroy the list and make the reference
        // unusable; from then on the id tells whether it still exists.
        const uint32_t list_id = list.Id();
        Fill(8);
        ASSERT_TRUE(Run(std::string("__InterfaceData.l.OnSelectionChanged = ") + handler));
        Click(GUIClick_LeftDown, 40, RowY(0));
        // Closing the list removes it within the click, which skips this block. Closing the window
        // leaves the list in place until the next frame update, so more input can still reach it.
        if (manager().FindControl(list_id)) { // a closing window keeps its list until it goes
            list.selected = 0;
            Click(GUIClick_LeftUp, 40, RowY(1));
            ui->KeyPressed(GUIList::key_down);
            // Drag takes positions relative to the list, so its screen corner at (15, 26) is
            // subtracted from each.
            list.Drag(ui.get(), GUIMoveEvent{40 - 15, RowY(2) - 26, 40 - 15, RowY(1) - 26});
        }
        // The message, with its front(), is evaluated only when the expectation fails, and then
        // there is an error to read.
        EXPECT_TRUE(errors().empty()) << handler << ": " << errors().front();
        // The frame update is where a closing window and its controls are really removed, so the
        // lookup has to come after it.
        manager().FrameUpdate(ui.get(), 0.1f);
        EXPECT_EQ(manager().FindControl(list_id), nullptr) << handler;
        EXPECT_EQ(Message(Failure("__InterfaceData.l:AddEntry('x')")), "Attempt to access already destroyed GUIList")
            << handler;
        EXPECT_EQ(Message(Failure("local n = __InterfaceData.l.Entry")), "Attempt to access List that no longer exists");
        // The handler that closes the window leaves none to create a list in, so a new one is made
        // with the same size as in SetUp.
        if (!manager().FindWindow(window_id)) {
            auto args = WindowArguments();
            args[6] = "200";
            args[7] = "200";
            ScriptWindow(args);
        }
    }
}

TEST_F(List, ScriptMembersCheckTheirReceiverAndArguments)
{
    Make();
    // The Entry object is kept in a variable of its own, to show at the end that it does not
    // outlive its list.
    ASSERT_TRUE(Run("__InterfaceData.e = __InterfaceData.l.Entry"));
    struct Case {
        const char* chunk;
        const char* message;
    };
    // An empty message accepts any error, for the cases where the wording is not pinned down; the
    // failure itself is still required.
    const Case cases[] = {
        {"__InterfaceData.l.AddEntry(1, 'x')", ""}, // not a "GUIList" receiver: the self-type error
        {"__InterfaceData.l:AddEntry()", "Incorrect number of paramters wanted 1 or 2 got 0"},
        {"__InterfaceData.l:AddEntry({})", ""},
        {"__InterfaceData.l:RemoveEntry('x')", ""},
        {"__InterfaceData.l:SimulateScroll()", "Incorrect number of paramters wanted 1 got 0"},
        {"__InterfaceData.l:FillFromFileSearch(1, 2)", "Incorrect number of paramters wanted 1 got 2"},
        {"__InterfaceData.l:Sort(1)", "Incorrect number of paramters wanted 0 got 1"},
        {"__InterfaceData.l.SelectedEntryIndex = 3", ""},
        {"__InterfaceData.l.Colour = 1", "GUIList has no member named \"Colour\""},
        {"__InterfaceData.e[1] = 'x'", ""},
    };
    for (const Case& k : cases) {
        const std::string message = Message(Failure(k.chunk));
        EXPECT_NE(message, "") << k.chunk;
        if (*k.message)
            EXPECT_EQ(message, k.message) << k.chunk;
    }
    EXPECT_NE(Message(Failure("__InterfaceData.l.AddEntry(1, 'x')")).find("GUIList"), std::string::npos);
    // The handler member takes any value and gives it back unchanged; its type is not checked on
    // assignment.
    EXPECT_EQ(ChunkResult("l", "l.OnSelectionChanged = 'x' r = l.OnSelectionChanged .. l.Width"), "x100");
    ASSERT_TRUE(Run("__InterfaceData.l:Close()"));
    EXPECT_EQ(Message(Failure("local x = __InterfaceData.l.SelectedEntry")),
              "Attempt to access List that no longer exists");
    EXPECT_EQ(Message(Failure("local x = __InterfaceData.e.last")), "Attempt to access List that no longer exists");
    EXPECT_EQ(Message(Failure("__InterfaceData.l:Sort()")), "Attempt to access already destroyed GUIList");
}

TEST_F(List, ItDrawsBackgroundBorderHighlightTextsAndItsScrollBar)
{
    GUIList& list = Make(100, 60); // window DepthPos 5, list DepthPos 1: z 0.939 and up
    GUIWindow& w = *manager().FindWindow(Data("w").u);
    // With the window's own interior and border transparent, the queue holds just what the list
    // draws.
    w.InteriorColor = {0, 0, 0, 0};
    w.BorderColor = {0, 0, 0, 0};
    ASSERT_TRUE(Run("local l = __InterfaceData.l l:AddEntry('aa') l:AddEntry(\"a<span color='00ff00'>a</span>\")"));
    list.selected = 1;
    std::vector<std::string> lines = Queued(w);
    // Each layer lies 0.001 nearer than the one before: background, border, highlight, texts. The
    // second row starts 11 pixels below the first, at y 41, and its highlight covers y 40 to 52.
    // The second text has a second colour from character 1, taken from its markup.
    const std::vector<std::string> expected = {
        "colored_quad z=0.939 rect=15,26,115,89 colour=0.1,0.2,0.3,1",
        "outline z=0.938 rect=15,26,115,88 colour=0.4,0.5,0.6,1",
        "colored_quad z=0.937 rect=16,40,115,52 colour=0,0.5,1,0.375",
        "text z=0.936 at=19,30 font=\"Test\" 10 range=0+2 text=\"aa\" colours=0:1,0.5,0 alpha=0.75",
        "text z=0.936 at=19,41 font=\"Test\" 10 range=0+2 text=\"aa\" colours=0:1,0.5,0;1:0,1,0 alpha=0.75",
    };
    EXPECT_EQ(lines, expected);

    // Eight entries: the scroll bar at the right edge, the border short of it, texts cut to
    // width - 24 = 76 pixels (12 "a" of 6 pixels), the highlight only while its row shows.
    list.Clear();
    for (int i = 0; i < 8; ++i)
        list.AddEntry(std::string(20, 'a'), {});
    list.first_row = 2;
    // Entry 1 lies above the first visible row 2, so no highlight may appear in the queue.
    list.selected = 1;
    lines = Queued(w);
    // The background and the border, five visible texts and seven pieces of the scroll bar.
    ASSERT_EQ(lines.size(), 2u + 5u + 7u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "outline z=0.938 rect=15,26,107,88 colour=0.4,0.5,0.6,1");
    // The font itself is asked how many characters fit in 76 pixels. The check below it, against
    // the 92 pixels of a list without a bar, proves that the bar really shortens the text.
    const int32_t cut = list.font->fit_count(std::string(20, 'a'), 0, 76);
    EXPECT_LT(cut, list.font->fit_count(std::string(20, 'a'), 0, 92));
    EXPECT_NE(lines[2].find("range=0+" + std::to_string(cut) + " "), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("at=19,30"), std::string::npos) << lines[2];
    int bar_pieces = 0;
    for (const std::string& line : lines)
        if (line.find("standardscrollbar") != std::string::npos) {
            ++bar_pieces;
            EXPECT_NE(line.find("rect=100,"), std::string::npos) << "drawn from right - 15: " << line;
        }
    EXPECT_EQ(bar_pieces, 7);

    // Transparent background and border draw nothing; an empty list draws only those.
    list.background_color[3] = 0;
    list.border_color[3] = 0;
    list.Clear();
    EXPECT_TRUE(Queued(w).empty());
    // An entry that is not UTF-8 is kept but not drawn.
    list.AddEntry("\x80" "a", {}); // a stray continuation byte first
    list.AddEntry("aa", {});
    lines = Queued(w);
    // The undrawn entry keeps its row, so "aa" is still at the second row's y of 41. Clear put the
    // selection back to 0, so the highlight belongs to the entry whose text is missing.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines); // the highlight and "aa"
    EXPECT_NE(lines[1].find("at=19,41"), std::string::npos) << lines[1];
    EXPECT_EQ(list.entries[0].text, "\x80" "a");
}

// File searches: the working folder holds "Maps" with files and a folder, a pack "Data" holds
// more, and a folder beside the working folder holds files no search may find.
class ListFileSearch : public List {
protected:
    void SetUp() override
    {
        List::SetUp();
        work.write("Maps/Lake.map", "x");
        work.write("Maps/hill.map", "x");
        work.write("Maps/notes.txt", "x");
        work.write("Maps/Old.map/inside.map", "x"); // a folder named like a map
        // A folder really named "C:" inside the working folder. With a matching file in place, an
        // empty result shows that the pattern was refused and not just that nothing was there.
        work.write("C:/Maps/Drive.map", "x");
        long_name = std::string(200, 'L');
        work.write("Maps/" + long_name + ".map", "x");
        {
            // The inner block ends the writer's life here, so the archive is finished before the
            // pack manager looks for it.
            stx::zip::archive_writer pack(work.file("Data.quenpak"));
            ASSERT_TRUE(pack.is_open());
            pack.write_member("Maps/Packed.map", "x", platform::pack_password());
            pack.write_member("Maps/Other.txt", "x", platform::pack_password());
        }
        // Started anew, so that the manager picks up the pack that was written just now.
        CPackManager::Destroy();
        CPackManager::Initialize();
        // The same file at two depths, so that a pattern reaching the outside folder directly or
        // through a Maps folder would have something to find.
        outside.write("Secret.map", "x");
        outside.write("Maps/Secret.map", "x");
        // The outside folder seen from the working folder.
        const std::string& o = outside.path();
        // The last part of the path is enough, as the two temporary folders lie side by side and
        // "../" plus this name leads from one to the other.
        outside_name = o.substr(o.rfind('/') + 1);
    }

    testsupport::temp_dir outside;
    std::string outside_name;
    std::string long_name;
};

TEST_F(ListFileSearch, PatternsFindFilesOnlyInsideTheWorkingFolderAndThePacks)
{
    GUIList& list = Make();
    struct Case {
        std::string pattern;
        std::vector<std::string> texts;
    };
    const std::string up = "../" + outside_name;
    // The texts lack the extension, and the list is sorted by bytes: a row of capital L comes
    // before "Lake", and both before "hill". The folder Old.map is missing from the results
    // because only files are listed. A pack is addressed like a folder of its name, here "Data".
    const std::vector<Case> cases = {
        {"Maps/*.map", {long_name, "Lake", "hill"}},
        {"Maps\\*.map", {long_name, "Lake", "hill"}},
        {"Maps/?ake.map", {"Lake"}},
        {"Maps/*", {long_name, "Lake", "hill", "notes"}},
        {"Data/Maps/*", {"other", "packed"}}, // pack members are kept in lower case
        {"Data/Maps/*.map", {"packed"}},
        {"Maps/" + long_name + ".map", {long_name}},
        {"Maps/nothing*", {}},
        {"Nowhere/*", {}},
        // Nothing outside, however it is named.
        {up + "/*.map", {}},
        {up + "\\*.map", {}},
        {"Maps/../" + up + "/*.map", {}},
        {"..", {}},
        {"../*", {}},
        {outside.path() + "/*.map", {}},
        {"\\" + outside.path().substr(1) + "\\*.map", {}},
        {"//" + outside.path().substr(1) + "/*.map", {}},
        {"C:/Maps/*.map", {}},
        {"c:Maps/*.map", {}},
        {"Maps/" + std::string(300, 'x') + "/../../" + up + "/*.map", {}},
        {std::string(4000, 'M') + "/*", {}},
    };
    for (const Case& k : cases) {
        list.Clear();
        ASSERT_TRUE(Run("__InterfaceData.pattern = ''"));
        // The pattern is passed in as a value, not pasted into script source, where its
        // backslashes would be read as escapes.
        const LuaValue pattern = ui->StringValue(k.pattern);
        ui->GlobalValue("__InterfaceData").t->Set(ui->StringValue("pattern"), pattern);
        // A refused pattern is no script error: the call succeeds and adds nothing.
        ASSERT_TRUE(Run("__InterfaceData.l:FillFromFileSearch(__InterfaceData.pattern)")) << k.pattern;
        EXPECT_EQ(Texts(list), k.texts) << k.pattern;
    }
    // Without the check the outside files would be found: the folder is really there.
    EXPECT_EQ(CPackManager::FindFiles(up + "/*.map").size(), 1u);

    // The data is the name as found; the search sorts the whole list, older entries too.
    list.Clear();
    // The two older entries are added out of order, so that the sort has to move them as well as
    // the new one.
    ASSERT_TRUE(Run("__InterfaceData.l:AddEntry('zz', 1) __InterfaceData.l:AddEntry('Mid', 2) "
                    "__InterfaceData.l:FillFromFileSearch('Maps/?ake.map')"));
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Lake", "Mid", "zz"}));
    // Index 0 was selected all along and names "Lake" after the sort. Its data keeps the extension
    // that the text drops.
    EXPECT_EQ(ChunkResult("l", "local t, d = l:GetSelectedEntry() r = d"), "Lake.map");
}

// Display sizes: the headless display offers the modes the test names.
class ListResolutions : public List {
protected:
    void SetUp() override
    {
        // Set before the base set-up, which creates the window and with it reads the display. The
        // sizes are deliberately out of order.
        display.emplace("BRX_HEADLESS_DISPLAY", "1920x1080@60,640x480@60,800x600@60,1024x400@60,640x360@60");
        List::SetUp();
    }
    // Optional because the value is to be set inside SetUp and not when the fixture is
    // constructed; it goes with the fixture.
    std::optional<testsupport::scoped_env> display;
};

TEST_F(ListResolutions, TheOutputsSizesComeLargestFirstWithTheBackBuffersSelected)
{
    GUIList& list = Make();
    // Two entries that are there beforehand show that the sizes are appended and not put in their
    // place.
    list.AddEntry("kept", {});
    list.AddEntry("kept too", {});
    ASSERT_TRUE(Run("__InterfaceData.l.OnSelectionChanged = __InterfaceData.changed\n"
                    "__InterfaceData.l:FillFromResolutions()"));
    // 640 x 360 and 1024 x 400 are lower than 480 pixels.
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"kept", "kept too", "1920x1080", "800x600", "640x480"}));
    // The index counts the sizes and not the entries before them: 0 for 1920 x 1080, 1 for 800 x
    // 600 and 2 for 640 x 480.
    EXPECT_EQ(list.selected, 2) << "the back buffer's 640 x 480 is the walk's third entry";
    EXPECT_EQ(Calls(), "");
    // Each size carries a table as its data, so scripts can read width and height as fields and
    // need not take the text apart.
    EXPECT_EQ(ChunkResult("l", "l.SelectedEntry = '800x600' local t, d = l:GetSelectedEntry() "
                               "r = d.Width .. ',' .. d.Height"),
              "800,600");
}

TEST_F(ListResolutions, WithoutAnOutputTheDesktopModeGivesEighths)
{
    // A minimised window lies on no output: the desktop's 1920 x 1080 in eighths, from
    // k = 5 (k x 1080 >= 4800), of at least 480 pixels height.
    GUIList& list = Make();
    ShowWindow(window, SW_MINIMIZE);
    // The premise of the test: if an output were still found, the sizes would come from its modes
    // and the desktop branch would not run.
    ASSERT_EQ(raster.device->swap_chain->get_containing_output(), nullptr);
    // No entry has this index, so an unchanged 7 proves that the fill left the selection alone.
    list.selected = 7;
    ASSERT_TRUE(Run("__InterfaceData.l:FillFromResolutions()"));
    // An eighth of the desktop is 240 x 135, so k = 8, 7, 6 and 5 give these four sizes. k = 4 is
    // left out, as 4 * 1080 = 4320 is below 4800.
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"1920x1080", "1680x945", "1440x810", "1200x675"}));
    EXPECT_EQ(list.selected, 7) << "the back buffer's size is none of them";
    // Now the back buffer equals the third size, k = 6. The list is cleared first, which puts the
    // selection at 0, so the 2 can come only from the fill.
    raster.device->swap_chain->resize_buffers(1440, 810);
    list.Clear();
    ASSERT_TRUE(Run("__InterfaceData.l:FillFromResolutions()"));
    EXPECT_EQ(list.selected, 2);
}

TEST(ListPatterns, OnlyPatternsInsideTheFoldersAreSearched)
{
    struct Case {
        const char* pattern;
        bool inside;
    };
    // Two dots are refused only as a whole path part, so "..x" and "x.." pass, while "a/../b" is
    // refused although it would end up inside. Both slashes separate parts, and a leading slash or
    // a drive letter, with or without a slash after it, is refused.
    const Case cases[] = {
        {"Maps/*.map", true}, {"*", true},        {"a/./b", true},      {"..x/y", true},  {"x../y", true},
        {"..", false},        {"../a", false},    {"a/../b", false},    {"a\\..\\b", false}, {"a/..", false},
        {"/etc/*", false},    {"\\etc\\*", false}, {"C:/x", false},     {"c:x", false},   {"//host/x", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GUIIsSearchPatternInside(k.pattern), k.inside) << k.pattern;
}

// The shipped scroll-bar image with a font of the sample data.
class ListPixels : public List {
protected:
    // Copies the real files into the working folder in place of the plain test image, read as
    // binary so that no byte changes on the way. The font must be there before the test loads it.
    void WriteStartFiles() override
    {
        for (const char* name : {"Art/Interface/StandardScrollBar.dds", "Font/Sans12.dxfont"}) {
            std::ifstream in(std::string(BRX_SOURCE_DIR) + "/data/" + name, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            work.write(name, bytes.str());
        }
    }
};

// Channels may differ by 2 (llvmpipe rounds filtering and blending a little differently
// between versions).
TEST_F(ListPixels, AListWithItsScrollBarAndADropBoxMatchTheirGolden)
{
    ASSERT_TRUE(Run("__InterfaceData.sans = LoadFont('Font/Sans12.dxfont')"));
    auto args = WindowArguments();
    args[1] = "0", args[2] = "0", args[6] = "220", args[7] = "100", args[12] = "0", args[16] = "0";
    // Replaces the window from SetUp with one in the screen's corner, so that the crop below can
    // start there.
    ScriptWindow(args);
    // Six entries with one coloured by markup and selected, next to a drop box whose coloured
    // entry is selected too, so the highlight, the scroll bar and markup colours appear in one
    // image.
    ASSERT_TRUE(Run("local w = __InterfaceData.w\n"
                    "local l = w:CreateList(4, 4, 0, 0, 1, 110, 70, 0.1, 0.1, 0.15, 1, 0.6, 0.6, 0.7, 1, "
                    "1, 1, 1, 1, 0.9, 0.9, 0.9, 1, __InterfaceData.sans)\n"
                    "local names = {'Archers', \"<span color='ffd040'>Footmen</span>\", 'Knights', 'Pikemen', "
                    "'Scouts', 'Siege'}\n"
                    "for i = 1, 6 do l:AddEntry(names[i]) end\n"
                    "l.SelectedEntry = 'Footmen'\n"
                    "local d = w:CreateDropBox(120, 4, 0, 0, 1, 96, 0.1, 0.1, 0.15, 1, 0.6, 0.6, 0.7, 1, "
                    "1, 1, 1, 1, 0.9, 0.9, 0.9, 1, __InterfaceData.sans)\n"
                    "d:AddEntry('1280x720') d:AddEntry(\"<span color='80ff80'>1920x1080</span>\")\n"
                    "d.SelectedEntry = '1920x1080'"));
    static const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    // A known colour under everything, so that pixels which the controls leave uncovered or blend
    // with are the same on each run.
    raster.device->clear_render_target(*raster.device->swap_chain, grey);
    const float no_players[30][3] = {};
    const float black3[3] = {0, 0, 0};
    manager().Draw(no_players, black3, black3);
    // The crop covers the window's width of 220 pixels and the upper 80 rows, where both controls
    // start at y 4.
    const guitest::rgb_image crop = guitest::Crop(guitest::ReadBackBuffer(), 224, 80);
    EXPECT_TRUE(guitest::MatchesGolden(crop, "list_and_drop_box", 2));
}

} // namespace
