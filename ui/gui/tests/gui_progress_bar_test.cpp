// Progress bars: the fill colour chosen by the fraction, the two quads of
// horizontal and vertical bars, fractions outside 0..1, the binding update
// and the script members.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ui/gui/gui_progress_bar.h"
#include "ui/gui/synchronizers.h"
#include "ui/gui/tests/gui_control_support.h"

namespace {

using guitest::Message;

// Each test makes its bars with Make and then works on the C++ object directly or through
// __InterfaceData.p. Drawing is checked by the commands queued, not by pixels.
class ProgressBar : public guitest::ControlScript {
protected:
    void SetUp() override
    {
        ControlScript::SetUp();
        BareWindow(0, 0, 5); // at (0, 0): queued rectangles are the bars' own
    }

    // A bar of window "w" with background (0, 0, 0, 1) and fill (1, 1, 1, 1), kept as
    // __InterfaceData.p; the three complete colours told apart by their red.
    GUIProgressBar& Make(const std::string& place, bool horizontal)
    {
        // The place gives seven arguments, the two colours eight and the direction one, which
        // makes the 16 that CreateProgressBar wants. Making another bar replaces the value kept as
        // "p".
        GUIProgressBar& bar = Made<GUIProgressBar>("CreateProgressBar(" + place + ", 0, 0, 0, 1, 1, 1, 1, 1, " +
                                                       (horizontal ? "true" : "false") + ")",
                                                   "p");
        // CompleteColor100 is not set here: it keeps the fill colour given at creation, so its red
        // is 1 against 0.66 and 0.33.
        EXPECT_TRUE(Run("__InterfaceData.p.CompleteColor66 = {0.66, 1, 1, 1}; "
                        "__InterfaceData.p.CompleteColor33 = {0.33, 1, 1, 1}"));
        return bar;
    }
};

TEST_F(ProgressBar, TheFillColourStepsDownAtTwoThirdsAndOneThird)
{
    GUIProgressBar& bar = Make("10, 10, 0, 0, 0, 100, 8", true);
    // The rows close in on both steps from either side. A fraction just above a step takes the
    // higher colour: 0.34 still gives 0.66, while 0.333333 falls to 0.33.
    const struct {
        float p;
        float red;
    } cases[] = {
        {1.0f, 1.0f},
        {0.7f, 1.0f},
        {0.5f, 0.66f},
        {2.0f / 3.0f, 0.66f},   // 0.66666669 as a float, below 0.6666667
        {0.34f, 0.66f},
        {1.0f / 3.0f, 0.66f},   // 0.33333334 as a float, above 0.3333333
        {0.333333f, 0.33f},     // 0.33333299
        {0.25f, 0.33f},
        {0.0f, 0.33f},
    };
    // The raw value goes through DrawnFraction before the colour is chosen, and only the red is
    // compared, as it alone differs between the three colours.
    for (const auto& k : cases) {
        bar.PercentComplete = k.p;
        EXPECT_EQ(bar.FillColor(bar.DrawnFraction())[0], k.red) << k.p;
    }
}

TEST_F(ProgressBar, BarsFillFromTheLeftOrFromTheBottomAndStayInsideThemselves)
{
    // NaN compares false with every number, so a plain range test can let it through; the bar is
    // expected to draw it as empty.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The two quads meet at the fraction. At 0.25 a horizontal bar fills 25 of 100, from x 10 to
    // 35, and the background goes on to 110. A vertical one fills 10 of 40 from the bottom, from y
    // 30 to 40, with the background above. A full or empty bar still queues both quads, one of
    // them without area.
    const struct {
        bool horizontal;
        float p;
        const char* fill;
        const char* background;
    } cases[] = {
        // 100 wide at x 10, 40 high at y 0.
        {true, 0.25f, "rect=10,0,35,40 colour=0.33,1,1,1", "rect=35,0,110,40 colour=0,0,0,1"},
        {true, 1.0f, "rect=10,0,110,40 colour=1,1,1,1", "rect=110,0,110,40 colour=0,0,0,1"},
        // Past either end the bar is full or empty, never drawn outside.
        {true, 1.5f, "rect=10,0,110,40 colour=1,1,1,1", "rect=110,0,110,40 colour=0,0,0,1"},
        {true, -0.5f, "rect=10,0,10,40 colour=0.33,1,1,1", "rect=10,0,110,40 colour=0,0,0,1"},
        {true, nan, "rect=10,0,10,40 colour=0.33,1,1,1", "rect=10,0,110,40 colour=0,0,0,1"},
        {false, 0.25f, "rect=10,30,110,40 colour=0.33,1,1,1", "rect=10,0,110,30 colour=0,0,0,1"},
        {false, 0.5f, "rect=10,20,110,40 colour=0.66,1,1,1", "rect=10,0,110,20 colour=0,0,0,1"},
        {false, 2.0f, "rect=10,0,110,40 colour=1,1,1,1", "rect=10,0,110,0 colour=0,0,0,1"},
        {false, -1.0f, "rect=10,40,110,40 colour=0.33,1,1,1", "rect=10,0,110,40 colour=0,0,0,1"},
    };
    // Each row gets a new bar because the direction is given at creation.
    for (const auto& k : cases) {
        GUIProgressBar& bar = Make("10, 0, 0, 0, 0, 100, 40", k.horizontal);
        bar.PercentComplete = k.p;
        // DepthPos 0 in a DepthPos-5 window: depth 51.
        const std::vector<std::string> queued = guitest::QueuedCommands(manager());
        const std::string fill = std::string("colored_quad z=0.949 ") + k.fill;
        const std::string background = std::string("colored_quad z=0.949 ") + k.background;
        // Both quads have the same z, so the list also pins their order: fill first for a
        // horizontal bar, background first for a vertical one.
        const std::vector<std::string> expected =
            k.horizontal ? std::vector<std::string>{fill, background} : std::vector<std::string>{background, fill};
        EXPECT_EQ(queued, expected) << (k.horizontal ? "horizontal " : "vertical ") << k.p;
        // Closed before the next row, or the old bar's quads would appear in the next queue as
        // well.
        ASSERT_TRUE(Run("__InterfaceData.p:Close()"));
    }
}

TEST_F(ProgressBar, TheFractionFollowsItsTiedPropertyAtEveryBindingUpdate)
{
    GUIProgressBar& bar = Make("10, 0, 0, 0, 0, 100, 40", true);
    // A value past 1 is stored and read back unchanged; it is limited only when the bar is drawn.
    ASSERT_TRUE(Run("__InterfaceData.p.PercentComplete = 1.5; __InterfaceData.read = __InterfaceData.p.PercentComplete"));
    EXPECT_EQ(Data("read").n, 1.5f) << "kept as written";

    // The defaults mean "not asked": a binding of -1 after an update shows that the evaluator was
    // not called.
    struct Asked {
        int32_t binding = -1;
        std::string expression;
    };
    // Static, so that the evaluator below can write to it without a capture.
    static Asked asked;
    // Notes what it was asked and gives 0.4 for any expression, a value the script did not set, so
    // its arrival in PercentComplete can only come from here.
    const CGeneric_Syncronizer::Evaluator evaluate = [](LuaState*, GPlayer*, int32_t binding,
                                                        const std::string& expression) {
        asked = {binding, expression};
        return 0.4f;
    };
    // Any addresses: the evaluator above reads neither.
    CGeneric_Syncronizer generic(reinterpret_cast<LuaState*>(16), reinterpret_cast<GPlayer*>(16), evaluate);
    CPortrait_Syncronizer portrait;
    bar.UpdateBinding(generic, portrait);
    EXPECT_EQ(bar.PercentComplete, 1.5f) << "no property tied: the script's value stays";
    EXPECT_EQ(asked.binding, -1);

    // Tying a property is what makes the next update ask. The unit number is cut to 1000 and
    // passed on as the binding, and the expression arrives as it was written.
    ASSERT_TRUE(Run("__InterfaceData.p.PropertyTiedTo = 'HitPoints / MaxHitPoints'; "
                    "__InterfaceData.p.UnitLinkedTo = 1000.9"));
    bar.UpdateBinding(generic, portrait);
    EXPECT_EQ(bar.PercentComplete, 0.4f);
    EXPECT_EQ(asked.binding, 1000);
    EXPECT_EQ(asked.expression, "HitPoints / MaxHitPoints");
}

TEST_F(ProgressBar, ScriptMembersConvertWhatTheyAreGiven)
{
    GUIProgressBar& bar = Make("10, 0, 0, 0, 0, 100, 40", false);
    EXPECT_FALSE(bar.horizontal);
    EXPECT_EQ(bar.CompleteColor100, (std::array<float, 4>{1, 1, 1, 1})) << "the fill colour given at creation";
    // All rows act on the same bar and each checks all three members, so what one row stores must
    // be undone by the next: the table clears "12.5", and 'x' turns the 7 back into 0.
    const struct {
        const char* chunk;
        float percent;
        const char* tied;
        int32_t linked;
    } cases[] = {
        {"p.PercentComplete = 'x'", 0.0f, "", 0},
        {"p.PropertyTiedTo = 12.5", 0.0f, "12.5", 0},
        {"p.PropertyTiedTo = {}", 0.0f, "", 0},
        {"p.UnitLinkedTo = 7.9", 0.0f, "", 7},
        {"p.UnitLinkedTo = 'x'", 0.0f, "", 0},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(Run(std::string("local p = __InterfaceData.p; ") + k.chunk)) << k.chunk;
        EXPECT_EQ(bar.PercentComplete, k.percent) << k.chunk;
        EXPECT_EQ(bar.PropertyTiedTo, k.tied) << k.chunk;
        EXPECT_EQ(bar.UnitLinkedTo, k.linked) << k.chunk;
    }
    // The two numbers that are missing become 0, alpha included; they do not keep the 1 they had
    // before.
    ASSERT_TRUE(Run("__InterfaceData.p.CompleteColor100 = {0.5, 0.25}"));
    EXPECT_EQ(bar.CompleteColor100, (std::array<float, 4>{0.5f, 0.25f, 0, 0}));

    // A member that exists but cannot be read and a name that does not exist raise different
    // errors.
    EXPECT_EQ(Message(Failure("local v = __InterfaceData.p.UnitLinkedTo")),
              "GUIProgressBar member \"UnitLinkedTo\" is write only");
    EXPECT_EQ(Message(Failure("local v = __InterfaceData.p.CompleteColor33")),
              "GUIProgressBar member \"CompleteColor33\" is write only");
    EXPECT_EQ(Message(Failure("local v = __InterfaceData.p.Nothing")), "GUIProgressBar has no member named \"Nothing\"");
    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreateProgressBar(1, 2)")),
              "Incorrect number of paramters wanted 16 got 2");
    ASSERT_TRUE(Run("__InterfaceData.p:Close()"));
    EXPECT_EQ(Message(Failure("__InterfaceData.p.PercentComplete = 1")),
              "Attempt to access ProgressBar that no longer exists");
}

} // namespace
