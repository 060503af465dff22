// Drop boxes: the box and its hidden list, opening, choosing and closing by
// mouse and keys, the focus that hides the list, a list that a script closed,
// the box's draw, the list following a moved box, and the script members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/handle_names.h"
#include "ui/gui/gui_drop_box.h"
#include "ui/gui/gui_list.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/tests/gui_script_support.h"

namespace {

using guitest::Message;

// Shared fixture for the drop box tests: a start texture, a script window, a handler that logs
// selection changes, and helpers that turn rows and points into clicks. Tests reach objects
// through handles that the script keeps in __InterfaceData, so the same box can be driven from Lua
// and inspected from C++.
class DropBox : public guitest::GuiScript {
protected:
    void WriteStartFiles() override
    {
        // Four bytes a pixel, hence 64 * 64 * 4. The arrow cells that the draw test expects reach
        // down to y 64 and across to x 48, so a smaller texture would not contain them.
        work.write("Art/Interface/StandardScrollBar.dds", assets::dds_rgba(64, 64, {std::string(64 * 64 * 4, '\x60')}));
    }
    void SetUp() override
    {
        GuiScript::SetUp();
        auto args = WindowArguments(); // at (10, 20), 200 x 200
        // Arguments 6 and 7 are the window's size. At 200 x 200 the window reaches well past the
        // box and its open list, which leaves (150, 150) as a point on its bare body for clicks
        // that must miss both.
        args[6] = "200";
        args[7] = "200";
        ScriptWindow(args);
        // calls has to start as a string because the handler appends to it, and Lua cannot
        // concatenate nil. A selection of row 2 and then row 3 leaves "2;3;". The handler also
        // keeps its argument, so a test can check which control's handle was passed.
        ASSERT_TRUE(Run("__InterfaceData.calls = ''\n"
                        "__InterfaceData.changed = function(l) __InterfaceData.calls = __InterfaceData.calls .. "
                        "l.SelectedEntryIndex .. ';' "
                        "__InterfaceData.handle = l end"));
    }

    // A box at (5, 6) in the window, 100 wide, kept as __InterfaceData.d: on screen it covers
    // x 15..114 and y 26..43 (the font is 10 high), its list opens from y 44 with rows at 48, 59 ...
    GUIDropBox& Make(const char* align = "RelAlign.ToTop")
    {
        // The 23 arguments are the position, two alignments, depth, width, four colours of four
        // numbers (background, border, arrow and scroll bar tint, text) and the font. The colours
        // all differ, so a mix-up between them shows in the checks. Each call overwrites
        // __InterfaceData.d.
        EXPECT_TRUE(Run(std::string("__InterfaceData.d = __InterfaceData.w:CreateDropBox(5, 6, RelAlign.ToLeft, ") +
                        align +
                        ", 1, 100, 0.1, 0.2, 0.3, 1, 0.4, 0.5, 0.6, 1, 0.7, 0.8, 0.9, 1, 1, 0.5, 0, 0.75, "
                        "__InterfaceData.font)"))
            << (errors().empty() ? "" : errors().back());
        const LuaValue v = Data("d");
        auto* box = v.IsHandleValue() ? dynamic_cast<GUIDropBox*>(manager().FindControl(v.u)) : nullptr;
        EXPECT_NE(box, nullptr);
        return *box;
    }
    GUIWindow& Window() { return *manager().FindWindow(Data("w").u); }
    std::string Calls() { return Data("calls").s->bytes; }
    // A full click at one point. Opening the list and closing it after a choice both happen on the
    // release, so tests that look at the state in between call Click for each half instead.
    void Press(int x, int y, int down = GUIClick_LeftDown, int up = GUIClick_LeftUp)
    {
        Click(down, x, y);
        Click(up, x, y);
    }
    // Screen y in the middle of visible row k, counted from 0: list top 44, inset 4, rows 11
    // apart, then 5 into the row. RowY(2) is 75, inside the row that starts at 70. It holds while
    // the box stays where Make puts it.
    static int RowY(int k) { return 44 + 4 + 11 * k + 5; }
};

TEST_F(DropBox, ItMakesAHiddenListBelowItselfInTheSameWindow)
{
    const size_t before = Window().ControlCount();
    GUIDropBox& box = Make();
    // One script call adds two controls to the window, the box and its list.
    EXPECT_EQ(Window().ControlCount(), before + 2);
    // The font's 10 plus 8. The list's y below is the box's y plus this height, so the two touch
    // without a gap.
    EXPECT_EQ(box.height, 18);
    EXPECT_EQ(box.width, 100);
    EXPECT_TRUE(box.Enabled);
    EXPECT_EQ(box.HeightInLines, 4);
    EXPECT_TRUE(box.HoldsInput());
    EXPECT_TRUE(LuaIsHandleTypeNamed(ui.get(), Data("d").tag, gui_drop_box_type));
    GUIList* list = box.List();
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->Id(), box.Id());
    // The list points back to its box by id, and the box finds the list through List(), which can
    // return null.
    EXPECT_EQ(list->owner_drop_box, box.Id());
    EXPECT_FALSE(list->Visible);
    EXPECT_EQ(list->x, 5);
    EXPECT_EQ(list->y, 6 + 18);
    EXPECT_EQ(list->width, 100);
    EXPECT_EQ(list->depth, 90);
    EXPECT_EQ(list->rows, 4);
    // Four rows of 11 plus 8 for the insets gives 52, although the list has no entries yet.
    // Opening works the height out again from the entries present.
    EXPECT_EQ(list->height, 4 * 11 + 8);
    EXPECT_EQ(list->text_color, (GUIColor{1, 0.5f, 0, 0.75f}));
    EXPECT_EQ(list->scroll_bar.tint, (GUIColor{0.7f, 0.8f, 0.9f, 1}));

    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreateDropBox(1, 2)")),
              "Incorrect number of paramters wanted 23 got 2");
    // The font is the 23rd argument, so its position is expected in the message. Neither failed
    // call may leave a half-made box or list in the window, which the count afterwards checks.
    const std::string wrong_font = Message(Failure(
        "__InterfaceData.w:CreateDropBox(0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 'font')"));
    EXPECT_NE(wrong_font.find("23"), std::string::npos) << wrong_font;
    EXPECT_EQ(Window().ControlCount(), before + 2);

    // Closing the box deletes its list; the window's close takes both.
    ASSERT_TRUE(Run("__InterfaceData.d:Close()"));
    EXPECT_EQ(Window().ControlCount(), before);
    Make();
    // The second call replaces the handle in d, so the first box is no longer named by the script
    // and goes with the window.
    Make();
    Window().Close(ui.get());
    manager().FrameUpdate(ui.get(), 0.1f);
    EXPECT_EQ(manager().WindowCount(), 0u);
    EXPECT_EQ(manager().ControlCount(), 0u);
}

