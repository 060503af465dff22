// Mouse dispatch seen from the controls: the click kinds a double click gives,
// a press that no window takes, a window dragged by its title strip past its
// own edge, and script handlers that close their control, their window or
// every window while the dispatch runs for them (run these under ASan: a
// control or window used after it went shows there).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/gui/tests/gui_script_support.h"

namespace {

using guitest::Gui;
using guitest::GuiScript;
using guitest::TestControl;

// A control that also counts the movement it is given.
class MovingControl : public TestControl {
public:
    using TestControl::TestControl;
    void MouseMove(LuaState*, const GUIMoveEvent& event) override { moves.push_back(event); }
    void Drag(LuaState*, const GUIMoveEvent& event) override { drags.push_back(event); }
    std::vector<GUIMoveEvent> moves;
    std::vector<GUIMoveEvent> drags;
};

class Dispatch : public Gui {
protected:
    MovingControl& AddMoving(GUIWindow& window, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        auto control = std::make_unique<MovingControl>(window, x, y, GUIAlign_Near, GUIAlign_Near, 1, width, height);
        return static_cast<MovingControl&>(window.AddControl(std::move(control)));
    }
    static std::vector<int32_t> Kinds(const TestControl& control)
    {
        std::vector<int32_t> kinds;
        for (const GUIClickEvent& e : control.clicks)
            kinds.push_back(e.kind);
        return kinds;
    }
};

TEST_F(Dispatch, ADoubleClickGivesLeftDownLeftUpLeftDownLeftDouble)
{
    GUIWindow& window = MakeWindow(10, 10, 1, 100, 100);
    TestControl& control = AddControl(window, 5, 5, 1, 20, 20);
    for (int32_t kind : {GUIClick_LeftDown, GUIClick_LeftUp, GUIClick_LeftDown, GUIClick_LeftDouble})
        Click(kind, 20, 22);
    EXPECT_EQ(Kinds(control), (std::vector<int32_t>{0, 3, 0, 7}));
    for (const GUIClickEvent& e : control.clicks) {
        EXPECT_EQ(e.cursor_x, 5) << "relative to the control";
        EXPECT_EQ(e.cursor_y, 7);
        EXPECT_EQ(e.press[0].x, 5) << "the press point converted too";
        EXPECT_EQ(e.press[1].x, -1 - 15) << "a press point never set, converted like any other";
    }
    EXPECT_EQ(window.PressedControl(0), nullptr) << "the double kind released it";
    EXPECT_EQ(manager().CapturedWindow(0), nullptr);
    EXPECT_FALSE(manager().held[0]);
    EXPECT_EQ(manager().FocusedWindow(), &window);
}

TEST_F(Dispatch, APressOutsideEveryWindowIsTakenByNoneButTakesTheirFocusedControls)
{
    GUIWindow& open = MakeWindow(0, 0, 1, 50, 50);
    TestControl& in_open = AddControl(open, 0, 0, 1, 20, 20);
    GUIWindow& locked = MakeWindow(100, 0, 1, 50, 50);
    TestControl& in_locked = AddControl(locked, 0, 0, 1, 20, 20);
    GUIWindow& hidden = MakeWindow(200, 0, 1, 50, 50);
    TestControl& in_hidden = AddControl(hidden, 0, 0, 1, 20, 20);
    Click(GUIClick_LeftDown, 205, 5);
    Click(GUIClick_LeftUp, 205, 5);
    open.SetFocusedControl(ui.get(), &in_open);
    locked.SetFocusedControl(ui.get(), &in_locked);
    ASSERT_EQ(open.FocusedControl(), &in_open);
    ASSERT_EQ(hidden.FocusedControl(), &in_hidden);
    ASSERT_EQ(manager().FocusedWindow(), &hidden);
    locked.InputLocked = true;
    hidden.Visible = false;

    Click(GUIClick_RightDown, 400, 300);
    EXPECT_EQ(manager().CapturedWindow(1), nullptr);
    EXPECT_EQ(manager().FocusedWindow(), &hidden) << "the focused window stays";
    EXPECT_TRUE(hidden.has_focus);
    EXPECT_TRUE(manager().held[1]);
    EXPECT_EQ(manager().press_points[1].x, 400);
    EXPECT_EQ(open.FocusedControl(), nullptr) << "offered the press, it hit none of its controls";
    EXPECT_EQ(in_open.lost_focus, 1);
    EXPECT_EQ(locked.FocusedControl(), &in_locked) << "a locked window is not offered the press";
    EXPECT_EQ(hidden.FocusedControl(), &in_hidden) << "nor a hidden one";
    EXPECT_TRUE(in_open.clicks.empty());
    Click(GUIClick_RightUp, 400, 300);
    EXPECT_FALSE(manager().held[1]);
}

TEST_F(Dispatch, ATitleDragFollowsTheCursorPastTheWindowAndMovesNoControlUnderIt)
{
    GUIWindow& dragged = MakeWindow(10, 40, 2, 100, 50, true);
    MovingControl& inside = AddMoving(dragged, 0, 0, 100, 50);
    GUIWindow& other = MakeWindow(300, 300, 1, 100, 100);
    MovingControl& below = AddMoving(other, 0, 0, 100, 100);

    manager().MouseMove(ui.get(), 50, 30); // over the strip: no window captured, the control is not under it
    EXPECT_TRUE(inside.moves.empty());
    Click(GUIClick_LeftDown, 50, 30);
    ASSERT_TRUE(dragged.TitleDrag());
    EXPECT_EQ(manager().CapturedWindow(0), &dragged);
    EXPECT_TRUE(inside.clicks.empty()) << "the strip is no control's";

    manager().MouseMove(ui.get(), 350, 350); // far outside the window, over the other one's control
    EXPECT_EQ(dragged.x, 310);
    EXPECT_EQ(dragged.y, 360);
    EXPECT_TRUE(below.moves.empty()) << "a captured window: no MouseMove for controls";
    EXPECT_TRUE(inside.drags.empty()) << "a title drag drags no control";
    manager().MouseMove(ui.get(), 340, 345);
    EXPECT_EQ(dragged.x, 300);
    EXPECT_EQ(dragged.y, 355);
    Click(GUIClick_LeftUp, 340, 345);
    EXPECT_FALSE(dragged.TitleDrag());
    EXPECT_EQ(manager().CapturedWindow(0), nullptr);
    manager().MouseMove(ui.get(), 341, 360);
    EXPECT_EQ(dragged.x, 300) << "the release ended it";
    EXPECT_FALSE(inside.moves.empty()) << "without a capture the control under the cursor moves";

    struct Case {
        const char* name;
        int32_t kind;
        int32_t horizontal_align;
    };
    const Case no_drag[] = {
        {"a right press in the strip", GUIClick_RightDown, GUIAlign_Near},
        {"a middle press in the strip", GUIClick_MiddleDown, GUIAlign_Near},
        {"a window not aligned ToLeft", GUIClick_LeftDown, GUIAlign_Center},
    };
    for (const Case& c : no_drag) {
        GUIWindow& w = MakeWindow(0, 600, 3, 100, 50, true);
        w.horizontal_align = c.horizontal_align;
        int32_t sx = 0;
        int32_t sy = 0;
        ASSERT_TRUE(w.GetScreenPosition(sx, sy));
        Click(c.kind, sx + 10, sy - 10);
        EXPECT_EQ(manager().FocusedWindow(), &w) << c.name << ": taken";
        EXPECT_FALSE(w.TitleDrag()) << c.name;
        Click(c.kind == GUIClick_RightDown ? GUIClick_RightUp : c.kind == GUIClick_MiddleDown ? GUIClick_MiddleUp
                                                                                             : GUIClick_LeftUp,
              sx + 10, sy - 10);
        w.Close(ui.get());
        manager().FrameUpdate(ui.get(), 0.0f);
    }
}

TEST_F(Dispatch, AControlDraggedGetsCoordinatesRelativeToItsCorner)
{
    GUIWindow& window = MakeWindow(10, 10, 1, 100, 100);
    MovingControl& control = AddMoving(window, 20, 30, 40, 40);
    Click(GUIClick_LeftDown, 35, 45);
    manager().MouseMove(ui.get(), 200, 5);
    ASSERT_EQ(control.drags.size(), 1u);
    const GUIMoveEvent& e = control.drags[0];
    EXPECT_EQ(e.cursor_x, 170);
    EXPECT_EQ(e.cursor_y, -35);
    EXPECT_EQ(e.press[0].x, 5);
    EXPECT_EQ(e.press[0].y, 5);
    EXPECT_TRUE(e.drag[0]);
    EXPECT_FALSE(e.drag[1]);
}

// A control may reach past its window's edge: the cursor over that part counts only while
// the movement's rectangle (last and new position, widened by the press points that were
// set) overlaps the window.
TEST_F(Dispatch, MovementOutsideTheWindowReachesItOnlyThroughTheDirtyRectangle)
{
    GUIWindow& window = MakeWindow(100, 100, 1, 50, 50);
    MovingControl& wide = AddMoving(window, 40, 0, 100, 20); // x 140 to 240 on screen

    manager().MouseMove(ui.get(), 200, 110); // from (-1, -1): the rectangle spans the window
    EXPECT_EQ(window.HoveredControl(), &wide);
    EXPECT_TRUE(wide.hovered);
    EXPECT_EQ(wide.moves.size(), 1u);

    manager().MouseMove(ui.get(), 210, 110); // x 200 to 210 lies right of the window
    EXPECT_EQ(window.HoveredControl(), nullptr);
    EXPECT_FALSE(wide.hovered);
    EXPECT_EQ(wide.moves.size(), 1u) << "never-set press points (-1, -1) do not widen it";

    Click(GUIClick_RightDown, 120, 110); // on the body; the last position becomes the press
    Click(GUIClick_RightUp, 120, 110);
    manager().MouseMove(ui.get(), 205, 110);
    manager().MouseMove(ui.get(), 210, 110); // as before, but the right press point widens it
    EXPECT_EQ(window.HoveredControl(), &wide);
    ASSERT_EQ(wide.moves.size(), 3u);
    EXPECT_EQ(wide.moves[2].cursor_x, 210) << "MouseMove gets screen coordinates";
    EXPECT_EQ(wide.moves[2].last_x, 205);
    EXPECT_EQ(wide.moves[2].press[1].x, 120);

    manager().MouseMove(ui.get(), 130, 140); // into the window, over the body only
    EXPECT_EQ(window.HoveredControl(), &window.Body());
    EXPECT_FALSE(wide.hovered);
}

// Real buttons made by script, whose handlers close things while the dispatch runs for them.
class ClosingHandlers : public GuiScript {
protected:
    // Windows "w" and "v", each with a button "b" / "c" at its top-left corner; every
    // window's OnClose counts.
    void MakeWindows(const std::string& on_push, const std::string& on_over)
    {
        ASSERT_TRUE(Run("__InterfaceData.closed = 0 __InterfaceData.count = function() "
                        "__InterfaceData.closed = __InterfaceData.closed + 1 end"));
        auto args = WindowArguments();
        args[1] = "10", args[2] = "20", args[17] = "true", args[25] = "nil", args[29] = "__InterfaceData.count";
        window = &ScriptWindow(args, "w");
        args[1] = "200";
        other = &ScriptWindow(args, "v");
        for (const char* name : {"w", "v"}) {
            const std::string button = std::string(name) == "w" ? "b" : "c";
            ASSERT_TRUE(Run("__InterfaceData." + button + " = __InterfaceData." + name +
                            ":CreateButton(0, 0, 0, 0, 2, 30, 20, true, {''}, {''}, {''}, {''}, 1, 1, 1, 1, 'OK', "
                            "1, 1, 1, 1, 2, __InterfaceData.font, " +
                            on_push + ", " + on_over + ", nil, nil)"))
                << (errors().empty() ? "" : errors().back());
        }
    }
    GUIWindow* window = nullptr;
    GUIWindow* other = nullptr;
};

TEST_F(ClosingHandlers, AClosedControlWindowOrEveryWindowIsLeftInNoField)
{
    struct Case {
        const char* name;
        const char* on_push;
        size_t windows_left;
    };
    const Case cases[] = {
        {"its own control", "function(b) b:Close() end", 2},
        {"its window", "function(b) __InterfaceData.w:Close() end", 1},
        {"every window", "function(b) __InterfaceData.w:Close() __InterfaceData.v:Close() end", 0},
        {"every window and then itself",
         "function(b) __InterfaceData.v:Close() __InterfaceData.w:Close() b:Close() end", 0},
    };
    for (const Case& c : cases) {
        MakeWindows(c.on_push, "nil");
        const uint32_t w = window->Id();
        Click(GUIClick_LeftDown, 15, 25);
        Click(GUIClick_LeftUp, 15, 25); // the push: its handler closes
        EXPECT_TRUE(errors().empty()) << c.name << ": " << errors().front();
        EXPECT_EQ(manager().WindowCount(), c.windows_left) << c.name;
        EXPECT_EQ(manager().CapturedWindow(0), nullptr) << c.name;
        if (GUIWindow* still = manager().FindWindow(w)) {
            EXPECT_EQ(still->ControlCount(), 1u) << c.name << ": the body alone";
            EXPECT_EQ(still->PressedControl(0), nullptr) << c.name;
            EXPECT_EQ(still->FocusedControl(), nullptr) << c.name;
        } else {
            EXPECT_EQ(manager().FocusedWindow(), nullptr) << c.name;
        }
        // What follows finds nothing stale.
        manager().MouseMove(ui.get(), 16, 26);
        Click(GUIClick_LeftDown, 16, 26);
        Click(GUIClick_LeftDouble, 16, 26);
        manager().FrameUpdate(ui.get(), 0.1f);
        manager().ForEachWindow([this](GUIWindow& left) { left.Close(ui.get()); });
        manager().FrameUpdate(ui.get(), 0.1f);
        EXPECT_EQ(manager().WindowCount(), 0u) << c.name;
        errors().clear();
    }
}

TEST_F(ClosingHandlers, AHoverHandlerThatClosesItsButtonLeavesNoHover)
{
    MakeWindows("nil", "function(b) b:Close() end");
    manager().MouseMove(ui.get(), 15, 25); // over the button: its MouseOver closes it
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(window->ControlCount(), 1u);
    EXPECT_EQ(window->HoveredControl(), nullptr);
    manager().MouseMove(ui.get(), 16, 26); // the body is hovered now
    EXPECT_EQ(window->HoveredControl(), &window->Body());
    manager().FrameUpdate(ui.get(), 0.1f);
    Click(GUIClick_LeftDown, 16, 26);
    EXPECT_EQ(window->PressedControl(0), &window->Body());
    Click(GUIClick_LeftUp, 16, 26);
}

} // namespace
