// Buttons: the push under the mouse driver (press, release, drag off and
// back, disabled and greyed), SticksDown, SimulateClick and a hot key made
// from it, flashing on a fake wall clock, the shadow colour rule, the draw
// commands of the background, state image and text, the binding update, the
// script members, and the pixels of a row of buttons against a golden.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "render/raster.h"
#include "script/handle_names.h"
#include "ui/gui/gui_button.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window_draw.h"
#include "ui/gui/synchronizers.h"
#include "ui/gui/tests/golden_image.h"
#include "ui/gui/tests/gui_script_support.h"

namespace {

using guitest::Message;

// Binary mode keeps texture and font bytes unchanged on Windows. A file that cannot be opened
// gives an empty string, not a test failure.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Four 16 x 16 state cells side by side: up grey-blue, hover light, down dark, disabled grey;
// each with a one-texel light rim at the top and left.
std::string StateCells()
{
    // Cell n starts at x = 16 * n, so a test can tell the state shown from the left edge of the
    // source: 0 up, 16 hover, 32 down, 48 disabled. CreateButton takes its images in another
    // order: up, down, hover, disabled.
    const unsigned char faces[4][3] = {{90, 110, 150}, {140, 160, 200}, {50, 60, 90}, {110, 110, 110}};
    std::string texels;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const unsigned char* f = faces[x / 16];
            // The rim marks where each cell begins, so a source rectangle shifted by one texel
            // changes the golden's pixels.
            const bool rim = y == 0 || x % 16 == 0;
            const char texel[4] = {char(rim ? 230 : f[0]), char(rim ? 230 : f[1]), char(rim ? 230 : f[2]), char(255)};
            texels.append(texel, 4);
        }
    return texels;
}

// Fixture for button tests. Script and C++ share state through the table __InterfaceData: the
// window w, the last button made as b, and the string pushes that the default OnPush handler
// appends to. Window has to come before Make, because Make calls CreateButton on w.
class Button : public guitest::GuiScript {
protected:
    void WriteStartFiles() override
    {
        for (const char* name : {"StandardWindow", "StandardCheckBox", "StandardRadial", "StandardScrollBar"})
            work.write(std::string("Art/Interface/") + name + ".dds",
                       ReadFile(std::string(BRX_SOURCE_DIR) + "/data/Art/Interface/" + name + ".dds"));
        work.write("Font/Sans12.dxfont", ReadFile(std::string(BRX_SOURCE_DIR) + "/data/Font/Sans12.dxfont"));
        work.write("Textures/States.dds", assets::dds_rgba(64, 16, {StateCells()}));
        // Every byte is 0xC0, so the image is uniform; its 16 x 16 size is what the rectangles in
        // the background test are worked out from.
        work.write("Textures/Clock.dds", assets::dds_rgba(16, 16, {std::string(16 * 16 * 4, '\xC0')}));
    }
    void SetUp() override
    {
        // The base goes first, since the chunk below needs a running script state.
        GuiScript::SetUp();
        // Lua cannot concatenate booleans, hence str. The handler pushed writes "type@x,y;" for
        // each call, so one string comparison checks the number, order, kind and position of the
        // pushes.
        ASSERT_TRUE(Run("__InterfaceData.str = function(v) if v then return 'true' end return 'false' end\n"
                        "__InterfaceData.pushes = ''\n"
                        "__InterfaceData.pushed = function(b, t) __InterfaceData.pushes = __InterfaceData.pushes .. "
                        "t.Type .. '@' .. t.CurX .. ',' .. t.CurY .. ';' end"));
    }

    // A window "w" at (wx, wy) with a transparent interior.
    GUIWindow& Window(int wx = 10, int wy = 20)
    {
        // The arguments are pieces of script source, which is why numbers are passed as strings;
        // entries not replaced here keep the base's values.
        auto args = WindowArguments();
        args[1] = std::to_string(wx);
        args[2] = std::to_string(wy);
        args[12] = "0"; // no interior
        args[16] = "0"; // no frame
        return ScriptWindow(args);
    }
    // A button of "w" at (x, y), w x h, with OnPush counting into pushes; kept as b.
    GUIButton& Make(const std::string& place = "0, 0, 0, 0, 1, 30, 20", const std::string& text = "OK",
                    const char* font = "__InterfaceData.font", const char* images = "{''}, {''}, {''}, {''}")
    {
        // The text is pasted between double quotes in the chunk, so it must hold no bare double
        // quote, and a backslash is read as a Lua escape. In place, the last two numbers are width
        // and height and the one before them is DepthPos. Each call replaces __InterfaceData.b, so
        // a test with several buttons has to keep the returned references.
        EXPECT_TRUE(Run("__InterfaceData.b = __InterfaceData.w:CreateButton(" + place + ", true, " + images +
                        ", 1, 1, 1, 1, \"" + text + "\", 0.2, 0.2, 0.9, 1, 2, " + font +
                        ", __InterfaceData.pushed, nil, nil, nil)"))
            << (errors().empty() ? "" : errors().back());
        // Goes from the script's handle to the C++ object, so that a test can write through script
        // and check the members directly, or the other way round.
        const LuaValue v = Data("b");
        auto* b = v.IsHandleValue() ? dynamic_cast<GUIButton*>(manager().FindControl(v.u)) : nullptr;
        EXPECT_NE(b, nullptr);
        return *b;
    }
    std::string Text(const char* name)
    {
        // Another type gives a fixed text, so the comparison fails with something readable instead
        // of reading a value that is no string.
        const LuaValue v = Data(name);
        return v.IsString() ? v.s->bytes : "(not a string)";
    }
    std::string Pushes() { return Text("pushes"); }
    // A failed ASSERT leaves this helper alone; the calling test runs on.
    void ClearPushes() { ASSERT_TRUE(Run("__InterfaceData.pushes = ''")); }
};

