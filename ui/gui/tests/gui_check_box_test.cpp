// Check boxes and radials: their size and label, the toggle under the mouse
// driver, the radial group of a window, the hover that calls no script, their
// draw and their script members.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/handle_names.h"
#include "ui/gui/gui_check_box.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window_draw.h"
#include "ui/gui/tests/golden_image.h"
#include "ui/gui/tests/gui_script_support.h"

namespace {

using guitest::Message;

// Creates check boxes and radials from Lua inside a live window, drives them, and compares their
// C++ fields with what script and the draw queue show. The tests share the Lua table
// __InterfaceData: it holds the windows, the controls under the names given to Make, the font and
// the record of handler calls. A window has to exist before Make can put a control in it, and
// handlers are attached after that. Input comes as screen clicks and mouse moves, as script
// writes, or as direct field writes where a state is wanted without its side effects. A derived
// fixture swaps in the shipped images for a pixel comparison.
class CheckBox : public guitest::GuiScript {
protected:
    // Both images are 64 by 128 at 4 bytes a pixel, so 32768 bytes each. The draw test cuts
    // 32-pixel cells from them, down to 0,96,32,128, which need that size.
    void WriteStartFiles() override
    {
        work.write("Art/Interface/StandardCheckBox.dds", assets::dds_rgba(64, 128, {std::string(64 * 128 * 4, '\x40')}));
        work.write("Art/Interface/StandardRadial.dds", assets::dds_rgba(64, 128, {std::string(64 * 128 * 4, '\x50')}));
    }
    void SetUp() override
    {
        // The base goes first because Run needs the script state it sets up. A failed ASSERT in
        // SetUp makes gtest skip the test body, so no test runs without the font or the recorder.
        GuiScript::SetUp();
        // Height 10; the space advances 4, "a" 6 (1 + 4 + 1).
        work.write("Font/Spaced.dxfont", render_test::font_file({{' ', 0, 0, 4}, {'a', 1, 4, 1}, {'?', 0, 3, 0}}));
        ASSERT_TRUE(Run("__InterfaceData.spaced = LoadFont('Font/Spaced.dxfont')"));
        // Appends 1 or 0 for each call, and a ? when the control passed is not the one kept as c.
        // Turning c on and then off reads "10"; a wrong control spoils the comparison.
        ASSERT_TRUE(Run("__InterfaceData.changes = ''\n"
                        "__InterfaceData.changed = function(c, on) __InterfaceData.changes = "
                        "__InterfaceData.changes .. (on and '1' or '0') .. (c == __InterfaceData.c and '' or '?') end"));
    }