TEST_F(DropBox, AClickOpensTheListAndARowReleaseChoosesAndClosesIt)
{
    GUIDropBox& box = Make();
    GUIList& list = *box.List();
    ASSERT_TRUE(Run("local d = __InterfaceData.d for i = 1, 6 do d:AddEntry('e' .. i) end "
                    "d.OnSelectionChanged = __InterfaceData.changed"));

    Click(GUIClick_LeftDown, 50, 30);
    EXPECT_TRUE(box.pressed);
    EXPECT_FALSE(list.Visible) << "a press alone opens nothing";
    Click(GUIClick_LeftUp, 50, 30);
    EXPECT_FALSE(box.pressed);
    EXPECT_TRUE(list.Visible);
    EXPECT_TRUE(list.focused);
    EXPECT_EQ(list.rows, 4) << "HeightInLines rows of 6 entries";
    EXPECT_EQ(list.height, 52);
    EXPECT_TRUE(list.scroll_bar_shown) << "kept from the last AddEntry";

    // Pressing row 2 selects it (with the list's handle), the release closes the list.
    Click(GUIClick_LeftDown, 50, RowY(2));
    // The press makes the choice and calls the handler, while the list stays open until the
    // release. Rows count from 0, so index 2 is the third entry, 'e3'.
    EXPECT_EQ(list.selected, 2);
    EXPECT_TRUE(list.Visible);
    Click(GUIClick_LeftUp, 50, RowY(2));
    EXPECT_FALSE(list.Visible);
    EXPECT_TRUE(box.focused);
    EXPECT_EQ(Calls(), "2;");
    EXPECT_TRUE(LuaIsHandleTypeNamed(ui.get(), Data("handle").tag, gui_list_type)) << "the list's handle, not the box's";
    EXPECT_EQ(ChunkResult("d", "r = d.SelectedEntry"), "e3");

    // Keys: open, Down twice, Enter closes with the choice kept.
    Press(50, 30);
    // The key presses below are meant for the list, so the test stops here if opening did not give
    // it the focus.
    ASSERT_TRUE(list.focused);
    ui->KeyPressed(GUIList::key_down);
    ui->KeyPressed(GUIList::key_down);
    EXPECT_EQ(list.selected, 4);
    // With four rows showing, entries 0 to 3 are visible at first. Selecting entry 4 scrolls by
    // one, so the first visible row becomes 1.
    EXPECT_EQ(list.first_row, 1);
    ui->KeyPressed(GUIList::key_enter);
    EXPECT_FALSE(list.Visible);
    EXPECT_TRUE(box.focused);
    // Each Down reported its own selection; Enter added no further call.
    EXPECT_EQ(Calls(), "2;3;4;");

    // A right click opens it too; a click elsewhere hides it without a choice.
    Press(50, 30, GUIClick_RightDown, GUIClick_RightUp);
    EXPECT_TRUE(list.Visible);
    Press(150, 150); // the window's body
    EXPECT_FALSE(list.Visible);
    EXPECT_EQ(list.selected, 4);
    EXPECT_EQ(Calls(), "2;3;4;");
    // A focus moved by script hides it too.
    Press(50, 30);
    ASSERT_TRUE(list.Visible);
    // The focus goes from the list to its own box, and that is enough to hide the list.
    ASSERT_TRUE(Run("__InterfaceData.d:Focus()"));
    EXPECT_FALSE(list.Visible);

    // No rows to show: an empty list of height 8 that still takes the focus.
    struct Case {
        const char* setup;
        int rows, height;
    };
    // Six entries are present, so the rows shown are HeightInLines limited to 0..6, and the height
    // is rows * 11 + 8. A setting of 9 gives 6 rows and 74, and -3 gives 0 rows and 8.
    const Case cases[] = {
        {"d.HeightInLines = 0", 0, 8},
        {"d.HeightInLines = 2", 2, 30},
        {"d.HeightInLines = 9", 6, 74},
        {"d.HeightInLines = -3", 0, 8},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(Run(std::string("local d = __InterfaceData.d ") + k.setup));
        Press(50, 30);
        EXPECT_TRUE(list.Visible) << k.setup;
        EXPECT_TRUE(list.focused) << k.setup;
        EXPECT_EQ(list.rows, k.rows) << k.setup;
        EXPECT_EQ(list.height, k.height) << k.setup;
        // Hides the list again, so the next case opens it afresh with its own HeightInLines.
        Press(150, 150);
    }
}