// One mouse event of a scripted sequence, in screen coordinates; kind means nothing for a move.
struct Step {
    enum { press, release, move } what;
    int kind, x, y;
};

// The left button is the default. A double click is fed in as the kind of the second release, not
// as a press of its own.
Step Down(int x, int y, int kind = GUIClick_LeftDown) { return {Step::press, kind, x, y}; }
Step Up(int x, int y, int kind = GUIClick_LeftUp) { return {Step::release, kind, x, y}; }
Step MoveTo(int x, int y) { return {Step::move, 0, x, y}; }

TEST_F(Button, APushIsAPressAndTheNextReleaseBothInside)
{
    Window(); // the button covers x 10..40, y 20..40 on screen
    GUIButton& b = Make();
    // Enabled, greyed and greened have defaults, so a row names them just when it departs from an
    // ordinary button.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* pushes; // kind@x,y of each OnPush, the cursor relative to the button
        bool enabled = true;
        float greyed = 0.0f, greened = 0.0f;
    };
    // The number before the @ is the kind of the releasing event: 3 left, 4 right, 6 middle, 7
    // left double. Positions are relative to the button: a release at (16, 26) less the corner
    // (10, 20) gives 6,6. The release at y = 10 lies at -10, which a test against the height alone
    // would accept.
    const Case cases[] = {
        {"press and release", {Down(15, 25), Up(16, 26)}, "3@6,6;"},
        {"released outside: cancelled", {Down(15, 25), Up(60, 25)}, ""},
        {"released above (negative)", {Down(15, 25), Up(15, 10)}, ""},
        {"dragged off and back", {Down(15, 25), MoveTo(80, 80), MoveTo(20, 30), Up(20, 30)}, "3@10,10;"},
        {"a double click pushes twice",
         {Down(15, 25), Up(15, 25), Down(15, 25), Up(15, 25, GUIClick_LeftDouble)}, "3@5,5;7@5,5;"},
        {"the right button", {Down(15, 25, GUIClick_RightDown), Up(15, 25, GUIClick_RightUp)}, "4@5,5;"},
        {"the middle button", {Down(15, 25, GUIClick_MiddleDown), Up(15, 25, GUIClick_MiddleUp)}, "6@5,5;"},
        {"disabled", {Down(15, 25), Up(15, 25)}, "", false},
        {"greyed a little", {Down(15, 25), Up(15, 25)}, "", true, 0.3f},
        {"greened fully still pushes", {Down(15, 25), Up(15, 25)}, "3@5,5;", true, 0.0f, 1.0f},
    };
    // The rows share one button. Each sets the three properties afresh, and the check that pressed
    // is false at the end of a row keeps a leftover press from reaching the next.
    for (const Case& c : cases) {
        ClearPushes();
        b.Enabled = c.enabled;
        b.Greyed = c.greyed;
        b.Greened = c.greened;
        for (const Step& s : c.steps) {
            if (s.what == Step::move)
                manager().MouseMove(ui.get(), s.x, s.y);
            else
                Click(s.kind, s.x, s.y);
            // Looks between the steps, because the final pushes alone cannot tell a refused press
            // from a cancelled release. Any Greyed above 0 refuses the press, while Greened has no
            // say.
            if (s.what == Step::press) {
                EXPECT_EQ(b.pressed, c.enabled && c.greyed <= 0.0f) << c.name;
            }
        }
        EXPECT_EQ(Pushes(), c.pushes) << c.name;
        EXPECT_FALSE(b.pressed) << c.name;
        // The streamed message is evaluated on failure alone, so front() is not called on an empty
        // list.
        EXPECT_TRUE(errors().empty()) << c.name << ": " << errors().front();
    }
    // A press survives being disabled: the release of a disabled button changes nothing.
    b.Enabled = true;
    // The last row left Greened at 1, so both amounts are reset before the press.
    b.Greyed = b.Greened = 0.0f;
    Click(GUIClick_LeftDown, 15, 25);
    b.Enabled = false;
    Click(GUIClick_LeftUp, 15, 25);
    EXPECT_TRUE(b.pressed);
}

