// Shapes: the outline above the fill, parts without alpha left out, clicks
// and hover taken even when nothing is drawn, and the constructor's
// arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/gui/gui_shape.h"
#include "ui/gui/tests/gui_control_support.h"

namespace {

using guitest::Message;

// Creates GUIShape objects through the script call CreateShape in a bare window, then checks what
// they queue for drawing, which mouse events they take from the window body, and which arguments
// and accesses the script side accepts. Make keeps the new shape as __InterfaceData.s, so later
// script lines and the returned reference speak of the same object.
class Shape : public guitest::ControlScript {
protected:
    void SetUp() override
    {
        ControlScript::SetUp();
        BareWindow(0, 0, 5);
    }

    GUIShape& Make(const std::string& arguments)
    {
        return Made<GUIShape>("CreateShape(" + arguments + ")", "s");
    }
};

TEST_F(Shape, TheOutlineLiesAboveTheFillAndPartsWithoutAlphaAreLeftOut)
{
    // The first colour is the outline's, the second the fill's, and each part is queued only if
    // its own alpha is above zero. The rect runs from 20,30 to 20 + 40, 30 + 20.
    const struct {
        const char* colours;
        std::vector<std::string> queued;
    } cases[] = {
        {"1, 0, 0, 1, 0, 0, 1, 0.5",
         {"colored_quad z=0.939 rect=20,30,60,50 colour=0,0,1,0.5", "outline z=0.938 rect=20,30,60,50 colour=1,0,0,1"}},
        {"1, 0, 0, 0, 0, 0, 1, 1", {"colored_quad z=0.939 rect=20,30,60,50 colour=0,0,1,1"}},
        {"1, 0, 0, 1, 0, 0, 1, 0", {"outline z=0.938 rect=20,30,60,50 colour=1,0,0,1"}},
        {"1, 0, 0, 0, 0, 0, 1, 0", {}},
    };
    for (const auto& k : cases) {
        // DepthPos 1 in a DepthPos-5 window: the fill at 61, the outline at 62.
        Make(std::string("20, 30, 0, 0, 1, 40, 20, nil, ") + k.colours + ", false, 0");
        EXPECT_EQ(guitest::QueuedCommands(manager()), k.queued) << k.colours;
        // Closed before the next case, or its commands would turn up in the next queue too.
        ASSERT_TRUE(Run("__InterfaceData.s:Close()"));
    }
}

TEST_F(Shape, AnInvisibleShapeStillTakesClicksAndHover)
{
    Make("20, 30, 0, 0, 1, 40, 20, nil, 1, 1, 1, 0, 1, 1, 1, 0, false, 0");
    ASSERT_TRUE(Run("__InterfaceData.s.OnMouseOver = function(s, at) __InterfaceData.over = at.CurX end"));
    manager().MouseMove(ui.get(), 25, 35);
    // The handler gets positions relative to the shape: 25 - 20 = 5.
    EXPECT_EQ(Data("over").n, 5.0f);
    Click(GUIClick_LeftDown, 25, 35);
    Click(GUIClick_LeftUp, 25, 35);
    EXPECT_EQ(BodyClicks(), 0) << "the shape took both";
    Click(GUIClick_LeftDown, 65, 35);
    EXPECT_EQ(BodyClicks(), 1) << "beside it the body has the click";
}

TEST_F(Shape, TheConstructorTakesAnyValueEighthAndKeepsTheLastTwo)
{
    for (const char* eighth : {"'text'", "{1, 2}", "nil", "7"}) {
        GUIShape& shape = Make(std::string("1, 2, 0, 0, 1, 3, 4, ") + eighth + ", 1, 1, 1, 1, 0, 0, 0, 1, false, 2.5");
        EXPECT_EQ(shape.outline_color, (std::array<float, 4>{1, 1, 1, 1})) << eighth;
        EXPECT_EQ(shape.fill_color, (std::array<float, 4>{0, 0, 0, 1})) << eighth;
        EXPECT_TRUE(shape.kept_flag) << "set by the number too";
        EXPECT_EQ(shape.kept_number, 2.5f);
    }
    // Argument 17 must be a boolean, and the 0 given is refused. Finding the text at position 0
    // makes this a check of how the message starts. The failed call assigns nothing, so "s" is
    // still the last shape of the loop.
    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreateShape(1, 2, 0, 0, 1, 3, 4, nil, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0)"))
                  .rfind("Paramter 17 incorrect type wanted", 0),
              0u);
    EXPECT_EQ(Message(Failure("local v = __InterfaceData.s.Nothing")), "GUIShape has no member named \"Nothing\"");
    ASSERT_TRUE(Run("__InterfaceData.s:Close()"));
    // After Close the script variable still exists, but each use of it must fail with this
    // message, not the one for an unknown member.
    EXPECT_EQ(Message(Failure("__InterfaceData.s.x = 1")), "Attempt to access Shape that no longer exists");
}

} // namespace