TEST_F(DropBox, ADisabledBoxNeitherOpensNorDrawsItsArrowButStillCallsItsHoverHandlers)
{
    GUIDropBox& box = Make();
    ASSERT_TRUE(Run("local d = __InterfaceData.d d:AddEntry('one') d.Enabled = false __InterfaceData.hovers = '' "
                    "d.OnMouseOver = function() __InterfaceData.hovers = __InterfaceData.hovers .. 'o' end "
                    "d.OnMouseNotOver = function() __InterfaceData.hovers = __InterfaceData.hovers .. 'n' end"));
    Press(50, 30);
    EXPECT_FALSE(box.List()->Visible);
    EXPECT_FALSE(box.pressed);
    // x 110 lies on the arrow, which covers x 100 to 114. Hover is tracked on a disabled box too,
    // so each handler runs once and the log reads "on".
    manager().MouseMove(ui.get(), 110, 30);
    EXPECT_TRUE(box.arrow_hovered);
    manager().MouseMove(ui.get(), 150, 150);
    EXPECT_FALSE(box.arrow_hovered);
    EXPECT_EQ(std::string(Data("hovers").s->bytes), "on");
    const std::vector<std::string> lines = Queued(Window());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("standardscrollbar"), std::string::npos) << line;
    // Nothing was chosen in this test, so the text looked for is that of the first entry added,
    // already selected.
    bool text = false;
    for (const std::string& line : lines)
        text = text || line.find("text=\"one\"") != std::string::npos;
    EXPECT_TRUE(text) << "the selected entry still shows";
}