TEST_F(Button, OnPushHearsTheReleasingEvent)
{
    Window();
    Make();
    // Keeps the event table itself, so its fields are read after the click is over.
    ASSERT_TRUE(Run("__InterfaceData.b.OnPush = function(b, t) __InterfaceData.t = t "
                    "__InterfaceData.same = (b == __InterfaceData.b) end"));
    // The right press comes first and is not released. Its position must still be reported when
    // the left pair pushes the button.
    Click(GUIClick_RightDown, 30, 35);
    Click(GUIClick_LeftDown, 12, 22);
    Click(GUIClick_LeftUp, 14, 27);
    ASSERT_TRUE(Run("local t = __InterfaceData.t __InterfaceData.r = t.LeftDownX .. ',' .. t.LeftDownY .. ' ' .. "
                    "t.RightDownX .. ',' .. t.RightDownY .. ' ' .. t.MiddleDownX .. ',' .. t.MiddleDownY .. ' ' .. "
                    "t.CurX .. ',' .. t.CurY .. ' ' .. t.Type .. __InterfaceData.str(t.ShiftDown) .. __InterfaceData.str(t.ControlDown)"));
    // All positions have the corner (10, 20) taken off: the left press (12, 22) gives 2,2, the
    // right press (30, 35) gives 20,15 and the release (14, 27) gives 4,7. The middle button was
    // not pressed; its -11,-21 is what (-1, -1) becomes after the same subtraction.
    EXPECT_EQ(Text("r"), "2,2 20,15 -11,-21 4,7 3falsefalse");
    // The type is checked first, since 1 means true just for a boolean. The handler must get a
    // value that compares equal to the script's own button.
    EXPECT_EQ(Data("same").tag, LUA_TBOOLEAN);
    EXPECT_EQ(Data("same").u, 1u);
}

TEST_F(Button, ASticksDownButtonFlipsAtEveryPushAndShowsItsDownImage)
{
    Window();
    GUIButton& b = Make("0, 0, 0, 0, 1, 30, 20", "OK", "__InterfaceData.font",
                        "{'Textures/States', 0, 0, 16, 16}, {'Textures/States', 32, 0, 48, 16}, "
                        "{'Textures/States', 16, 0, 32, 16}, {'Textures/States', 48, 0, 64, 16}");
    ASSERT_TRUE(Run("__InterfaceData.b.SticksDown = true"));
    auto push = [this] {
        Click(GUIClick_LeftDown, 15, 25);
        Click(GUIClick_LeftUp, 15, 25);
    };
    // The left edge of the image's source names the state: 0 up, 16 hover, 32 down, 48 disabled.
    auto shown = [&b] { return b.StateImage().corners[0].x; };
    // Puts the cursor over the button first, so that the 32 after the first push shows the stuck
    // state winning over hover.
    manager().MouseMove(ui.get(), 15, 25);
    push();
    EXPECT_TRUE(b.StuckDown);
    EXPECT_EQ(shown(), 32) << "down";
    push();
    EXPECT_FALSE(b.StuckDown);
    EXPECT_EQ(shown(), 16) << "the cursor is still over it: hover";
    manager().MouseMove(ui.get(), 200, 200);
    EXPECT_EQ(shown(), 0) << "up";
    // Flips the button from up to stuck down, which gives UnstickAllButtons something to undo.
    push();
    ASSERT_TRUE(Run("__InterfaceData.w:UnstickAllButtons()"));
    EXPECT_FALSE(b.StuckDown);
    // A failing handler is reported and the button still flips.
    ASSERT_TRUE(Run("__InterfaceData.b.OnPush = function() local x = nil + 1 end"));
    // The button was just unstuck, so this push has to leave it down although adding to nil raises
    // an error in the handler.
    push();
    EXPECT_FALSE(errors().empty());
    EXPECT_TRUE(b.StuckDown);
    // Greyed buttons show no hover; disabled ones their disabled image whatever else holds.
    b.StuckDown = false;
    // StuckDown is cleared by hand and the cursor brought back, so hover is the one state left;
    // each write below then adds a stronger one.
    manager().MouseMove(ui.get(), 15, 25);
    EXPECT_EQ(shown(), 16);
    b.Greyed = 0.5f;
    EXPECT_EQ(shown(), 0);
    b.Enabled = false;
    b.StuckDown = true;
    // The button is hovered, greyed and stuck down at this point, and the disabled image still
    // wins.
    EXPECT_EQ(shown(), 48);
}

