// The GUI manager: ids, the order in which windows are offered input, close
// processing at the end of its entry points, captures and focus, and the
// controls a handler removes while the dispatch runs for them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/gui/synchronizers.h"
#include "ui/gui/tests/gui_test_support.h"

namespace {

using guitest::Gui;
using guitest::TestControl;

using Manager = Gui;

// Windows and controls draw ids from separate counters, and each window's body takes a control id.
// So two windows with one added control use window ids 1 and 2 and control ids 1, 2 and 3. The
// third window gets 3 and its body 4, although window 1 and controls 1 and 2 are gone by then.
TEST_F(Manager, IdsStartAtOneAreCountedApartAndNeverReused)
{
    GUIWindow& first = MakeWindow(0, 0, 1, 50, 50);
    EXPECT_EQ(first.Id(), 1u);
    EXPECT_EQ(first.Body().Id(), 1u) << "the body is the first control";
    TestControl& control = AddControl(first, 0, 0, 1, 10, 10);
    EXPECT_EQ(control.Id(), 2u);
    GUIWindow& second = MakeWindow(0, 0, 1, 50, 50);
    EXPECT_EQ(second.Id(), 2u);
    EXPECT_EQ(second.Body().Id(), 3u);
    EXPECT_EQ(manager().FindControl(2), &control);

    // Close marks the window and the update removes it together with its controls. From then on
    // first and control dangle, so the checks go by id.
    first.Close(ui.get());
    manager().FrameUpdate(ui.get(), 0.0f);
    EXPECT_EQ(manager().FindWindow(1), nullptr);
    EXPECT_EQ(manager().FindControl(1), nullptr);
    EXPECT_EQ(manager().FindControl(2), nullptr);
    GUIWindow& third = MakeWindow(0, 0, 1, 50, 50);
    EXPECT_EQ(third.Id(), 3u);
    EXPECT_EQ(third.Body().Id(), 4u);
    // The bodies of the second and third windows.
    EXPECT_EQ(manager().ControlCount(), 2u);
}

TEST_F(Manager, WindowsAreOfferedInputFrontToBackAndEqualDepthsInCreationOrder)
{
    // a and b share depth 5 and cover 0 to 100, while c at depth 7 covers 50 to 150. The larger
    // depth is in front.
    GUIWindow& a = MakeWindow(0, 0, 5, 100, 100);
    GUIWindow& b = MakeWindow(0, 0, 5, 100, 100);
    GUIWindow& c = MakeWindow(50, 50, 7, 100, 100);
    std::vector<uint32_t> order;
    manager().ForEachWindow([&order](const GUIWindow& w) { order.push_back(w.Id()); });
    EXPECT_EQ(order, (std::vector<uint32_t>{c.Id(), a.Id(), b.Id()}));

    // A press gives the window both the capture for that button and the focus. The capture slots
    // are 0 for left, 1 for right and 2 for middle.
    Click(GUIClick_LeftDown, 60, 60); // where all three overlap
    EXPECT_EQ(manager().CapturedWindow(0), &c);
    EXPECT_EQ(manager().FocusedWindow(), &c);
    EXPECT_TRUE(c.has_focus);
    Click(GUIClick_LeftUp, 60, 60);
    EXPECT_EQ(manager().CapturedWindow(0), nullptr);

    // c starts at 50, so this point misses it, and a wins over b because it was created first.
    // Focus leaves c at the same time.
    Click(GUIClick_RightDown, 10, 10); // a and b only: the earlier one
    EXPECT_EQ(manager().CapturedWindow(1), &a);
    EXPECT_EQ(manager().FocusedWindow(), &a);
    EXPECT_FALSE(c.has_focus);
    EXPECT_TRUE(manager().held[1]);
    EXPECT_EQ(manager().press_points[1].x, 10);
    Click(GUIClick_RightDouble, 10, 10); // a double kind releases
    EXPECT_FALSE(manager().held[1]);
    EXPECT_EQ(manager().CapturedWindow(1), nullptr);
}

// The close is requested while the manager is still dispatching to the window, so removal has to
// wait until the handler is done and yet be complete when the click returns.
TEST_F(Manager, AWindowClosedInItsClickHandlerIsGoneBeforeTheClickReturns)
{
    GUIWindow& window = MakeWindow(10, 10, 1, 100, 100);
    const uint32_t id = window.Id();
    window.OnClose = Function("function(w) __InterfaceData.closed = (__InterfaceData.closed or 0) + 1 end");
    // The handler keeps w in __InterfaceData so that the script still holds a handle after the
    // window is destroyed.
    window.Body().OnMouseClick = Function("function(w, e) __InterfaceData.w = w __InterfaceData.x = e.CurX "
                                          "w:Close() w:Close() end");
    Click(GUIClick_LeftDown, 15, 20);
    EXPECT_EQ(Data("x").n, 5.0f) << "relative to the window";
    EXPECT_EQ(Data("closed").n, 1.0f) << "closing twice calls OnClose once";
    EXPECT_EQ(manager().FindWindow(id), nullptr);
    EXPECT_EQ(manager().CapturedWindow(0), nullptr);
    EXPECT_EQ(manager().FocusedWindow(), nullptr);
    EXPECT_EQ(manager().WindowCount(), 0u);
    EXPECT_TRUE(errors().empty()) << errors()[0];
    // The stale handle must raise a script error instead of reaching the freed window. The log was
    // empty just above, so exactly one entry is expected.
    EXPECT_FALSE(Run("__InterfaceData.w:Close()"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("Attempt to access already destroyed GUIWindow"), std::string::npos) << errors()[0];
    Click(GUIClick_LeftUp, 15, 20);
}

// Each entry point must finish pending closes by itself, so every case builds a fresh window,
// closes it from outside and runs just one of them.
TEST_F(Manager, WindowsClosedOutsideAnEventGoAtTheNextUpdateAfterTheirControlsOnClose)
{
    CGeneric_Syncronizer generic;
    CPortrait_Syncronizer portrait;
    struct Case {
        const char* name;
        std::function<void()> update;
    };
    // The click at 500, 500 lies outside the window, which ends at 110. The pending close must be
    // processed even when no window takes the event.
    const Case cases[] = {
        {"frame update", [&] { manager().FrameUpdate(ui.get(), 0.1f); }},
        {"binding update", [&] { manager().UpdateBindings(ui.get(), generic, portrait); }},
        {"mouse button", [&] { Click(GUIClick_LeftUp, 500, 500); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run("__InterfaceData.order = ''"));
        GUIWindow& window = MakeWindow(10, 10, 1, 100, 100);
        const uint32_t id = window.Id();
        // self joins the string as the control's id. In the first case the body is 1, low is 2 and
        // high is 3, so the log reads "3 2 ": the deeper number goes first although it was created
        // last.
        const CLuaObjectRef note = Function("function(self) __InterfaceData.order = __InterfaceData.order .. self .. ' ' end");
        TestControl& low = AddControl(window, 0, 0, 1, 10, 10);
        TestControl& high = AddControl(window, 0, 0, 3, 10, 10);
        low.OnClose = note;
        high.OnClose = note;
        // Built before the update, because low and high no longer exist after it.
        const std::string expected = std::to_string(high.Id()) + " " + std::to_string(low.Id()) + " ";
        window.PushSelf(ui.get());
        ASSERT_TRUE(ui->GetTop() == 1);
        ui->SetTop(0);
        window.Close(ui.get());
        EXPECT_NE(manager().FindWindow(id), nullptr) << c.name << ": marked only";
        c.update();
        EXPECT_EQ(manager().FindWindow(id), nullptr) << c.name;
        EXPECT_EQ(std::string(Data("order").s->bytes), expected) << c.name << ": in control order";
        EXPECT_EQ(manager().ControlCount(), 0u) << c.name;
        EXPECT_TRUE(errors().empty()) << c.name;
    }
}

TEST_F(Manager, ACaptureEndsWithItsWindow)
{
    GUIWindow& window = MakeWindow(10, 10, 1, 100, 100);
    Click(GUIClick_MiddleDown, 20, 20);
    ASSERT_EQ(manager().CapturedWindow(2), &window);
    window.Close(ui.get());
    manager().FrameUpdate(ui.get(), 0.0f);
    EXPECT_EQ(manager().CapturedWindow(2), nullptr);
    EXPECT_EQ(manager().FocusedWindow(), nullptr);
    // With the window destroyed, slot 2 must be empty, or this move would be handed to a dead
    // window. The release must still clear held[2] with no window to receive it.
    manager().MouseMove(ui.get(), 30, 30); // no window drags
    Click(GUIClick_MiddleUp, 30, 30);
    EXPECT_FALSE(manager().held[2]);
}

TEST_F(Manager, AControlRemovedByItsOwnClickIsNeitherPressedNorFocused)
{
    GUIWindow& window = MakeWindow(10, 10, 1, 100, 100);
    TestControl& doomed = AddControl(window, 0, 0, 1, 20, 20);
    const uint32_t id = doomed.Id();
    // front() is doomed here, ahead of the body. Dropping the result of TakeControl destroys the
    // control and with it this very lambda, so nothing may follow that statement. The dispatcher
    // in turn must not touch the control once Click returns.
    doomed.on_click = [&window](LuaState*, const GUIClickEvent&) {
        GUIControl* self = window.FindOwnControl(window.ControlIds().front());
        window.TakeControl(*self); // destroyed here, inside its own Click
    };
    Click(GUIClick_LeftDown, 15, 15);
    EXPECT_EQ(manager().FindControl(id), nullptr);
    EXPECT_EQ(window.PressedControl(0), nullptr);
    EXPECT_EQ(window.FocusedControl(), nullptr);
    EXPECT_EQ(manager().CapturedWindow(0), &window) << "the window still took the press";
    Click(GUIClick_LeftUp, 15, 15);
    // What is left is the body.
    EXPECT_EQ(window.ControlCount(), 1u);
}

TEST_F(Manager, APressFocusesItsControlAndAMissTakesTheFocusAway)
{
    GUIWindow& window = MakeWindow(10, 10, 1, 100, 100, true);
    TestControl& control = AddControl(window, 0, 0, 1, 20, 20);
    Click(GUIClick_LeftDown, 15, 15);
    EXPECT_EQ(window.FocusedControl(), &control);
    EXPECT_TRUE(control.focused);
    EXPECT_EQ(window.PressedControl(0), &control);
    // The point is outside the window too. The x is 200 - 10 = 190, still counted from the left
    // edge that the window and control share.
    Click(GUIClick_LeftUp, 200, 200); // the release goes to the pressed control wherever it is
    ASSERT_EQ(control.clicks.size(), 2u);
    EXPECT_EQ(control.clicks[1].kind, GUIClick_LeftUp);
    EXPECT_EQ(control.clicks[1].cursor_x, 190);

    Click(GUIClick_LeftDown, 50, 0); // the title strip above the window
    EXPECT_EQ(window.FocusedControl(), nullptr);
    EXPECT_EQ(control.lost_focus, 1);
    EXPECT_TRUE(window.TitleDrag());
    // The press at 50, 0 and this move to 60, 5 differ by 10 and 5, which carries the window from
    // 10, 10 to 20, 15.
    manager().MouseMove(ui.get(), 60, 5);
    EXPECT_EQ(window.x, 20);
    EXPECT_EQ(window.y, 15);
    Click(GUIClick_LeftUp, 60, 5);
    EXPECT_FALSE(window.TitleDrag());
}

} // namespace