    // A check box or radial of window value w at (x, y) in window coordinates, kept as
    // __InterfaceData[name].
    GUICheckBox& Make(const char* method, int x, int y, const char* name, const std::string& label = "aaaa",
                      const char* window = "w")
    {
        // The call passes 19 arguments. The label lands inside a double-quoted Lua string, so it
        // must hold no double quote or backslash; that is why the markup in the tests uses single
        // quotes. The names follow a dot and so must be Lua identifiers.
        EXPECT_TRUE(Run(std::string("__InterfaceData.") + name + " = __InterfaceData." + window + ":" + method + "(" +
                        std::to_string(x) + ", " + std::to_string(y) +
                        ", 0, 0, 1, 0.1, 0.2, 0.3, 1, 0.4, 0.5, 0.6, 1, \"" + label +
                        "\", 1, 0.5, 0, 0.75, __InterfaceData.spaced)"))
            << (errors().empty() ? "" : errors().back());
        const LuaValue v = Data(name);
        // Lua holds a handle, not the object, so the manager has to find the control from it. The
        // cast gives null if the control found is of another kind.
        auto* c = v.IsHandleValue() ? dynamic_cast<GUICheckBox*>(manager().FindControl(v.u)) : nullptr;
        EXPECT_NE(c, nullptr);
        return *c;
    }
    std::string Changes() { return Data("changes").s->bytes; }
};

TEST_F(CheckBox, ItIsSizedByItsFontAndLabelAndParsesTheMarkup)
{
    GUIWindow& w = ScriptWindow(); // at (10, 20)
    GUICheckBox& c = Make("CreateCheckBox", 5, 6, "c", "a<span color='ff0000'>aa</span>a");
    EXPECT_FALSE(c.Radial());
    EXPECT_EQ(c.width, 10 + 4 + 23); // box, space, label (6 + 6 + 6 + 5: the first "a" has no before)
    EXPECT_EQ(c.height, 10);
    EXPECT_EQ(c.text, "aaaa");
    // The keys are offsets into the text without its markup. The span starts before offset 1 and
    // ends before offset 3, where the label's own colour returns.
    EXPECT_EQ(c.colours, (GUIColorMap{{0, {1, 0.5f, 0}}, {1, {1, 0, 0}}, {3, {1, 0.5f, 0}}}));
    EXPECT_EQ(c.box_color, (GUIColor{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(c.mark_color, (GUIColor{0.4f, 0.5f, 0.6f, 1}));
    // Ten times the depth position 1, which is what script reads back as DepthPos.
    EXPECT_EQ(c.depth, 10);
    EXPECT_TRUE(c.HoldsInput());
    EXPECT_TRUE(LuaIsHandleTypeNamed(ui.get(), Data("c").tag, gui_check_box_type));

    GUICheckBox& r = Make("CreateRadial", 0, 0, "r");
    EXPECT_TRUE(r.Radial());
    EXPECT_TRUE(LuaIsHandleTypeNamed(ui.get(), Data("r").tag, gui_check_box_type)) << "radials are check boxes";

    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreateRadial(1, 2)")),
              "Incorrect number of paramters wanted 19 got 2");
    // The next call has the right number of arguments, so it passes the count check and fails on
    // the string in the font's place. The count taken here shows that a refused call leaves no
    // control behind.
    const size_t before = w.ControlCount();
    const std::string wrong_font = Message(Failure(
        "__InterfaceData.w:CreateCheckBox(0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 'x', 1, 1, 1, 1, 'font')"));
    EXPECT_NE(wrong_font.find("19"), std::string::npos) << wrong_font;
    EXPECT_EQ(w.ControlCount(), before);
}

TEST_F(CheckBox, ALeftPressAndReleaseInsideToggleIt)
{
    ScriptWindow(); // at (10, 20); the check box covers x 15..52, y 26..36
    GUICheckBox& c = Make("CreateCheckBox", 5, 6, "c");
    ASSERT_TRUE(Run("__InterfaceData.c.OnCheckChanged = __InterfaceData.changed"));
    struct Step {
        int kind, x, y;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* changes; // what OnCheckChanged heard, in order
        bool pressed_after;
    };
    // A press alone changes nothing; the toggle comes with a release inside. With the left edge at
    // 15 and the right at 52, x 60 is outside, and so is x 12, which is -3 relative to the
    // control.
    const Case cases[] = {
        {"a click on the label", {{GUIClick_LeftDown, 45, 30}, {GUIClick_LeftUp, 45, 30}}, "1", false},
        {"two clicks", {{0, 16, 27}, {3, 16, 27}, {0, 16, 27}, {3, 16, 27}}, "10", false},
        {"a right press between does not clear the press",
         {{GUIClick_LeftDown, 20, 30}, {GUIClick_RightDown, 20, 30}, {GUIClick_LeftUp, 20, 30}}, "1", false},
        {"released outside", {{GUIClick_LeftDown, 20, 30}, {GUIClick_LeftUp, 60, 30}}, "", false},
        {"released left of it (negative)", {{GUIClick_LeftDown, 20, 30}, {GUIClick_LeftUp, 12, 30}}, "", false},
        {"a double click toggles once and stays pressed",
         {{0, 20, 30}, {3, 20, 30}, {0, 20, 30}, {GUIClick_LeftDouble, 20, 30}}, "1", true},
        {"a right click", {{GUIClick_RightDown, 20, 30}, {GUIClick_RightUp, 20, 30}}, "", false},
    };
    for (const Case& k : cases) {
        // All rows use one check box, and the double-click row ends with pressed still set, so the
        // flags and the record start afresh for each row.
        c.Checked = false;
        c.pressed = false;
        ASSERT_TRUE(Run("__InterfaceData.changes = ''"));
        for (const Step& s : k.steps)
            Click(s.kind, s.x, s.y);
        EXPECT_EQ(Changes(), k.changes) << k.name;
        // Starting from off, an odd number of calls means on: "1" has length 1 and ends on, "10"
        // has length 2 and ends off.
        EXPECT_EQ(c.Checked, std::string(k.changes).size() % 2 == 1) << k.name;
        EXPECT_EQ(c.pressed, k.pressed_after) << k.name;
    }
    // The press that a double click leaves outlasts a later release, which reaches no control
    // (the double click's release cleared the window's pressed control); an event outside
    // clears it.
    for (int kind : {0, 3, 0, 7})
        Click(kind, 20, 30);
    Click(GUIClick_LeftUp, 20, 30);
    EXPECT_TRUE(c.pressed);
    // Given straight to the control, because the window has no pressed control left to pass a
    // release to. The x of 50 is relative to the control and lies past its width of 37.
    GUIClickEvent outside;
    outside.kind = GUIClick_RightUp;
    outside.cursor_x = 50;
    c.Click(ui.get(), outside);
    EXPECT_FALSE(c.pressed) << "any event outside clears it";
}

TEST_F(CheckBox, ARadialTurnsOnAndClearsTheOtherRadialsOfItsWindowOnly)
{
    ScriptWindow();
    // The second window opens at x 300, so clicks at x 15 reach the first window alone.
    auto args = WindowArguments();
    args[1] = "300";
    ScriptWindow(args, "v");
    GUICheckBox& r1 = Make("CreateRadial", 0, 0, "r1");
    GUICheckBox& r2 = Make("CreateRadial", 0, 20, "r2");
    GUICheckBox& r3 = Make("CreateRadial", 0, 40, "r3");
    GUICheckBox& box = Make("CreateCheckBox", 0, 60, "c");
    GUICheckBox& elsewhere = Make("CreateRadial", 0, 0, "r4", "aaaa", "v");
    // The radials get the recorder as well, so the empty record further down proves they stay
    // silent and not merely that no handler was set.
    ASSERT_TRUE(Run("local d = __InterfaceData d.r1.OnCheckChanged = d.changed d.r2.OnCheckChanged = d.changed "
                    "d.r3.OnCheckChanged = d.changed d.c.OnCheckChanged = d.changed"));
    // Direct writes clear no group, so r1 and r3 can both start on, and one click on r2 then has
    // to clear the two of them.
    r1.Checked = r3.Checked = box.Checked = elsewhere.Checked = true;

    auto click = [this](int x, int y) {
        Click(GUIClick_LeftDown, x, y);
        Click(GUIClick_LeftUp, x, y);
    };
    // The radials are 10 high at window y 0, 20 and 40, which is 20, 40 and 60 on screen. So y 45
    // hits r2 and y 25 hits r1.
    click(15, 45); // r2, at (10, 40) on screen
    EXPECT_TRUE(r2.Checked);
    EXPECT_FALSE(r1.Checked);
    EXPECT_FALSE(r3.Checked);
    EXPECT_TRUE(box.Checked) << "check boxes are in no group";
    EXPECT_TRUE(elsewhere.Checked) << "another window's radials are another group";
    click(15, 45);
    EXPECT_TRUE(r2.Checked) << "a second click leaves it on";
    EXPECT_EQ(Changes(), "") << "radials call no OnCheckChanged";

    // A script write clears no other radial and calls nothing.
    ASSERT_TRUE(Run("__InterfaceData.r1.Checked = 1"));
    EXPECT_TRUE(r1.Checked);
    EXPECT_TRUE(r2.Checked);
    // A radial closed from script leaves the group without it.
    // A click on a radial that is on already clears nothing.
    click(15, 25); // r1
    EXPECT_TRUE(r1.Checked);
    EXPECT_TRUE(r2.Checked);
    // A radial closed from script leaves the group without it.
    ASSERT_TRUE(Run("__InterfaceData.r3:Close() __InterfaceData.r1.Checked = false"));
    // r1 was switched off just before, so this click is a real change and clears r2, with r3
    // already gone from the group.
    click(15, 25);
    EXPECT_TRUE(r1.Checked);
    EXPECT_FALSE(r2.Checked);
}

TEST_F(CheckBox, AHandlerThatClosesItsCheckBoxOrItsWindowLeavesNothingStale)
{
    // Run under ASan: a check box or window used after it went shows there.
    for (const char* on_change : {"function(c) c:Close() end", "function(c) __InterfaceData.w:Close() end"}) {
        GUIWindow& w = ScriptWindow();
        // The id is kept because the handler may close the window, after which w must not be used;
        // the lookup by id replaces it.
        const uint32_t id = w.Id();
        Make("CreateCheckBox", 5, 6, "c");
        ASSERT_TRUE(Run(std::string("__InterfaceData.c.OnCheckChanged = ") + on_change));
        Click(GUIClick_LeftDown, 20, 30);
        Click(GUIClick_LeftUp, 20, 30);
        // The streamed message is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(errors().empty()) << on_change << ": " << errors().front();
        // The first handler leaves the window open, so a second click lands where the check box
        // used to be and must not reach it. The second handler closes the window itself, so the
        // lookup may give null.
        if (GUIWindow* still = manager().FindWindow(id)) {
            EXPECT_EQ(still->ControlCount(), 1u) << "the body alone";
            EXPECT_EQ(still->FocusedControl(), nullptr);
            Click(GUIClick_LeftDown, 20, 30);
            Click(GUIClick_LeftUp, 20, 30);
            still->Close(ui.get());
        }
        manager().FrameUpdate(ui.get(), 0.1f);
        EXPECT_EQ(manager().WindowCount(), 0u) << on_change;
    }
}

TEST_F(CheckBox, HoverSetsItsOwnFlagAndCallsNoScript)
{
    ScriptWindow();
    GUICheckBox& c = Make("CreateCheckBox", 5, 6, "c");
    // One handler adds 1 and the other 10, so a failure tells which of them ran: 11 would mean
    // each ran once.
    ASSERT_TRUE(Run("__InterfaceData.hovers = 0\n"
                    "__InterfaceData.c.OnMouseOver = function() __InterfaceData.hovers = __InterfaceData.hovers + 1 end\n"
                    "__InterfaceData.c.OnMouseNotOver = function() __InterfaceData.hovers = __InterfaceData.hovers + 10 end"));
    manager().MouseMove(ui.get(), 20, 30);
    EXPECT_TRUE(c.hover);
    EXPECT_FALSE(c.hovered) << "not the base's flag";
    manager().MouseMove(ui.get(), 80, 30);
    EXPECT_FALSE(c.hover);
    EXPECT_EQ(Data("hovers").n, 0.0f);
}

TEST_F(CheckBox, ItDrawsTheCellsOfItsStateAndTheLabelAfterASpace)
{
    GUIWindow& w = ScriptWindow(); // DepthPos 5: window depth 50, the control's 10
    // The label begins after the box and one space, at 15 + 10 + 4 = 29. Its span closes at the
    // end of the text, so the queued colours change at offsets 0 and 1 alone.
    GUICheckBox& c = Make("CreateCheckBox", 5, 6, "c", "a<span color='00ff00'>a</span>");
    GUICheckBox& r = Make("CreateRadial", 5, 30, "r", "");
    // Box and mark share a square as high as the font: window (10, 20) plus (5, 6) gives 15,26,
    // and 10 more gives 25,36. The mark's z is 0.001 smaller, which queues it after the box.
    const std::string box = "textured_quad z=0.939 rect=15,26,25,36 texture=\"art/interface/standardcheckbox\" ";
    const std::string mark = "textured_quad z=0.938 rect=15,26,25,36 texture=\"art/interface/standardcheckbox\" ";
    struct Case {
        const char* name;
        bool pressed, hover, checked;
        const char* box_cell;
        const char* mark_cell;
    };
    // Press and hover choose the box cell, and Checked alone chooses the mark cell. An unchecked
    // control still queues a mark quad, from the cell 0,32,32,64.
    const Case cases[] = {
        {"normal", false, false, false, "source=0,96,32,128", "source=0,32,32,64"},
        {"hovered and checked", false, true, true, "source=32,0,64,32", "source=0,0,32,32"},
        {"pressed wins over hover", true, true, false, "source=0,64,32,96", "source=0,32,32,64"},
    };
    // With the radial hidden and the interior transparent, the queue holds just the check box's
    // three lines, which the fixed indexes below rely on.
    r.Visible = false;
    w.InteriorColor = {0, 0, 0, 0};
    for (const Case& k : cases) {
        c.pressed = k.pressed;
        c.hover = k.hover;
        c.Checked = k.checked;
        const std::vector<std::string> lines = Queued(w);
        ASSERT_EQ(lines.size(), 3u) << k.name << ": " << ::testing::PrintToString(lines);
        // At one z texts sort before textured quads.
        EXPECT_EQ(lines[0], "text z=0.939 at=29,26 font=\"Test\" 10 range=0+2 text=\"aa\" colours=0:1,0.5,0;1:0,1,0 "
                            "alpha=0.75")
            << k.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the rest of the line is left open.
        EXPECT_EQ(lines[1].rfind(box + k.box_cell + " colour=0.1,0.2,0.3,1 filtered=0 greyed=0", 0), 0u)
            << k.name << ": " << lines[1];
        EXPECT_EQ(lines[2].rfind(mark + k.mark_cell + " colour=0.4,0.5,0.6,1", 0), 0u) << k.name << ": " << lines[2];
    }
    c.Visible = false;
    r.Visible = true;
    const std::vector<std::string> lines = Queued(w);
    ASSERT_EQ(lines.size(), 2u) << "an empty label queues no text";
    // A radial uses the check box's cell layout with its own texture; this is the normal box cell.
    EXPECT_NE(lines[0].find("texture=\"art/interface/standardradial\" source=0,96,32,128"), std::string::npos)
        << lines[0];
}

TEST_F(CheckBox, ScriptMembersReadAndWriteTheStateAndHandler)
{
    ScriptWindow();
    GUICheckBox& c = Make("CreateCheckBox", 5, 6, "c");
    struct Case {
        const char* chunk; // run with c = the check box
        const char* result;
    };
    // The rows run in order on one check box, so the handler is read as nil before 'x' is stored.
    // In Lua 0 counts as true, so writing 0 checks the box, while nil clears it. A handler that is
    // no function is kept and read back as given.
    const Case cases[] = {
        {"r = tostring(c.Checked)", "false"},
        {"c.Checked = 0 r = tostring(c.Checked)", "true"},
        {"c.Checked = nil r = tostring(c.Checked)", "false"},
        {"r = tostring(c.OnCheckChanged == nil)", "true"},
        {"c.OnCheckChanged = 'x' r = c.OnCheckChanged", "x"},
        {"r = c.Width .. ',' .. c.DepthPos", "37,1"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ChunkResult("c", k.chunk), k.result) << k.chunk;
    // Checked was left false by the last nil write: the toggle calls the handler set then.
    EXPECT_FALSE(c.Checked);
    EXPECT_EQ(Message(Failure("__InterfaceData.c.Colour = 1")), "GUICheckBox has no member named \"Colour\"");
    // The Lua value outlives the control it refers to, and reading a member through it then raises
    // an error.
    ASSERT_TRUE(Run("__InterfaceData.c:Close()"));
    EXPECT_EQ(Message(Failure("local x = __InterfaceData.c.Checked")),
              "Attempt to access CheckBox that no longer exists");
}

// The shipped check-box and radial images with a font of the sample data.
class CheckBoxPixels : public CheckBox {
protected:
    // The shipped images take the same paths as the filled ones, so the controls pick them up by
    // name. Binary mode keeps their bytes unchanged.
    void WriteStartFiles() override
    {
        for (const char* name : {"Art/Interface/StandardCheckBox.dds", "Art/Interface/StandardRadial.dds",
                                 "Font/Sans12.dxfont"}) {
            std::ifstream in(std::string(BRX_SOURCE_DIR) + "/data/" + name, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            work.write(name, bytes.str());
        }
    }
};

// Channels may differ by 2 (llvmpipe's filtering and blending round a little differently
// between versions).
TEST_F(CheckBoxPixels, CheckBoxesAndRadialsInTheirStatesMatchTheirGolden)
{
    // Make passes whatever font spaced holds, and SetUp left the small test font there, so it is
    // replaced before the first control is made.
    ASSERT_TRUE(Run("__InterfaceData.spaced = LoadFont('Font/Sans12.dxfont')"));
    auto args = WindowArguments();
    // With the window at 0, 0, the columns at x 4 and 84 and the rows at y 4, 22 and 40 fall
    // inside the 160 by 60 crop.
    args[1] = "0", args[2] = "0", args[12] = "0", args[16] = "0"; // no interior, no frame
    ScriptWindow(args);
    GUICheckBox& plain = Make("CreateCheckBox", 4, 4, "c1", "Plain");
    GUICheckBox& checked = Make("CreateCheckBox", 4, 22, "c2", "<span color='ffd040'>Checked</span>");
    GUICheckBox& hovered = Make("CreateCheckBox", 4, 40, "c3", "Hover");
    GUICheckBox& pressed = Make("CreateRadial", 84, 4, "r1", "Pressed");
    GUICheckBox& on = Make("CreateRadial", 84, 22, "r2", "On");
    Make("CreateRadial", 84, 40, "r3", "Off");
    // The radial labelled "Off" is left out, so it keeps the box and mark colours that Make passed
    // and the golden shows tinted cells too.
    for (GUICheckBox* c : {&plain, &checked, &hovered, &pressed, &on})
        c->box_color = c->mark_color = {1, 1, 1, 1};
    // The states are written directly because one mouse could not hover one control while holding
    // down another in the same frame.
    checked.Checked = true;
    hovered.hover = true;
    pressed.pressed = true;
    on.Checked = true;

    const guitest::rgb_image frame = guitest::DrawOnGrey(manager());
    const guitest::rgb_image crop = guitest::Crop(frame, 160, 60);
    EXPECT_TRUE(guitest::MatchesGolden(crop, "check_boxes", 2));
}

} // namespace
