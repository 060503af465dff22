// The control base: placement in its window with alignments and a timed move,
// the clipped hit test and the hover handlers.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/gui/tests/gui_test_support.h"

namespace {

using guitest::Gui;
using guitest::TestControl;

using Control = Gui;

TEST_F(Control, PlacementFollowsItsAlignments)
{
    GUIWindow& window = MakeWindow(0, 0, 1, 200, 100);
    struct Case {
        const char* name;
        int32_t align, offset, size;
        int32_t placed; // along a window side of 200 pixels
    };
    // Centring drops the half pixel: a size of 101 leaves 99 pixels, and 49.5 becomes 49. A
    // control wider than the window starts left of it, (200 - 210) / 2 = -5. The offset is added
    // after centring: 50 + 7 = 57.
    const Case cases[] = {
        {"near", GUIAlign_Near, 17, 10, 17},
        {"far: the offset is the distance of its left edge from the right side", GUIAlign_Far, 17, 10, 183},
        {"centred, odd width", GUIAlign_Center, 0, 101, 49},
        {"centred, wider than the window", GUIAlign_Center, 0, 210, -5},
        {"centred with an offset", GUIAlign_Center, 7, 100, 57},
        {"any other value centres", 9, 0, 100, 50},
    };
    for (const Case& c : cases) {
        TestControl control(window, c.offset, c.offset, c.align, c.align, 0, c.size, c.size);
        int32_t px = 0;
        int32_t py = 0;
        // The window's sides are arguments, so 200 is given for both although this window is 100
        // high, and one expected value serves both axes.
        control.PositionInWindow(200, 200, px, py);
        EXPECT_EQ(px, c.placed) << c.name;
        EXPECT_EQ(py, c.placed) << c.name;
    }
}

TEST_F(Control, ATimedMoveCountsItsFractionUntilTheTickThatEndsIt)
{
    GUIWindow& window = MakeWindow(0, 0, 1, 200, 100);
    TestControl& control = AddControl(window, 20, 30, 0, 10, 10);
    control.move_dx = 15.0f;
    control.move_dy = -7.0f;
    control.move_elapsed = 0.0f;
    control.move_duration = 2.0f;
    int32_t px = 0;
    int32_t py = 0;
    // One of two seconds gives half the way: 20 + 7.5 and 30 - 3.5. Only the computed position
    // moves meanwhile; x and y keep the starting point.
    control.Tick(1.0f);
    control.PositionInWindow(200, 100, px, py);
    EXPECT_EQ(px, 27); // 27.5 truncated
    EXPECT_EQ(py, 26); // 26.5 truncated
    EXPECT_EQ(control.x, 20);
    EXPECT_EQ(control.y, 30);
    // The elapsed time now reaches the duration, so the whole distance goes into x and y (20 + 15
    // and 30 - 7). The duration of -1 marks the move as over; otherwise the distance would count a
    // second time in the computed position.
    window.Tick(ui.get(), 1.0f, -1, -1); // the window ticks its controls
    control.PositionInWindow(200, 100, px, py);
    EXPECT_EQ(control.x, 35);
    EXPECT_EQ(control.y, 23);
    EXPECT_EQ(px, 35);
    EXPECT_EQ(py, 23);
    EXPECT_EQ(control.move_duration, -1.0f);
}

TEST_F(Control, TheHitTestClipsToTheWindowAndMakesTheEventRelative)
{
    GUIWindow& window = MakeWindow(100, 50, 1, 200, 100);
    TestControl control(window, 0, 0, GUIAlign_Near, GUIAlign_Near, 0, 30, 20);
    struct Case {
        const char* name;
        int32_t sx, sy; // the control's screen position
        int32_t cx, cy; // the cursor
        bool hit;
        int32_t rel_x, rel_y; // the copy's cursor afterwards
    };
    const Case cases[] = {
        {"inside", 120, 60, 125, 65, true, 5, 5},
        {"right and bottom edges are outside", 120, 60, 150, 80, false, 30, 20},
        {"sticking out on the left: relative to the window's edge", 90, 60, 102, 61, true, 2, 1},
        {"the part outside the window is no hit", 90, 60, 95, 61, false, -5, 1},
        {"sticking out at the bottom", 120, 140, 121, 151, false, 1, 11},
    };
    for (const Case& c : cases) {
        GUIClickEvent copy;
        copy.cursor_x = c.cx;
        copy.cursor_y = c.cy;
        copy.press[0] = {c.cx, c.cy};
        copy.press[2] = {-1, -1};
        // The last four arguments are the window's screen edges, 100 + 200 and 50 + 100 being the
        // far ones. The control's rectangle is cut to them, and the copy becomes relative to the
        // cut corner: with the control at 90 that corner is 100, so cursor 102 gives 2. A miss
        // converts the copy as well.
        EXPECT_EQ(control.HitTest(c.sx, c.sy, c.cx, c.cy, copy, 100, 50, 300, 150), c.hit) << c.name;
        EXPECT_EQ(copy.cursor_x, c.rel_x) << c.name;
        EXPECT_EQ(copy.cursor_y, c.rel_y) << c.name;
        EXPECT_EQ(copy.press[0].x, c.rel_x) << c.name << ": press points move with the cursor";
        EXPECT_EQ(copy.press[2].x, -1 - std::max(c.sx, 100)) << c.name << ": an unset press point too";
    }
}

TEST_F(Control, HoverCallsItsHandlersOncePerChange)
{
    GUIWindow& window = MakeWindow(0, 0, 1, 200, 100);
    TestControl& control = AddControl(window, 0, 0, 0, 10, 10);
    control.OnMouseNotOver = Function("function(self) __InterfaceData.out = self end");
    control.MouseOver(ui.get(), 3, 4); // no OnMouseOver: hovered all the same
    EXPECT_TRUE(control.hovered);
    control.MouseNotOver(ui.get());
    EXPECT_FALSE(control.hovered);
    // The handler's self arrives here as the control's id.
    EXPECT_EQ(Data("out").n, static_cast<float>(control.Id()));

    control.OnMouseOver = Function("function(self, at) __InterfaceData.calls = (__InterfaceData.calls or 0) + 1 "
                                   "__InterfaceData.at = at.CurX * 100 + at.CurY end");
    control.MouseOver(ui.get(), 3, 4);
    // The control is hovered already, so the handler is not called again: the count stays 1 and
    // the position stays that of the first call, 3 * 100 + 4 = 304.
    control.MouseOver(ui.get(), 5, 6);
    EXPECT_EQ(Data("calls").n, 1.0f);
    EXPECT_EQ(Data("at").n, 304.0f);
    control.MouseNotOver(ui.get());
    control.MouseNotOver(ui.get());
    EXPECT_FALSE(control.hovered);

    // Adding to nil raises a script error. It has to be recorded once and leave the script stack
    // empty, or every failing hover would leave values behind.
    control.OnMouseOver = Function("function(self) local x = nil + 1 end");
    control.MouseOver(ui.get(), 1, 1);
    EXPECT_TRUE(control.hovered) << "a failing handler changes nothing of the control";
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(ui->GetTop(), 0);
}

} // namespace
