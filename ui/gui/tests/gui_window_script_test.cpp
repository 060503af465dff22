// Windows made and driven by script: "CreateWindow" with its arguments and
// defaults, the close button, the window's members and methods, its screen
// position with alignments and attachment, fades and moves, closing once,
// and the control constructors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "script/handle_names.h"
#include "ui/gui/gui_button.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/tests/gui_script_support.h"

namespace {

using guitest::GuiScript;
using guitest::Message;

using Window = GuiScript;

// Put in front of a script chunk, this local shadows any global tostring and follows Lua's truth
// rule: nil and false give 'false', everything else, 0 and '' included, gives 'true'. The line
// feed at its end keeps the following chunk apart from the function's last "end".
const char* const to_text = "local tostring = function(v) if v then return 'true' end return 'false' end\n";

TEST_F(Window, CreateWindowTakesItsArgumentsAndStartsWithTheDefaults)
{
    // The keys are parameter numbers counted from 1, as in the error messages, and the values are
    // script text. A string argument therefore carries its own quotes, and a test replaces just
    // the entries it is about.
    auto args = WindowArguments();
    args[1] = "10.9";
    // Truncation goes toward zero and comes before the multiplication: -2.5 becomes -2, then depth
    // -20. Rounding down would give -30, multiplying first -25.
    args[5] = "-2.5";
    args[8] = "{'', 1, 2, 3, 4, true}";
    args[17] = "true";
    args[29] = "function(w) end";
    GUIWindow& w = ScriptWindow(args);
    EXPECT_EQ(w.x, 10) << "truncated";
    EXPECT_EQ(w.y, 20);
    EXPECT_EQ(w.horizontal_align, GUIAlign_Near);
    EXPECT_EQ(w.depth, -20) << "ten times the truncated DepthPos";
    EXPECT_EQ(w.width, 100);
    EXPECT_EQ(w.height, 70);
    EXPECT_FALSE(w.interior.HasTexture());
    // Corners run clockwise from the top left, so index 2 pairs the right and bottom values: 3 and
    // 4 of {'', 1, 2, 3, 4, true}.
    EXPECT_EQ(w.interior.corners[2], (GUITexturePoint{3, 4}));
    EXPECT_TRUE(w.interior.filtered);
    EXPECT_EQ(w.InteriorColor, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(w.BorderColor, (std::array<float, 4>{0.5f, 0.6f, 0.7f, 0.8f}));
    EXPECT_TRUE(w.title_strip);
    EXPECT_EQ(w.Text, "Title");
    EXPECT_EQ(w.text_color, (std::array<float, 4>{1.0f, 0.9f, 0.8f, 0.7f}));
    EXPECT_EQ(w.font, &raster.font_manager.Get("Font/Test.dxfont"));
    EXPECT_FALSE(w.OnClose.IsEmpty());
    EXPECT_TRUE(w.Data.IsEmpty());
    EXPECT_EQ(w.AttachToID, 0u);
    EXPECT_TRUE(w.Visible);
    EXPECT_FALSE(w.InputLocked);
    EXPECT_FALSE(w.StretchInterior);
    EXPECT_FALSE(w.Closing());
    EXPECT_EQ(w.Fade(), 1.0f);
    // -1 is the idle value of both timers; move_duration returns to it when a timed move ends.
    EXPECT_EQ(w.fade_out_remaining, -1.0f);
    EXPECT_EQ(w.move_duration, -1.0f);

    // The body is a control like the others and counts as one; a close button, asked for by
    // argument 18, would make it two.
    ASSERT_EQ(w.ControlCount(), 1u) << "the body alone";
    const GUIWindowBody& body = w.Body();
    // DepthPos -1 times ten, which puts the body beneath controls whose DepthPos is 0 or more.
    EXPECT_EQ(body.depth, -10);
    EXPECT_EQ(body.width, 100);
    EXPECT_EQ(body.height, 70);
    EXPECT_TRUE(body.OnMouseClick.IsEmpty());
    EXPECT_TRUE(body.OnMouseMove.IsEmpty());

    // The default frame: pieces of the standard window image, not filtered.
    const int32_t frame[GUIFrame_PieceCount][4] = {
        {0, 28, 3, 60}, {4, 24, 60, 27}, {61, 28, 64, 61}, {4, 61, 60, 64},
        {0, 24, 4, 28}, {60, 24, 64, 28}, {0, 60, 4, 64}, {60, 60, 64, 64},
    };
    for (int k = 0; k < GUIFrame_PieceCount; ++k) {
        // A row holds left, top, right and bottom, expanded clockwise into four corners. Piece 0,
        // {0, 28, 3, 60}, becomes (0,28), (3,28), (3,60), (0,60).
        const auto& r = frame[k];
        EXPECT_EQ(w.frame[k].corners, (std::array<GUITexturePoint, 4>{{{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}}}))
            << "piece " << k;
        EXPECT_FALSE(w.frame[k].filtered) << "piece " << k;
    }
}

TEST_F(Window, CreateWindowGivesItsHandlersToTheBody)
{
    auto args = WindowArguments();
    // The comparison with __InterfaceData.w runs at click time, when the new window has already
    // been stored there. It shows that the handler is given the very value the script holds,
    // though the body is what was clicked.
    args[25] = "function(w, e) __InterfaceData.clicked = (w == __InterfaceData.w) __InterfaceData.cx = e.CurX end";
    args[26] = "function(w, x, y) __InterfaceData.over = x end";
    args[27] = "function(w) end";
    args[28] = "function(w, e) end";
    GUIWindow& w = ScriptWindow(args);
    const GUIWindowBody& body = w.Body();
    EXPECT_FALSE(body.OnMouseOverWindow.IsEmpty());
    EXPECT_FALSE(body.OnMouseNotOverWindow.IsEmpty());
    EXPECT_FALSE(body.OnMouseDrag.IsEmpty());
    // None of the handler arguments 25 to 28 fills OnMouseMove; a script sets it later through the
    // window's member of that name.
    EXPECT_TRUE(body.OnMouseMove.IsEmpty());
    // The press and the release both fall on the body, which makes a click. The handler sees
    // window coordinates: CurX is 15 - 10 = 5.
    Click(GUIClick_LeftDown, 15, 25);
    Click(GUIClick_LeftUp, 15, 25);
    EXPECT_TRUE(Data("clicked").u);
    EXPECT_EQ(Data("cx").n, 5.0f);
    // Also relative to the window: 30 - 10 = 20.
    manager().MouseMove(ui.get(), 30, 30);
    EXPECT_EQ(Data("over").n, 20.0f);
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(Window, CreateWindowChecksItsArgumentsBeforeBuildingAnything)
{
    struct Case {
        int n;
        const char* value;
        const char* error_start;
    };
    // Each row spoils one argument of an otherwise valid call, so the number in the message can
    // come from that argument alone. The handlers accept nil, while a Boolean such as 17 does not
    // take nil for false.
    const Case cases[] = {
        {1, "'10'", "Paramter 1 incorrect type wanted Number got"},
        {7, "nil", "Paramter 7 incorrect type wanted Number got"},
        {8, "5", "Paramter 8 incorrect type wanted Table got"},
        {12, "{}", "Paramter 12 incorrect type wanted Number got"},
        {17, "nil", "Paramter 17 incorrect type wanted Boolean got"},
        {18, "1", "Paramter 18 incorrect type wanted Boolean got"},
        {19, "5", "Paramter 19 incorrect type wanted String got"},
        {24, "GUIManager", "Paramter 24 incorrect type wanted GUIFont got"},
        {25, "5", "Paramter 25 incorrect type wanted Function or Nil got"},
        {29, "'close'", "Paramter 29 incorrect type wanted Function or Nil got"},
    };
    for (const Case& c : cases) {
        auto args = WindowArguments();
        args[c.n] = c.value;
        // rfind with position 0 can match at the very start only, so a result of 0 means "begins
        // with". The type actually received follows the prefix and is left unchecked.
        EXPECT_EQ(Message(Failure(CreateWindowCall(args))).rfind(c.error_start, 0), 0u)
            << c.n << ": " << errors().front();
    }
    // Arguments are counted as passed: leaving out the last gives 28, while an explicit nil
    // counts, so 29 and 30 written as nil give 30. A window without OnClose still has to pass nil
    // for it.
    auto args = WindowArguments();
    args.erase(29);
    EXPECT_EQ(Message(Failure(CreateWindowCall(args))), "Incorrect number of paramters wanted 29 got 28");
    args[29] = "nil";
    args[30] = "nil";
    EXPECT_EQ(Message(Failure(CreateWindowCall(args))), "Incorrect number of paramters wanted 29 got 30");
    EXPECT_EQ(manager().WindowCount(), 0u);
    EXPECT_EQ(manager().ControlCount(), 0u);
    GUIWindow& w = ScriptWindow();
    // Windows and controls are numbered separately, both from 1, so the first window and its body
    // share the value 1. A failed call that had used up an id would shift these.
    EXPECT_EQ(w.Id(), 1u) << "no id was taken by the failed calls";
    EXPECT_EQ(w.Body().Id(), 1u);
}

TEST_F(Window, TheCloseButtonSitsInTheTitleStripAndClosesTheWindowOnce)
{
    auto args = WindowArguments();
    args[17] = "true";
    args[18] = "true";
    // Counting the calls, rather than setting a flag, lets the test tell one OnClose from two.
    args[29] = "function(w) __InterfaceData.closed = (__InterfaceData.closed or 0) + 1 end";
    GUIWindow& w = ScriptWindow(args);
    // The id is kept because the click below destroys the window; afterwards neither w nor button
    // may be used, and a lookup by id is the way to ask.
    const uint32_t id = w.Id();
    ASSERT_EQ(w.ControlCount(), 2u);
    // Control ids are handed out in sequence and the close button is made right after the body,
    // hence the body's id plus one.
    auto* button = dynamic_cast<GUIButton*>(manager().FindControl(w.Body().Id() + 1));
    ASSERT_NE(button, nullptr);
    // With the far alignment x counts leftwards from the window's right edge to the button's left
    // edge: 10 + 100 - 17 = 93 on screen. The negative y puts its top above the window, at 20 - 17
    // = 3.
    EXPECT_EQ(button->x, 17);
    EXPECT_EQ(button->y, -17);
    EXPECT_EQ(button->horizontal_align, GUIAlign_Far);
    EXPECT_EQ(button->vertical_align, GUIAlign_Near);
    EXPECT_EQ(button->depth, 20);
    EXPECT_EQ(button->width, 10);
    EXPECT_EQ(button->height, 10);
    EXPECT_TRUE(button->Enabled);
    EXPECT_EQ(button->UpTexture.corners[0], (GUITexturePoint{3, 50}));
    EXPECT_EQ(button->DownTexture.corners[2], (GUITexturePoint{33, 60}));
    EXPECT_EQ(button->OverTexture.corners[1], (GUITexturePoint{23, 50}));
    EXPECT_TRUE(button->UpTexture.filtered);
    EXPECT_FALSE(button->DisabledTexture.HasTexture());
    EXPECT_EQ(button->InteriorColor, w.BorderColor);
    EXPECT_EQ(button->font, w.font);
    EXPECT_EQ(w.FindOwnControl(button->Id()), button) << "added to the window";

    // Its left edge 17 pixels left of the window's right edge, 17 above the window's top.
    const int32_t bx = w.x + w.width - 17 + 5;
    // The added 5 aims at the middle of the 10 by 10 button: the point is (98, 8), inside 93 to
    // 103 and 3 to 13.
    const int32_t by = w.y - 17 + 5;
    Click(GUIClick_LeftDown, bx, by);
    EXPECT_TRUE(button->pressed);
    // The release runs OnClose and destroys the window within this one call, with no FrameUpdate
    // needed.
    Click(GUIClick_LeftUp, bx, by);
    EXPECT_EQ(Data("closed").n, 1.0f);
    EXPECT_EQ(manager().FindWindow(id), nullptr) << "closed through the window and processed";
    // The script's value outlives the window. A method call, a read and a write through it must
    // each end in a script error instead of reaching a destroyed object.
    EXPECT_EQ(Message(Failure("__InterfaceData.w:Close()")), "Attempt to access already destroyed GUIWindow");
    EXPECT_EQ(Message(Failure("local x = __InterfaceData.w.x")), "Attempt to access already destroyed GUIWindow");
    EXPECT_EQ(Message(Failure("__InterfaceData.w.x = 1")), "Attempt to access already destroyed GUIWindow");
}

TEST_F(Window, ASecondCloseBeforeProcessingCallsOnCloseNoMore)
{
    auto args = WindowArguments();
    args[29] = "function(w) __InterfaceData.closed = (__InterfaceData.closed or 0) + 1 end";
    GUIWindow& w = ScriptWindow(args);
    // Close marks the window and calls OnClose at once, but the window stays until the next
    // processing. Both calls in one chunk thus meet a living window, and w is still valid for the
    // check below.
    ASSERT_TRUE(Run("__InterfaceData.w:Close() __InterfaceData.w:Close()"));
    EXPECT_TRUE(w.Closing());
    EXPECT_EQ(Data("closed").n, 1.0f);
    // No time has to pass: an update of 0 seconds is enough to carry out the pending close.
    manager().FrameUpdate(ui.get(), 0.0f);
    EXPECT_EQ(manager().WindowCount(), 0u);
    EXPECT_EQ(Message(Failure("__InterfaceData.w:Close()")), "Attempt to access already destroyed GUIWindow");
    EXPECT_EQ(Data("closed").n, 1.0f);
}

TEST_F(Window, AControlClosedAfterTheBodyMayStillChangeItsWindow)
{
    ScriptWindow();
    // DepthPos -5 lies below the body (-1): close processing takes it out after the body.
    ScriptButton("0, 0, 0, 0, -5, 20, 10");
    // Width and Height also resize the body, and the mouse handlers are stored in it. When this
    // OnClose runs the body is already gone, so these writes have to cope with its absence while
    // the window itself still takes the new size.
    ASSERT_TRUE(Run("__InterfaceData.b.OnClose = function(c) local w = c.Parent "
                    "w.Width = 5 w.Height = 6 w.OnMouseClick = function() end w.OnMouseMove = nil "
                    "__InterfaceData.width = w.Width end"));
    ASSERT_TRUE(Run("__InterfaceData.w:Close()"));
    manager().FrameUpdate(ui.get(), 0.0f);
    EXPECT_EQ(Data("width").n, 5.0f);
    EXPECT_EQ(manager().WindowCount(), 0u);
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(Window, MembersReadAndWriteWithTheirConversions)
{
    GUIWindow& w = ScriptWindow();
    struct Case {
        const char* chunk; // run with w = the window
        const char* result;
    };
    // The rows run in order on one window, so the first two must precede the writes, and the sizes
    // left by the fourth are checked after the loop. Numbers are truncated (50.7 gives 50) and the
    // non-numbers here give 0; a text takes a number's digits, and a table empties it; flags
    // follow Lua's truth, so 0 and '' set them.
    const Case cases[] = {
        {"r = w.DepthPos", "50"},
        {"r = w.x .. ',' .. w.y .. ',' .. w.Width .. ',' .. w.Height", "10,20,100,70"},
        {"w.x = 7.9 w.y = 'up' r = w.x .. ',' .. w.y", "7,0"},
        {"w.Width = 50.7 w.Height = false r = w.Width .. ',' .. w.Height", "50,0"},
        {"w.Text = 5 r = w.Text", "5"},
        {"w.Text = {} r = '[' .. w.Text .. ']'", "[]"},
        {"w.Visible = 0 w.InputLocked = '' w.StretchInterior = nil "
         "r = tostring(w.Visible) .. tostring(w.InputLocked) .. tostring(w.StretchInterior)",
         "truetruefalse"},
        {"w.Data = 'kept' r = w.Data", "kept"},
        {"w.AttachToID = GUIManager r = tostring(w.AttachToID ~= nil)", "true"},
    };
    for (const Case& c : cases) {
        // Appending '' turns a numeric r into a string, which the read of Data("r").s below relies
        // on; an r left nil would make the chunk fail instead.
        ASSERT_TRUE(Run(std::string("local w = __InterfaceData.w local r\n") + to_text + c.chunk +
                        "\n__InterfaceData.r = r .. ''"))
            << c.chunk << ": " << errors().back();
        EXPECT_STREQ(Data("r").s->bytes, c.result) << c.chunk;
    }
    EXPECT_EQ(w.Body().width, 50) << "the body takes the window's size";
    EXPECT_EQ(w.Body().height, 0);
    EXPECT_NE(w.AttachToID, 0u) << "the payload of an engine value";
    ASSERT_TRUE(Run("__InterfaceData.w.AttachToID = 5"));
    EXPECT_EQ(w.AttachToID, 0u) << "a number is no handle";

    // These members can be written but not read, so the results are checked on the C++ objects.
    // OnMouseMove ends up in the body, not in the window.
    ASSERT_TRUE(Run("local w = __InterfaceData.w\n"
                    "w.OnClose = function() end w.OnMouseMove = function() end "
                    "w.BorderColor = {0, 0, 1, 1} w.BottomRightCornerTexture = {'', 1, 1, 5, 5}"));
    EXPECT_FALSE(w.OnClose.IsEmpty());
    EXPECT_FALSE(w.Body().OnMouseMove.IsEmpty());
    EXPECT_EQ(w.BorderColor[2], 1.0f);
    EXPECT_EQ(w.frame[GUIFrame_BottomRightCorner].corners[2], (GUITexturePoint{5, 5}));

    struct Refused {
        const char* chunk;
        const char* key;
    };
    // Reading a write-only member, writing a read-only one, assigning to a method and using an
    // unknown key all give the same message. A numeric key is shown as its text, so 2.5 appears as
    // "2.5".
    const Refused refused[] = {
        {"local v = __InterfaceData.w.OnClose", "OnClose"},
        {"local v = __InterfaceData.w.InteriorTexture", "InteriorTexture"},
        {"local v = __InterfaceData.w.BorderColor", "BorderColor"},
        {"__InterfaceData.w.DepthPos = 1", "DepthPos"},
        {"__InterfaceData.w.Close = 1", "Close"},
        {"local v = __InterfaceData.w.Colour", "Colour"},
        {"__InterfaceData.w[1] = 1", "1"},
        {"local v = __InterfaceData.w[2.5]", "2.5"},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(Message(Failure(r.chunk)), std::string("GUIWindow has no member named \"") + r.key + "\"")
            << r.chunk;
}

TEST_F(Window, ScreenPositionFollowsTheAlignments)
{
    // Alignments are measured against the render target, so the expected values derive from its
    // size instead of assuming one.
    const POINT size = raster.GetRenderTargetSize();
    struct Case {
        const char* name;
        int32_t horizontal, vertical, x, y;
        int32_t sx, sy;
    };
    // On an 800 by 600 target, for example, the far row lands at (700, 570) and the centred one at
    // (355, 300). Horizontally the width of 100 takes part in the centring; vertically the height
    // does not.
    const Case cases[] = {
        {"near", 0, 0, 10, 20, 10, 20},
        {"to the right: the left edge 100 pixels from the right side", 1, 1, 100, 30, size.x - 100, size.y - 30},
        {"centred: the top edge, not the centre, at half height", 2, 2, 5, 0, (size.x - 100) / 2 + 5, size.y / 2},
        {"any other value centres", 7, 7, 0, -5, (size.x - 100) / 2, size.y / 2 - 5},
    };
    for (const Case& c : cases) {
        auto args = WindowArguments();
        args[1] = std::to_string(c.x);
        args[2] = std::to_string(c.y);
        args[3] = std::to_string(c.horizontal);
        args[4] = std::to_string(c.vertical);
        GUIWindow& w = ScriptWindow(args);
        int32_t sx = 0;
        int32_t sy = 0;
        EXPECT_TRUE(w.GetScreenPosition(sx, sy)) << c.name;
        EXPECT_EQ(sx, c.sx) << c.name;
        EXPECT_EQ(sy, c.sy) << c.name;
        for (int32_t h = 0; h < 3; ++h) {
            // The second argument gets ".9" appended, as in "1, 1.9", to show that alignments are
            // truncated: 1.9 still means 1.
            ASSERT_TRUE(Run("__InterfaceData.ax, __InterfaceData.ay = __InterfaceData.w:GetAbsolutePosition(" +
                            std::to_string(h) + ", " + std::to_string(h) + ".9)"));
            // Near returns the screen position itself, far the distance to the right or bottom
            // side. For the far row at 800 pixels that is 800 - 700 = 100, the x the window was
            // made with.
            const int32_t ax = h == 0 ? sx : h == 1 ? size.x - sx : (size.x - 100) / 2 - sx;
            const int32_t ay = h == 0 ? sy : h == 1 ? size.y - sy : size.y / 2 - sy;
            EXPECT_EQ(Data("ax").n, static_cast<float>(ax)) << c.name << ", " << h;
            EXPECT_EQ(Data("ay").n, static_cast<float>(ay)) << c.name << ", " << h;
        }
    }
}

TEST_F(Window, FadesShowAndHideWithoutClosing)
{
    GUIWindow& w = ScriptWindow();
    ASSERT_TRUE(Run("__InterfaceData.w:FadeOut(2)"));
    // One of two seconds has gone, so half of the opacity is left; the next update passes the end
    // at 2.5 seconds.
    manager().FrameUpdate(ui.get(), 1.0f);
    EXPECT_FLOAT_EQ(w.Fade(), 0.5f);
    EXPECT_TRUE(w.Visible);
    manager().FrameUpdate(ui.get(), 1.5f);
    EXPECT_FALSE(w.Visible) << "hidden once the fade-out has run out";
    EXPECT_EQ(manager().FindWindow(w.Id()), &w) << "but still open";
    // FadeIn makes the window visible itself and starts from 0; after half a second it stands at
    // 0.5 / 2 = 0.25.
    ASSERT_TRUE(Run("__InterfaceData.w:FadeIn(2)"));
    EXPECT_TRUE(w.Visible);
    EXPECT_EQ(w.Fade(), 0.0f);
    manager().FrameUpdate(ui.get(), 0.5f);
    EXPECT_FLOAT_EQ(w.Fade(), 0.25f);
    // Far beyond the end, the fade stops at 1 and does not run on to 5.5 / 2.
    manager().FrameUpdate(ui.get(), 5.0f);
    EXPECT_EQ(w.Fade(), 1.0f);

    // Fades of no length would divide by zero: they show their end at once.
    ASSERT_TRUE(Run("__InterfaceData.w:FadeIn(0)"));
    EXPECT_EQ(w.Fade(), 1.0f);
    // The opacity drops to 0 immediately, but Visible is cleared by the next update, which is why
    // one follows.
    ASSERT_TRUE(Run("__InterfaceData.w:FadeOut(0)"));
    EXPECT_EQ(w.Fade(), 0.0f);
    manager().FrameUpdate(ui.get(), 0.1f);
    EXPECT_FALSE(w.Visible);
    // The receiver before the colon is not counted as an argument: "got 0".
    EXPECT_EQ(Message(Failure("__InterfaceData.w:FadeIn()")), "Incorrect number of paramters wanted 1 got 0");
}

TEST_F(Window, MoveLocksInputUntilATimedMoveEnds)
{
    GUIWindow& w = ScriptWindow();
    // Move is relative: 10 + 10 = 20 and 20 - 5 = 15. With a duration of 0 there is no time to
    // bridge, and input is not locked.
    ASSERT_TRUE(Run("__InterfaceData.w:Move(10.9, -5, 0)"));
    EXPECT_EQ(w.x, 20) << "at once, truncated";
    EXPECT_EQ(w.y, 15);
    EXPECT_FALSE(w.InputLocked);

    ASSERT_TRUE(Run("__InterfaceData.w:Move(10, 20, 1)"));
    EXPECT_TRUE(w.InputLocked);
    // A quarter of the way from (20, 15): x is 20 + 2.5, truncated to 22, and y is 15 + 5 = 20.
    manager().FrameUpdate(ui.get(), 0.25f);
    EXPECT_EQ(w.x, 22);
    EXPECT_EQ(w.y, 20);
    ASSERT_TRUE(Run("__InterfaceData.w.InputLocked = true"));
    // The end is exactly start plus offset, (30, 35). Adding up truncated steps would lose a
    // pixel: 22 + 7 = 29.
    manager().FrameUpdate(ui.get(), 0.75f);
    EXPECT_EQ(w.x, 30);
    EXPECT_EQ(w.y, 35);
    EXPECT_FALSE(w.InputLocked) << "unlocked by the move's end whatever the script set";
    EXPECT_EQ(w.move_duration, -1.0f);
}

TEST_F(Window, UnstickAllButtonsReleasesStuckButtons)
{
    GUIWindow& w = ScriptWindow();
    GUIControl& b = ScriptButton("0, 0, 0, 0, 1, 20, 10");
    auto& button = dynamic_cast<GUIButton&>(b);
    // Set directly on the object, so the release below is the script method's doing alone.
    button.StuckDown = true;
    ASSERT_TRUE(Run("__InterfaceData.w:UnstickAllButtons()"));
    EXPECT_FALSE(button.StuckDown);
    EXPECT_EQ(w.ControlCount(), 2u);
}

TEST_F(Window, CreateButtonMakesAButtonOfTheWindow)
{
    GUIWindow& w = ScriptWindow();
    // The 27 arguments in order: position, alignments, DepthPos and size, the enabled flag, four
    // textures, the interior colour, the text with its colour, alignment and font, the push, over
    // and not-over handlers, and the script's own data. A texture table may hold just a name.
    ASSERT_TRUE(Run("__InterfaceData.b = __InterfaceData.w:CreateButton(1.5, 2, 1, 2, 3, 40, 20, false, "
                    "{'Art/Interface/StandardButton'}, {''}, {''}, {'', 0, 0, 8, 8}, 0.1, 0.2, 0.3, 0.4, 'Push', "
                    "1, 0.5, 0.25, 1, 2.7, __InterfaceData.font, function() end, nil, function() end, 'data')"))
        << errors().back();
    const LuaValue value = Data("b");
    // A control's script value is a handle: its tag names the type and its payload is the
    // control's id, which FindOwnControl takes.
    EXPECT_TRUE(LuaIsHandleTypeNamed(ui.get(), value.tag, gui_button_type));
    auto* b = dynamic_cast<GUIButton*>(w.FindOwnControl(value.u));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->x, 1);
    EXPECT_EQ(b->horizontal_align, 1);
    EXPECT_EQ(b->vertical_align, 2);
    EXPECT_EQ(b->depth, 30);
    EXPECT_EQ(b->width, 40);
    EXPECT_EQ(b->height, 20);
    EXPECT_FALSE(b->Enabled);
    EXPECT_FALSE(b->HoldsInput());
    EXPECT_TRUE(b->UpTexture.HasTexture());
    EXPECT_EQ(b->DisabledTexture.corners[2], (GUITexturePoint{8, 8}));
    EXPECT_EQ(b->InteriorColor, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(b->text, "Push");
    EXPECT_EQ(b->text_color, (std::array<float, 4>{1.0f, 0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(b->text_alignment, 2);
    EXPECT_FALSE(b->OnPush.IsEmpty());
    EXPECT_TRUE(b->OnMouseOver.IsEmpty());
    EXPECT_FALSE(b->OnMouseNotOver.IsEmpty());
    EXPECT_EQ(b->BackGroundWidth, -1);
    ASSERT_TRUE(Run("__InterfaceData.r = __InterfaceData.b.Data"));
    EXPECT_STREQ(Data("r").s->bytes, "data");

    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreateButton(1, 2)")),
              "Incorrect number of paramters wanted 27 got 2");
    // Still the body and the one button: the refused call added nothing.
    EXPECT_EQ(w.ControlCount(), 2u);
}

TEST_F(Window, ControlConstructorsNeedAWindowReceiver)
{
    ScriptWindow();
    // The dot instead of a colon passes 5 as the receiver. The complaint is about that receiver
    // and not about the arguments that are absent, so the receiver is checked first.
    for (const char* method : {"CreateEdit", "CreateMultilineEdit", "CreateList", "CreateDropBox"})
        EXPECT_EQ(Message(Failure(std::string("__InterfaceData.w.") + method + "(5)"))
                      .rfind("Self Parameter incorrect type wanted GUIWindow", 0),
                  0u)
            << method;
    EXPECT_EQ(manager().ControlCount(), 1u);
}

// A map object on screen at (x, y), or off screen.
class FakeAttachment : public CGUIAttachmentGetter {
public:
    // The coordinates are filled in even when the answer is false, so a caller that ignored the
    // result would show up with a position shifted by 300 and 200.
    bool GetScreenPosition(uint32_t id, int32_t& x, int32_t& y) override
    {
        asked = id;
        x = 300;
        y = 200;
        return on_screen;
    }
    bool on_screen = true;
    uint32_t asked = 0;
};

TEST_F(Window, AnAttachedWindowFollowsItsObjectAndPausesOffScreen)
{
    GUIWindow& w = ScriptWindow();
    w.AttachToID = 77;
    int32_t sx = 0;
    int32_t sy = 0;
    EXPECT_TRUE(w.GetScreenPosition(sx, sy)) << "without a getter the attachment is ignored";
    EXPECT_EQ(sx, 10);

    // The test shares ownership with the manager so that it can flip on_screen while the getter is
    // in use.
    auto attachment = std::make_shared<FakeAttachment>();
    manager().SetAttachmentGetter(attachment);
    EXPECT_TRUE(w.GetScreenPosition(sx, sy));
    EXPECT_EQ(attachment->asked, 77u);
    // The window's own position becomes an offset from the object: 300 + 10 and 200 + 20.
    EXPECT_EQ(sx, 310);
    EXPECT_EQ(sy, 220);

    attachment->on_screen = false;
    EXPECT_FALSE(w.GetScreenPosition(sx, sy)) << "not placed";
    // A fade, a window move and a control move are all started while the object is off screen, so
    // that one update can show each of them standing still.
    ASSERT_TRUE(Run("__InterfaceData.w:FadeIn(1) __InterfaceData.w:Move(10, 0, 1)"));
    GUIControl& b = ScriptButton("0, 0, 0, 0, 1, 20, 10");
    ASSERT_TRUE(Run("__InterfaceData.b:Move(10, 0, 1)"));
    manager().FrameUpdate(ui.get(), 0.5f);
    EXPECT_EQ(w.Fade(), 0.0f) << "fades pause";
    EXPECT_EQ(w.x, 10) << "moves pause";
    EXPECT_EQ(b.move_elapsed, 0.0f) << "its controls do not tick";
    ASSERT_TRUE(Run("__InterfaceData.ax, __InterfaceData.ay = __InterfaceData.w:GetAbsolutePosition(0, 0)"));
    EXPECT_EQ(Data("ax").n, 10.0f) << "the position without the offset that cannot be had";

    attachment->on_screen = true;
    // The half second spent off screen is not made up for: all three stand at 0.5 after this
    // update, with x at 10 + 5 = 15.
    manager().FrameUpdate(ui.get(), 0.5f);
    EXPECT_FLOAT_EQ(w.Fade(), 0.5f);
    EXPECT_EQ(w.x, 15);
    EXPECT_EQ(b.move_elapsed, 0.5f);
}

} // namespace