TEST_F(Button, SimulateClickDrivesThePushAsTheMouseWould)
{
    Window();
    GUIButton& b = Make();
    // A hot key: the interface's key handler presses the button as a click would.
    ASSERT_TRUE(Run("__InterfaceData.hot_key = function(name) if name == 'H' then "
                    "__InterfaceData.b:SimulateClick(ClickType.LeftDown, false, false, false) "
                    "__InterfaceData.b:SimulateClick(ClickType.LeftUp, false, false, true) end end"));
    // Each chunk runs with b as the button. The arguments of SimulateClick are the click kind,
    // whether the release is outside, Shift and Control.
    struct Case {
        const char* name;
        const char* chunk;
        const char* pushes;
    };
    // A simulated click happens at the middle of the button: 30 x 20 gives 15,10. Fractions are
    // cut, so 0.9 is a left press (0) and 3.5 a left release (3). The disabled row switches the
    // button on again before its release, which shows that the press itself was ignored.
    const Case cases[] = {
        {"press and release", "b:SimulateClick(0, false, false, false) b:SimulateClick(3, false, true, false)",
         "3@15,10;"},
        {"a second release does nothing", "b:SimulateClick(3, false, false, false)", ""},
        {"a release outside cancels",
         "b:SimulateClick(0, false, false, false) b:SimulateClick(3, true, false, false) "
         "b:SimulateClick(3, false, false, false)",
         ""},
        {"kinds are truncated", "b:SimulateClick(0.9, false, false, false) b:SimulateClick(3.5, false, false, false)",
         "3@15,10;"},
        {"disabled: ignored",
         "b.Enabled = false b:SimulateClick(0, false, false, false) b.Enabled = true "
         "b:SimulateClick(3, false, false, false)",
         ""},
        {"the hot key", "__InterfaceData.hot_key('G') __InterfaceData.hot_key('H')", "3@15,10;"},
    };
    for (const Case& c : cases) {
        ClearPushes();
        // Drops any press an earlier row left, so that a row holding just a release really starts
        // unpressed.
        b.pressed = false;
        ASSERT_TRUE(Run(std::string("local b = __InterfaceData.b ") + c.chunk))
            << c.name << ": " << (errors().empty() ? "" : errors().back());
        EXPECT_EQ(Pushes(), c.pushes) << c.name;
    }
    // Swaps the handler for one that reports modifiers. LeftDownX and RightDownY both come from
    // the middle of the button, even though no right press took place.
    ASSERT_TRUE(Run("__InterfaceData.b.OnPush = function(b, t) __InterfaceData.mods = __InterfaceData.str(t.ShiftDown) .. "
                    "__InterfaceData.str(t.ControlDown) .. t.LeftDownX .. ',' .. t.RightDownY end "
                    "__InterfaceData.b:SimulateClick(0, false, false, false) "
                    "__InterfaceData.b:SimulateClick(3, false, true, false)"));
    EXPECT_EQ(Text("mods"), "truefalse15,10");

    // The count leaves out the button itself: three values after the colon call are "got 3".
    EXPECT_EQ(Message(Failure("__InterfaceData.b:SimulateClick(0, false, false)")),
              "Incorrect number of paramters wanted 4 got 3");
    // The second argument must be a boolean and 1 is not converted; the message has to contain its
    // place, 2.
    EXPECT_NE(Message(Failure("__InterfaceData.b:SimulateClick(0, 1, false, false)")).find("2"), std::string::npos);
    EXPECT_NE(Message(Failure("__InterfaceData.b.SimulateClick(__InterfaceData.w, 0, false, false, false)"))
                  .find("GUIButton"),
              std::string::npos);
    // The method is fetched before Close, because reading a member of a closed button already
    // fails, with a different message. This way the check inside SimulateClick is reached.
    ASSERT_TRUE(Run("__InterfaceData.f = __InterfaceData.b.SimulateClick __InterfaceData.b:Close()"));
    EXPECT_EQ(Message(Failure("__InterfaceData.f(__InterfaceData.b, 0, false, false, false)")),
              "Attempt to access already destroyed GUIButton");
}

TEST_F(Button, AFlashingButtonDoublesItsColourInTheFirstHalfOfEverySecond)
{
    GUIWindow& w = Window(0, 0);
    // With no text and no background, the up image is the sole draw command, so the loop can
    // insist on one line.
    GUIButton& b = Make("0, 0, 0, 0, 1, 30, 20", "", "__InterfaceData.font",
                        "{'Textures/States', 0, 0, 16, 16}, {''}, {''}, {''}");
    // Powers of two double and print exactly: 0.25,0.5,0.125,0.5 becomes 0.5,1,0.25,1, alpha
    // included.
    b.InteriorColor = {0.25f, 0.5f, 0.125f, 0.5f};
    int32_t millisecond = 0;
    // The clock reads the local by reference, so assigning millisecond moves the time. It may be
    // called just while this test's body runs.
    manager().RenderContext().wall_clock = [&millisecond] { return millisecond; };
    struct Case {
        bool flash;
        int32_t millisecond;
        const char* colour;
    };
    // 499 and 500 pin the edge between the two halves; at 500 the plain colour is back.
    const Case cases[] = {
        {true, 0, "colour=0.5,1,0.25,1"},     {true, 499, "colour=0.5,1,0.25,1"},
        {true, 500, "colour=0.25,0.5,0.125,0.5"}, {true, 999, "colour=0.25,0.5,0.125,0.5"},
        {false, 100, "colour=0.25,0.5,0.125,0.5"},
    };
    for (const Case& c : cases) {
        b.DoFlash = c.flash;
        millisecond = c.millisecond;
        const std::vector<std::string> lines = Queued(w);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.colour), std::string::npos) << c.millisecond << ": " << lines[0];
    }
    // A plain-colour button does not flash.
    b.UpTexture = TextureInfo();
    b.DoFlash = true;
    millisecond = 0;
    EXPECT_EQ(Queued(w), (std::vector<std::string>{"colored_quad z=0.937 rect=0,0,30,20 colour=0.25,0.5,0.125,0.5"}));
}