TEST_F(DropBox, AScriptThatClosesTheInnerListLeavesABoxWithoutOne)
{
    // Run under ASan: a list used after it went shows there.
    GUIDropBox& box = Make();
    // Taken after Make, so it includes the box and its list. The later checks expect one less once
    // the list is gone and two less once the box is closed as well.
    const size_t controls = Window().ControlCount();
    ASSERT_TRUE(Run("local d = __InterfaceData.d d:AddEntry('one') d:AddEntry('two') "
                    "d.OnSelectionChanged = function(l) l:Close() end"));
    Press(50, 30);
    // The handler closes the list while the list is still handling the press that called it. The
    // release then arrives at a point where the list no longer is.
    Click(GUIClick_LeftDown, 50, RowY(1)); // selects, and the handler closes the list
    Click(GUIClick_LeftUp, 50, RowY(1));
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(box.List(), nullptr);
    EXPECT_EQ(Window().ControlCount(), controls - 1);
    EXPECT_EQ(Window().FocusedControl(), nullptr);

    // The box goes on without it: clicks open nothing, it draws no entry, ticks move nothing.
    Press(50, 30);
    EXPECT_FALSE(box.pressed);
    box.Tick(0.1f);
    for (const std::string& line : Queued(Window()))
        EXPECT_EQ(line.find("text="), std::string::npos) << line;
    // Members that need the list say it is gone; the others still work.
    for (const char* chunk : {"__InterfaceData.d:AddEntry('x')", "local x = __InterfaceData.d.SelectedEntry",
                              "__InterfaceData.d.SelectedEntry = 'one'", "local x = __InterfaceData.d.Item",
                              "__InterfaceData.d.OnSelectionChanged = nil", "__InterfaceData.d:Sort()"})
        EXPECT_EQ(Message(Failure(chunk)), "Attempt to access List that no longer exists") << chunk;
    // HeightInLines and Enabled can be set and read back because the box holds them itself.
    EXPECT_EQ(ChunkResult("d", "d.HeightInLines = 2 d.Enabled = false r = d.HeightInLines .. tostring(d.Enabled)"),
              "2false");
    // And it closes without a list to take.
    ASSERT_TRUE(Run("__InterfaceData.d:Close()"));
    EXPECT_EQ(Window().ControlCount(), controls - 2);
}

TEST_F(DropBox, ItDrawsBoxTextAndArrowAndItsListFollowsAMove)
{
    GUIDropBox& box = Make();
    GUIWindow& w = Window();
    // Clearing the window's own colours leaves exactly the box's three draws in the queue, so they
    // can be checked by index.
    w.InteriorColor = {0, 0, 0, 0};
    w.BorderColor = {0, 0, 0, 0};
    // Colours are drawn whatever their alpha; the text only for a selected entry with a text.
    box.background_color[3] = 0;
    std::vector<std::string> lines = Queued(w);
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    // Screen rectangle: 10 + 5 and 20 + 6 for the corner, then 100 and 18 further, so the right
    // and bottom edges are exclusive.
    EXPECT_EQ(lines[0], "colored_quad z=0.939 rect=15,26,115,44 colour=0.1,0.2,0.3,0");
    EXPECT_EQ(lines[1].rfind("textured_quad z=0.937 rect=100,26,115,44 texture=\"art/interface/standardscrollbar\" "
                             "source=0,47,16,64 colour=0.7,0.8,0.9,1 filtered=0 greyed=0",
                             0),
              0u)
        << lines[1];
    EXPECT_EQ(lines[2], "outline z=0.934 rect=15,26,115,44 colour=0.4,0.5,0.6,1");

    ASSERT_TRUE(Run("__InterfaceData.d:AddEntry(\"a<span color='00ff00'>a</span>\") "
                    "__InterfaceData.d:AddEntry('')"));
    struct State {
        bool pressed, hovered;
        int selected;
        const char* cell;
        bool text;
    };
    // The arrow's cell moves 16 pixels across for hover and 32 for pressed, and pressed wins when
    // both are set. The last two states draw no text: entry 1 is empty, and index 9 is past the
    // two entries.
    const State states[] = {{false, false, 0, "source=0,47,16,64", true},
                            {false, true, 0, "source=16,47,32,64", true},
                            {true, true, 1, "source=32,47,48,64", false},
                            {false, false, 9, "source=0,47,16,64", false}};
    for (const State& s : states) {
        box.pressed = s.pressed;
        box.arrow_hovered = s.hovered;
        box.List()->selected = s.selected;
        lines = Queued(w);
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        EXPECT_NE(all.find(s.cell), std::string::npos) << all;
        // The markup is gone from the drawn text, leaving "aa": the first letter has the box's
        // text colour and the second the span's green, both at the box's alpha 0.75. The text
        // starts 4 in from the box's corner.
        EXPECT_EQ(all.find("text z=0.937 at=19,30 font=\"Test\" 10 range=0+2 text=\"aa\" colours=0:1,0.5,0;1:0,1,0 "
                           "alpha=0.75") != std::string::npos,
                  s.text)
            << all;
    }

    // A timed move: the list takes the box's place once the move completes.
    ASSERT_TRUE(Run("__InterfaceData.d:Move(20, 30, 0.5)"));
    manager().FrameUpdate(ui.get(), 0.25f);
    // Halfway through the half-second move the list is still at its old place.
    EXPECT_EQ(box.List()->x, 5);
    manager().FrameUpdate(ui.get(), 0.3f);
    // Move's arguments are offsets: 5 + 20 gives 25 and 6 + 30 gives 36, with the list another 18
    // below.
    EXPECT_EQ(box.x, 25);
    EXPECT_EQ(box.List()->x, 25);
    EXPECT_EQ(box.List()->y, 36 + 18);
}

TEST_F(DropBox, ScriptMembersActOnTheInnerList)
{
    GUIDropBox& box = Make();
    GUIList& list = *box.List();
    struct Case {
        const char* chunk; // run with d = the box
        const char* result;
    };
    // The cases run in order on one box, so each builds on the entries and selection left before
    // it. Item and RemoveEntry count from 1, while GetSelectedEntry returns an index from 0: after
    // the sort to 5, a, b, 'a' is Item[2] but comes back with 1. Removing the selected 'b' leaves
    // an empty selection. Enabled follows Lua truth, so 0 is true and nil is false.
    const Case cases[] = {
        {"d:AddEntry('b', 2) d:AddEntry('5') d:AddEntry('a', 1) r = d.Item.last .. d.Item[1]", "3b"},
        {"d:Sort() r = d.Item[1] .. d.Item[3]", "5b"},
        {"d.SelectedEntry = 5 r = d.SelectedEntry", "5"},
        {"d.SelectedEntry = 'a' local t, v = d:GetSelectedEntry() r = t .. v", "a1"},
        {"d.SelectedEntry = {} r = d.SelectedEntry", "a"},
        {"d:SimulateScroll(1) r = d.SelectedEntry", "b"},
        {"d:RemoveEntry(3) r = '[' .. d.SelectedEntry .. ']' .. d.Item.last", "[]2"},
        {"r = tostring(d.Enabled)", "true"},
        {"d.Enabled = 0 r = tostring(d.Enabled)", "true"},
        {"d.Enabled = nil r = tostring(d.Enabled)", "false"},
        {"d.HeightInLines = 6.8 r = d.HeightInLines", "6"},
        {"d.HeightInLines = 'x' r = d.HeightInLines", "0"},
        {"d.OnSelectionChanged = function() end r = tostring(__InterfaceData.d.Width == 100)", "true"},
        {"r = d.Height .. ',' .. d.DepthPos", "18,1"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ChunkResult("d", k.chunk), k.result) << k.chunk;
    // The handler assigned through the box ends up on the list.
    EXPECT_FALSE(list.OnSelectionChanged.IsEmpty());

    struct Error {
        const char* chunk;
        const char* message;
    };
    // OnSelectionChanged can be assigned through the box but not read back, and some names a list
    // might offer are not members of the box.
    const Error errors_[] = {
        {"local x = __InterfaceData.d.OnSelectionChanged", "GUIDropBox has no member named \"OnSelectionChanged\""},
        {"__InterfaceData.d:Clear()", "GUIDropBox has no member named \"Clear\""},
        {"__InterfaceData.d:FillFromTable({})", "GUIDropBox has no member named \"FillFromTable\""},
        {"local x = __InterfaceData.d.SelectedEntryIndex", "GUIDropBox has no member named \"SelectedEntryIndex\""},
        {"local x = __InterfaceData.d.Entry", "GUIDropBox has no member named \"Entry\""},
        {"__InterfaceData.d:AddEntry()", "Incorrect number of paramters wanted 1 or 2 got 0"},
    };
    for (const Error& e : errors_)
        EXPECT_EQ(Message(Failure(e.chunk)), e.message) << e.chunk;
    // Called with a dot, the method gets 1 in place of the box, and the message must name the type
    // it wanted.
    EXPECT_NE(Message(Failure("__InterfaceData.d.AddEntry(1, 'x')")).find("GUIDropBox"), std::string::npos);

    // Item is fetched before the close because it outlives the box as a script value. Using it
    // afterwards reports the missing List, since it refers to the list and not to the box.
    ASSERT_TRUE(Run("__InterfaceData.item = __InterfaceData.d.Item __InterfaceData.d:Close()"));
    EXPECT_EQ(Message(Failure("__InterfaceData.d:AddEntry('x')")), "Attempt to access already destroyed GUIDropBox");
    EXPECT_EQ(Message(Failure("local x = __InterfaceData.d.Enabled")), "Attempt to access DropBox that no longer exists");
    EXPECT_EQ(Message(Failure("local x = __InterfaceData.item.last")), "Attempt to access List that no longer exists");
}

} // namespace