// The shadow is white when red + green + blue / 3 is below 0.5 and black otherwise, and it takes
// over the text's alpha. The last row, 0.49, sits just under the limit.
TEST_F(Button, TheShadowIsWhiteUnderDarkTextCountingOnlyAThirdOfBlue)
{
    Window();
    GUIButton& b = Make();
    struct Case {
        GUIColor text;
        GUIColor shadow;
    };
    const Case cases[] = {
        {{0.2f, 0.2f, 0.9f, 1}, {0, 0, 0, 1}},         // 0.2 + 0.2 + 0.3 = 0.7: black under dark blue
        {{0.2f, 0.2f, 0.2f, 0.5f}, {1, 1, 1, 0.5f}},   // 0.467: white, with the text's alpha
        {{0.0f, 0.0f, 1.0f, 1}, {1, 1, 1, 1}},         // pure blue counts 0.333
        {{0.25f, 0.25f, 0.0f, 1}, {0, 0, 0, 1}},       // exactly 0.5 is not below
        {{0.0f, 0.49f, 0.0f, 0.25f}, {1, 1, 1, 0.25f}},
    };
    for (const Case& c : cases) {
        b.text_color = c.text;
        EXPECT_EQ(b.ShadowColor(), c.shadow) << c.text[0] << "," << c.text[1] << "," << c.text[2];
    }
}

TEST_F(Button, TheBackgroundIsCentredAndCutFromTheBottom)
{
    GUIWindow& w = Window(0, 0); // DepthPos 5, the button 1: depth 61
    // The 16 x 16 image is centred in 40 x 20: x from (40 - 16) / 2 = 12 to 28, y from (20 - 16) /
    // 2 = 2 to 18.
    GUIButton& b = Make("0, 0, 0, 0, 1, 40, 20", "");
    ASSERT_TRUE(Run("__InterfaceData.b.BackGroundTexture = {'Textures/Clock'}"));
    const std::string background = "texture=\"textures/clock\" ";
    struct Case {
        const char* name;
        float greyed, greened;
        std::vector<std::string> lines;
    };
    // Layers step down in z: the whole background at 0.939, its greyed and greened parts at 0.938,
    // the interior at 0.937. The button has no images, so the interior is a colored_quad in each
    // row. A fully greyed part covers the whole quad, which is then left out; a greened part keeps
    // it.
    const Case cases[] = {
        {"whole", 0, 0,
         {"textured_quad z=0.939 rect=12,2,28,18 " + background + "source=0,0,16,16 colour=1,1,1,1 filtered=0 greyed=0",
          "colored_quad z=0.937 rect=0,0,40,20 colour=1,1,1,1"}},
        // bottom 18, top 2: 18 + trunc(-16 * 0.5) = 10; the lower half of the image.
        {"greyed half", 0.5f, 0,
         {"textured_quad z=0.939 rect=12,2,28,18 " + background + "source=0,0,16,16 colour=1,1,1,1 filtered=0 greyed=0",
          "textured_quad z=0.938 rect=12,10,28,18 " + background + "source=0,8,16,16 colour=1,1,1,1 filtered=0 greyed=1",
          "colored_quad z=0.937 rect=0,0,40,20 colour=1,1,1,1"}},
        {"greened fully: a darkened quad over the whole one", 0, 1,
         {"textured_quad z=0.939 rect=12,2,28,18 " + background + "source=0,0,16,16 colour=1,1,1,1 filtered=0 greyed=0",
          "textured_quad z=0.938 rect=12,2,28,18 " + background +
              "source=0,0,16,16 colour=0.25,0.25,0.25,1 filtered=0 greyed=0",
          "colored_quad z=0.937 rect=0,0,40,20 colour=1,1,1,1"}},
        {"greyed and greened fully: no whole quad", 1, 1,
         {"textured_quad z=0.938 rect=12,2,28,18 " + background + "source=0,0,16,16 colour=1,1,1,1 filtered=0 greyed=1",
          "textured_quad z=0.938 rect=12,2,28,18 " + background +
              "source=0,0,16,16 colour=0.25,0.25,0.25,1 filtered=0 greyed=0",
          "colored_quad z=0.937 rect=0,0,40,20 colour=1,1,1,1"}},
    };
    for (const Case& c : cases) {
        b.Greyed = c.greyed;
        b.Greened = c.greened;
        std::vector<std::string> lines = Queued(w);
        // Both lists are sorted by the text from z on, so this test does not depend on the order
        // of queuing. The full strings are still compared, including the command name in front.
        std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& z) {
            return a.substr(a.find(" z=")) < z.substr(z.find(" z=")); // by z, then the rest
        });
        std::vector<std::string> expected = c.lines;
        std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& z) {
            return a.substr(a.find(" z=")) < z.substr(z.find(" z="));
        });
        EXPECT_EQ(lines, expected) << c.name;
    }
    // A given size is held to the button; a transparent interior draws neither image.
    b.Greyed = b.Greened = 0.0f;
    // The width 100 is cut to the button's 40 and the height 4.9 to 4, which centred gives y from
    // (20 - 4) / 2 = 8 to 12. The source stays the whole image, so the image is squeezed and not
    // cropped.
    ASSERT_TRUE(Run("__InterfaceData.b.BackGroundWidth = 100 __InterfaceData.b.BackGroundHeight = 4.9"));
    EXPECT_EQ(Queued(w)[0], "textured_quad z=0.939 rect=0,8,40,12 " + background +
                                "source=0,0,16,16 colour=1,1,1,1 filtered=0 greyed=0");
    // Zero interior alpha hides the background too, not just the interior.
    b.InteriorColor[3] = 0.0f;
    EXPECT_TRUE(Queued(w).empty());
}

TEST_F(Button, TheStateImageIsCutLikeTheBackground)
{
    GUIWindow& w = Window(0, 0);
    GUIButton& b = Make("0, 0, 0, 0, 1, 40, 20", "", "__InterfaceData.font",
                        "{'Textures/States', 0, 0, 16, 16}, {''}, {''}, {''}");
    struct Case {
        float greyed, greened;
        std::vector<std::string> lines;
    };
    const std::string states = "texture=\"textures/states\" ";
    // A quarter of the height 20 is 5, so the greyed part runs from 15 to 20 and its source from
    // 12 to 16. Both quads have z 0.937, unlike the background's, so their order counts and the
    // lines are compared unsorted.
    const Case cases[] = {
        {0.25f, 0,
         {"textured_quad z=0.937 rect=0,0,40,20 " + states + "source=0,0,16,16 colour=1,1,1,1 filtered=0 greyed=0",
          "textured_quad z=0.937 rect=0,15,40,20 " + states + "source=0,12,16,16 colour=1,1,1,1 filtered=0 greyed=1"}},
        // Greened alone leaves only the greened part, desaturated.
        {0, 1, {"textured_quad z=0.937 rect=0,0,40,20 " + states + "source=0,0,16,16 colour=1,1,1,1 filtered=0 greyed=1"}},
    };
    for (const Case& c : cases) {
        b.Greyed = c.greyed;
        b.Greened = c.greened;
        EXPECT_EQ(Queued(w), c.lines) << c.greyed << " " << c.greened;
    }
}

TEST_F(Button, TheTextIsCentredVerticallyAndPlacedByItsAlignment)
{
    GUIWindow& w = Window(0, 0);
    // The test font: 10 high, "a" 6 wide with its before, 5 as the first character.
    GUIButton& b = Make("0, 0, 0, 0, 1, 100, 40", "a<span color='ff0000'>aa</span>");
    // Takes the interior out of the queue, so that the shadow and the text are the two lines left.
    b.InteriorColor[3] = 0.0f;
    b.ShadowText = true;
    struct Case {
        int alignment;
        const char* text;
        const char* at;
    };
    // "aaa" is 5 + 6 + 6 = 17 wide, and one line starts at (40 - 10) / 2 = 15. The two-line row
    // must stay last: it replaces the text, which the rows before it take from Make. Its doubled
    // backslash reaches Lua as the escape for a line break.
    const Case cases[] = {
        {0, "aaa", "at=0,15"},
        {2, "aaa", "at=41,15"}, // (100 - 17) / 2 = 41
        {1, "aaa", "at=100,15"}, // from the right edge on: outside the button
        {7, "aaa", "at=100,15"},
        {0, "a\\na", "at=0,9"}, // two lines: 10 + 11 = 21 high, (40 - 21) / 2 = 9
    };
    for (const Case& c : cases) {
        b.text_alignment = c.alignment;
        if (std::string(c.text) != "aaa") {
            ASSERT_TRUE(Run(std::string("__InterfaceData.b.Text = \"") + c.text + "\""));
        }
        const std::vector<std::string> lines = Queued(w);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find(std::string("text z=0.935 ") + c.at), std::string::npos) << lines[1];
        EXPECT_NE(lines[0].find("text z=0.936 "), std::string::npos) << "the shadow, one pixel down and right";
        // The shadow has a single colour from position 0 on, so the red span does not show in it.
        // Black follows from the text colour: 0.2 + 0.2 + 0.3 = 0.7.
        EXPECT_NE(lines[0].find("colours=0:0,0,0 alpha=1"), std::string::npos) << lines[0];
    }
    ASSERT_TRUE(Run("__InterfaceData.b.Text = \"a<span color='ff0000'>aa</span>\""));
    b.text_alignment = 0;
    // Position 0 has the button's text colour and position 1 the span's red. No third entry
    // follows, as the span reaches the end of the text.
    EXPECT_NE(Queued(w)[1].find("colours=0:0.2,0.2,0.9;1:1,0,0 alpha=1"), std::string::npos);
    // No text without alpha, without text, or when the text is not UTF-8.
    b.text_color[3] = 0.0f;
    EXPECT_TRUE(Queued(w).empty());
    // Alpha is restored first, so that the broken encoding is the one reason left for drawing
    // nothing. The two bytes are continuation bytes without a lead byte.
    b.text_color[3] = 1.0f;
    b.SetText("\x80\x80");
    EXPECT_TRUE(Queued(w).empty());
    b.SetText("");
    EXPECT_TRUE(Queued(w).empty());
}

// Answers a value per expression and records what it was asked.
class FakeSynchronizer : public CGeneric_Syncronizer {
public:
    // Replaces the base's answer of 0 for a default-built object. The two different values show
    // which expression ended up in which property.
    float Evaluate(int32_t binding, const std::string& expression) override
    {
        asked.emplace_back(binding, expression);
        return expression == "Unit.Cooldown" ? 0.75f : 0.25f;
    }
    std::vector<std::pair<int32_t, std::string>> asked;
};

TEST_F(Button, ABindingUpdateReadsTheTiedPropertiesOfTheLinkedUnit)
{
    Window();
    GUIButton& b = Make();
    FakeSynchronizer generic;
    // Default-built, so it leaves portrait records as they are; this test needs it just as an
    // argument.
    CPortrait_Syncronizer portrait;
    // A value neither answer could produce, so an unwanted update would show.
    b.Greyed = 0.5f;
    b.Greened = 0.5f;
    manager().UpdateBindings(ui.get(), generic, portrait);
    EXPECT_TRUE(generic.asked.empty()) << "no property names: nothing is read";
    EXPECT_EQ(b.Greyed, 0.5f);

    // The fraction is cut: 1003.7 links to 1003, which lies in the range of numbered groups.
    // Greened has no property name yet and must keep its 0.5.
    ASSERT_TRUE(Run("local b = __InterfaceData.b b.UnitLinkedTo = 1003.7 b.GreyedPropertyTiedTo = 'Unit.Cooldown'"));
    manager().UpdateBindings(ui.get(), generic, portrait);
    EXPECT_EQ(generic.asked, (std::vector<std::pair<int32_t, std::string>>{{1003, "Unit.Cooldown"}}));
    EXPECT_EQ(b.Greyed, 0.75f);
    EXPECT_EQ(b.Greened, 0.5f);

    // A number given as property name turns into the text "12". Greyed is set to 0 so that the
    // next update visibly replaces it.
    ASSERT_TRUE(Run("local b = __InterfaceData.b b.GreenedPropertyTiedTo = 12 b.Greyed = 0"));
    generic.asked.clear();
    manager().UpdateBindings(ui.get(), generic, portrait);
    // Greyed is asked before Greened, and each is asked once per update.
    EXPECT_EQ(generic.asked, (std::vector<std::pair<int32_t, std::string>>{{1003, "Unit.Cooldown"}, {1003, "12"}}));
    EXPECT_EQ(b.Greyed, 0.75f) << "the update overwrites a script's write";
    EXPECT_EQ(b.Greened, 0.25f);
}

TEST_F(Button, ScriptMembersConvertAsTheyAreWritten)
{
    Window();
    GUIButton& b = Make();
    struct Case {
        const char* chunk; // run with b = the button
        const char* result;
    };
    // The rows run in order on one button, and the checks after the loop rely on what they leave
    // behind. Flags follow Lua's truth, so 1 and '' are true and nil is false. Greyed turns true
    // into 1 while Greened turns it into 0; sizes are cut to whole numbers, 7.8 to 7, and text
    // that is no number gives 0.
    const Case cases[] = {
        {"r = b.Text", "OK"},
        {"b.Text = \"x<span color='ff0000'>y</span>\" r = b.Text", "xy"},
        {"b.Text = 2.5 r = b.Text", "2.5"},
        {"b.Text = {} r = '[' .. b.Text .. ']'", "[]"},
        {"r = tostring(b.IsButton)", "true"},
        {"b.SticksDown = 1 b.StuckDown = nil b.DoFlash = '' r = tostring(b.SticksDown) .. tostring(b.StuckDown) .. "
         "tostring(b.DoFlash)",
         "truefalsetrue"},
        {"b.Enabled = false r = tostring(b.Enabled)", "false"},
        {"b.Greyed = 0.25 r = b.Greyed", "0.25"},
        {"b.Greyed = true r = b.Greyed", "1"},
        {"b.Greyed = false r = b.Greyed", "0"},
        {"b.Greyed = 'x' r = b.Greyed", "0"},
        {"b.Greened = 2 r = b.Greened", "2"},
        {"b.Greened = true r = b.Greened", "0"},
        {"b.BackGroundWidth = 7.8 b.BackGroundHeight = 'x' r = b.BackGroundWidth .. ',' .. b.BackGroundHeight", "7,0"},
        {"r = tostring(b.OnPush == __InterfaceData.pushed)", "true"},
        {"b.OnPush = 5 r = b.OnPush", "5"},
        {"b.InteriorColor = {0.5, 'x', 1} r = 'set'", "set"},
        {"b.UnitLinkedTo = 'x' b.GreyedPropertyTiedTo = 3 r = 'set'", "set"},
        {"r = b.Width .. ',' .. b.DepthPos", "30,1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChunkResult("b", c.chunk), c.result) << c.chunk;
    // The component 'x' and the missing fourth one both become 0.
    EXPECT_EQ(b.InteriorColor, (GUIColor{0.5f, 0, 1, 0}));
    // Text that is no number links to 0, the focus entry.
    EXPECT_EQ(b.UnitLinkedTo, 0);
    EXPECT_EQ(b.GreyedPropertyTiedTo, "3");
    // The row with the red span had added an entry at position 1; the later writes of 2.5 and {}
    // must have removed it.
    EXPECT_EQ(b.colours, (GUIColorMap{{0, {0.2f, 0.2f, 0.9f}}})) << "each Text write empties the maps";

    const struct {
        const char* chunk;
        const char* message;
    } errors_cases[] = {
        {"local x = __InterfaceData.b.InteriorColor", "GUIButton member \"InteriorColor\" is write only"},
        {"local x = __InterfaceData.b.UpTexture", "GUIButton member \"UpTexture\" is write only"},
        {"local x = __InterfaceData.b.GreyedPropertyTiedTo", "GUIButton member \"GreyedPropertyTiedTo\" is write only"},
        {"__InterfaceData.b.IsButton = false", "GUIButton member \"IsButton\" is read only"},
        {"__InterfaceData.b.SimulateClick = 1", "GUIButton member \"SimulateClick\" is read only"},
        {"local x = __InterfaceData.b.Colour", "GUIButton has no member named \"Colour\""},
        {"__InterfaceData.b.UpTexture = 5", "TextureInfo must be a table"},
    };
    for (const auto& e : errors_cases)
        EXPECT_EQ(Message(Failure(e.chunk)), e.message) << e.chunk;
    ASSERT_TRUE(Run("__InterfaceData.b:Close()"));
    EXPECT_EQ(Message(Failure("local x = __InterfaceData.b.Text")), "Attempt to access Button that no longer exists");
}

TEST_F(Button, TheCloseButtonStillClosesItsWindowOnce)
{
    // The counter needs a start value, since adding 1 to nil would fail in the handler.
    ASSERT_TRUE(Run("__InterfaceData.closed = 0"));
    auto args = WindowArguments();
    args[17] = "true"; // the title strip
    args[18] = "true"; // the close button
    args[29] = "function() __InterfaceData.closed = __InterfaceData.closed + 1 end";
    GUIWindow& w = ScriptWindow(args); // at (10, 20), 100 wide: the close button at (93, 3) on screen
    // The strip and the close button are controls of the window themselves, so the count is 2
    // before any button is made.
    ASSERT_EQ(w.ControlCount(), 2u);
    Click(GUIClick_LeftDown, 97, 7);
    Click(GUIClick_LeftUp, 97, 7);
    // A count of exactly 1 shows that the handler ran and was not called again while the window
    // went away.
    EXPECT_EQ(Data("closed").n, 1.0f);
    EXPECT_EQ(manager().WindowCount(), 0u);
}

// A row of buttons in every state, with images, shadowed text and a greyed background, on
// llvmpipe. Channels may differ by 2 (filtering and blending rounding between versions).
TEST_F(Button, ARowOfButtonsInTheirStatesMatchesItsGolden)
{
    ASSERT_TRUE(Run("__InterfaceData.sans = LoadFont('Font/Sans12.dxfont')"));
    GUIWindow& w = Window(0, 0);
    const char* images = "{'Textures/States', 0, 0, 16, 16}, {'Textures/States', 32, 0, 48, 16}, "
                         "{'Textures/States', 16, 0, 32, 16}, {'Textures/States', 48, 0, 64, 16}";
    GUIButton& up = Make("4, 4, 0, 0, 1, 56, 24", "Up", "__InterfaceData.sans", images);
    GUIButton& hover = Make("64, 4, 0, 0, 1, 56, 24", "<span color='ffd040'>Over</span>", "__InterfaceData.sans", images);
    GUIButton& down = Make("124, 4, 0, 0, 1, 56, 24", "Down", "__InterfaceData.sans", images);
    GUIButton& off = Make("184, 4, 0, 0, 1, 56, 24", "Off", "__InterfaceData.sans", images);
    GUIButton& cooldown = Make("4, 32, 0, 0, 1, 56, 24", "", "__InterfaceData.sans", images);
    // Without images this one shows its interior colour as a plain quad.
    GUIButton& plain = Make("64, 32, 0, 0, 1, 56, 24", "Plain", "__InterfaceData.sans");
    // The cooldown button is left out because it has no text. The member text holds the plain text
    // without markup, so "Over" gets its span back here, while the others can be set from their
    // own text.
    for (GUIButton* b : {&up, &hover, &down, &off, &plain}) {
        b->ShadowText = true;
        b->text_color = {1, 1, 1, 1};
        b->SetText(b->text == "Over" ? "<span color='ffd040'>Over</span>" : b->text);
    }
    // The states are written to the members, so hover and press can show on two buttons in the
    // same frame, which one cursor could not do.
    hover.hovered = true;
    down.pressed = true;
    off.Enabled = false;
    cooldown.BackGroundTexture = TextureInfo(raster.TextureManager.FindOrCreate("Textures/States"), 0, 0, 16, 16,
                                             false);
    cooldown.BackGroundWidth = 20;
    cooldown.BackGroundHeight = 20;
    // Cuts both layers at half height. The 20 high background lies at y 2 to 22 of the button and
    // is greyed from 22 - 10 = 12 down; the 24 high state image is greyed from 12 too.
    cooldown.Greyed = 0.5f;
    plain.InteriorColor = {0.3f, 0.5f, 0.3f, 1};
    plain.text_color = {0.1f, 0.1f, 0.1f, 1}; // dark text: a white shadow
    // A fixed time keeps the frame independent of the real clock.
    manager().RenderContext().wall_clock = [] { return 700; };

    const guitest::rgb_image frame = guitest::DrawOnGrey(manager());
    // The buttons end at x = 184 + 56 = 240 and y = 32 + 24 = 56, so the crop keeps a margin of 4
    // pixels. The golden must have this same size, because a different size fails before any pixel
    // is compared.
    const guitest::rgb_image crop = guitest::Crop(frame, 244, 60);
    EXPECT_TRUE(guitest::MatchesGolden(crop, "button_states", 2));
    (void)w;
}

} // namespace
