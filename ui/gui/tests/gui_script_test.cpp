// The GUI script API: the registered types and globals, the members every
// control type shares with their conversions, control Close and Move, the
// value checks, fonts, colour tables and the three TextureInfo layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/resources.h"
#include "script/handle_names.h"
#include "ui/gui/gui_button.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/tests/gui_script_support.h"

namespace {

using guitest::Message;
using guitest::GuiScript;

using Script = GuiScript;

// The script layer tells the types apart by tag. The test wants the sixteen GUI types to have
// consecutive tags in this order, wherever the first one lands.
TEST_F(Script, TypesAreRegisteredInTheirOrderWithTheGlobals)
{
    const char* order[] = {"GUIWindow",     "GUIButton",      "GUIEdit",        "GUIMultilineEdit",
                           "GUICheckBox",   "GUIList",        "GUIList_Entries", "GUIStaticText",
                           "GUIStaticImage", "GUIPortrait",   "GUIShape",       "GUIProgressBar",
                           "GUIDropBox",    "GUIManager",     "GUITexture",     "GUIFont"};
    const int first = LuaFindHandleTag(ui.get(), order[0]);
    // Stops here if the first type is missing, since each expected tag below is counted from it.
    ASSERT_GE(first, 0);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(LuaFindHandleTag(ui.get(), order[k]), first + k) << order[k];

    // The values are joined into one string to check them together: 01012 reads left 0, right 1,
    // top 0, bottom 1, centre 2. The click kinds run from 0 to 9 and leave out 5, so the middle
    // button's release is 6.
    ASSERT_TRUE(Run("local r, c = RelAlign, ClickType\n"
                    "__InterfaceData.align = r.ToLeft .. r.ToRight .. r.ToTop .. r.ToBottom .. r.ToCenter\n"
                    "__InterfaceData.kinds = c.LeftDown .. c.RightDown .. c.MiddleDown .. c.LeftUp .. c.RightUp "
                    ".. c.MiddleUp .. c.LeftDouble .. c.RightDouble .. c.MiddleDouble"));
    EXPECT_STREQ(Data("align").s->bytes, "01012");
    EXPECT_STREQ(Data("kinds").s->bytes, "012346789");
}

TEST_F(Script, SharedControlPropertiesConvertAsTheyAreWritten)
{
    ScriptWindow();
    GUIControl& b = ScriptButton("4, 6, RelAlign.ToLeft, RelAlign.ToTop, 3, 20, 10");
    struct Case {
        const char* chunk;  // run with b = the button
        const char* result; // the text of __InterfaceData.r
    };
    // The rows share one button and run in order: the first needs the depth given at creation, and
    // the last sets x and y again after earlier rows changed them. Truth follows Lua, where 0 and
    // '' count as true and only false and nil as false. TruePos gives 4,6 although the window is
    // at (10, 20), so it does not include the window's place.
    const Case cases[] = {
        {"r = b.DepthPos", "3"},
        {"b.DepthPos = 2.7 r = b.DepthPos", "2"},
        {"b.DepthPos = -2.7 r = b.DepthPos", "-2"},
        {"b.DepthPos = 'deep' r = b.DepthPos", "0"},
        {"b.x = 7.9 r = b.x", "7"},
        {"b.x = -7.9 r = b.x", "-7"},
        {"b.y = 'far' r = b.y", "0"},
        {"b.Width = 30.5 b.Height = nil r = b.Width .. ',' .. b.Height", "30,0"},
        {"b.Visible = 0 r = tostring(b.Visible)", "true"},
        {"b.Visible = '' r = tostring(b.Visible)", "true"},
        {"b.Visible = false r = tostring(b.Visible)", "false"},
        {"b.Visible = nil r = tostring(b.Visible)", "false"},
        {"b.ShadowText = 1 r = tostring(b.ShadowText)", "true"},
        {"b.Data = 'kept' r = b.Data", "kept"},
        {"b.OnClose = 5 r = b.OnClose", "5"},
        {"r = tostring(b.Parent == __InterfaceData.w)", "true"},
        {"b.x = 4 b.y = 6 local p = b.TruePos r = p.x .. ',' .. p.y", "4,6"},
    };
    for (const Case& c : cases) {
        // The chunk gets its own tostring because a boolean cannot be joined to a string. The
        // final r .. '' turns numbers into text, so every result can be compared as a string.
        ASSERT_TRUE(Run(std::string("local b = __InterfaceData.b local r\n"
                                    "local tostring = function(v) if v then return 'true' end return 'false' end\n") +
                        c.chunk + "\n__InterfaceData.r = r .. ''"))
            << c.chunk << ": " << (errors().empty() ? "" : errors().back());
        EXPECT_STREQ(Data("r").s->bytes, c.result) << c.chunk;
    }
    // The last row that wrote DepthPos gave it text; this checks the field behind the member as
    // well as what the script reads.
    EXPECT_EQ(b.depth, 0) << "a string stores 0";
}

TEST_F(Script, SharedMembersThatCannotBeReadOrWrittenRaise)
{
    ScriptWindow();
    ScriptButton("0, 0, 0, 0, 1, 20, 10");
    struct Case {
        const char* chunk;
        const char* error;
    };
    // Keys that are not names are covered too: a number appears in the message as its digits, a
    // boolean as an empty name.
    const Case cases[] = {
        {"local v = __InterfaceData.b.OnMouseOver", "GUIButton member \"OnMouseOver\" is write only"},
        {"__InterfaceData.b.TruePos = 1", "GUIButton member \"TruePos\" is read only"},
        {"__InterfaceData.b.Move = 1", "GUIButton member \"Move\" is read only"},
        {"local v = __InterfaceData.b.Colour", "GUIButton has no member named \"Colour\""},
        {"__InterfaceData.b.Colour = 1", "GUIButton has no member named \"Colour\""},
        {"local v = __InterfaceData.b[3]", "GUIButton has no member named \"3\""},
        {"local v = GUIManager[true]", "GUIManager has no member named \"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Message(Failure(c.chunk)), c.error) << c.chunk;
    // The other half of "write only": the member that could not be read above accepts a function.
    EXPECT_TRUE(Run("__InterfaceData.b.OnMouseOver = function() end"));
}

TEST_F(Script, ControlMoveSettlesTheElapsedPartOfARunningMove)
{
    GUIWindow& w = ScriptWindow();
    GUIControl& b = ScriptButton("10, 10, 0, 0, 1, 20, 10");
    // Ten to the right in two seconds. After one second the position asked for is 10 + 5 = 15,
    // while x stays 10 until the move is settled.
    ASSERT_TRUE(Run("__InterfaceData.b:Move(10, 0, 2)"));
    manager().FrameUpdate(ui.get(), 1.0f);
    ASSERT_TRUE(Run("__InterfaceData.mx, __InterfaceData.my = __InterfaceData.b:GetMovingPos()"));
    EXPECT_EQ(Data("mx").n, 15.0f);
    EXPECT_EQ(b.x, 10) << "a running move keeps the start";
    // A move by nothing still settles the one that is running: the half that has passed goes into
    // x and the rest is dropped. The duration of -1 afterwards means that no move is running.
    ASSERT_TRUE(Run("__InterfaceData.b:Move(0, 0, 0)"));
    EXPECT_EQ(b.x, 15) << "half of the first move had passed";
    EXPECT_EQ(b.move_duration, -1.0f);
    // Long enough to finish the first move, had any of it been left.
    manager().FrameUpdate(ui.get(), 5.0f);
    EXPECT_EQ(b.x, 15) << "nothing of the first move is left";

    // The offsets are cut before they are added: 15 + 7 = 22 and 10 - 3 = 7. Cutting the sum
    // instead would give 6 for y, since 10 - 3.9 is 6.1.
    ASSERT_TRUE(Run("__InterfaceData.b:Move(7.9, -3.9, 0)"));
    EXPECT_EQ(b.x, 22) << "at once, truncated";
    EXPECT_EQ(b.y, 7);
    ASSERT_TRUE(Run("__InterfaceData.b:Move(100, 100, -1)"));
    EXPECT_EQ(b.x, 22) << "a negative time does nothing";
    EXPECT_EQ(b.move_duration, -1.0f);

    EXPECT_EQ(Message(Failure("__InterfaceData.b:Move(1, 2)")), "Incorrect number of paramters wanted 3 got 2");
    EXPECT_EQ(Message(Failure("__InterfaceData.b:Move(1, 'x', 1)")).rfind("Paramter 2 incorrect type wanted", 0),
              0u);
    EXPECT_EQ(w.x, 10) << "the window stays";
}

TEST_F(Script, ControlCloseRemovesAtOnceAndASecondCloseRaises)
{
    GUIWindow& w = ScriptWindow();
    GUIControl& b = ScriptButton("0, 0, 0, 0, 1, 20, 10");
    // Kept now, because the control is gone after the Close and may no longer be asked for its
    // number.
    const uint32_t id = b.Id();
    // The handler counts its calls, notes whether it was given the button itself, and closes the
    // button once more from inside, which must neither call it again nor fail.
    ASSERT_TRUE(Run("__InterfaceData.b.OnClose = function(c) __InterfaceData.closed = (__InterfaceData.closed or 0) + 1 "
                    "__InterfaceData.same = (c == __InterfaceData.b) c:Close() end"));
    // A window's Close waits for the next frame update, so w can still be read below; a control's
    // Close takes effect in the call itself.
    ASSERT_TRUE(Run("__InterfaceData.w:Close() __InterfaceData.b:Close()")) << "its window is closing";
    EXPECT_EQ(manager().FindControl(id), nullptr);
    EXPECT_EQ(w.ControlCount(), 1u) << "the body is left";
    EXPECT_EQ(Data("closed").n, 1.0f) << "a Close from its own OnClose does not call it again";
    EXPECT_TRUE(Data("same").u);
    // Close on a dead control raises its own message about a destroyed GUIControl, while reading
    // or writing a member names the type, "Button".
    EXPECT_EQ(Message(Failure("__InterfaceData.b:Close()")), "Attempt to access already destroyed GUIControl");
    EXPECT_EQ(Message(Failure("local x = __InterfaceData.b.x")), "Attempt to access Button that no longer exists");
    EXPECT_EQ(Message(Failure("__InterfaceData.b.x = 1")), "Attempt to access Button that no longer exists");
}

// Here the window closes the button, not the script. The handler's own Close comes in the middle
// of that and must not start a second round.
TEST_F(Script, ControlCloseDuringItsWindowsCloseProcessingCallsOnCloseOnce)
{
    ScriptWindow();
    ScriptButton("0, 0, 0, 0, 1, 20, 10");
    ASSERT_TRUE(Run("__InterfaceData.b.OnClose = function(c) __InterfaceData.closed = (__InterfaceData.closed or 0) + 1 "
                    "c:Close() end"));
    ASSERT_TRUE(Run("__InterfaceData.w:Close()"));
    // Closing is done in the frame update; a step of 0 seconds is enough for it.
    manager().FrameUpdate(ui.get(), 0.0f);
    EXPECT_EQ(Data("closed").n, 1.0f);
    // The window's body is a control too, so 0 means that it went along with the button.
    EXPECT_EQ(manager().ControlCount(), 0u);
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(Script, ValueChecksNameTheTypeTheyWanted)
{
    ScriptWindow();
    ScriptButton("0, 0, 0, 0, 1, 20, 10");
    struct Case {
        const char* chunk;
        const char* error_start;
    };
    // Calling with a dot passes the first argument as self, which lets a method of one type be
    // handed a value of another. The last row uses the colon and shows that self is not part of
    // the count.
    const Case cases[] = {
        {"__InterfaceData.b.Close(__InterfaceData.w)", "Self Parameter incorrect type wanted GUIControl got"},
        {"__InterfaceData.w.Close(__InterfaceData.b)", "Self Parameter incorrect type wanted GUIWindow got"},
        {"GUIManager.IsValidWindow(5, 1)", "Self Parameter incorrect type wanted GUIManager got"},
        {"__InterfaceData.font.GetTextHeight(GUIManager)", "Self Parameter incorrect type wanted GUIFont got"},
        {"GUIManager:IsValidWindow()", "Incorrect number of paramters wanted 1 got 0"},
    };
    // Only the start is compared, because the message goes on with the type it got.
    for (const Case& c : cases)
        EXPECT_EQ(Message(Failure(c.chunk)).rfind(c.error_start, 0), 0u) << c.chunk << ": " << errors().front();

    // Asking whether a value is valid must not raise: a control where a window is wanted, a
    // number, a string and nil all give false.
    ASSERT_TRUE(Run("local m, d = GUIManager, __InterfaceData\n"
                    "local tostring = function(v) if v then return 'true' end return 'false' end\n"
                    "d.valid = tostring(m:IsValidWindow(d.w)) .. tostring(m:IsValidControl(d.b)) .. "
                    "tostring(m:IsValidWindow(d.b)) .. tostring(m:IsValidWindow(1)) .. tostring(m:IsValidWindow('1')) "
                    ".. tostring(m:IsValidWindow(nil))"));
    EXPECT_STREQ(Data("valid").s->bytes, "truetruefalsefalsefalsefalse");
    ASSERT_TRUE(Run("__InterfaceData.w:Close()"));
    // The update carries out the window's Close, and its button becomes invalid with it.
    manager().FrameUpdate(ui.get(), 0.0f);
    ASSERT_TRUE(Run("local tostring = function(v) if v then return 'true' end return 'false' end\n"
                    "__InterfaceData.valid = tostring(GUIManager:IsValidWindow(__InterfaceData.w)) .. "
                    "tostring(GUIManager:IsValidControl(__InterfaceData.b))"));
    EXPECT_STREQ(Data("valid").s->bytes, "falsefalse") << "gone once processed";
}

TEST_F(Script, FontsMeasureTextAndAreSharedByFileName)
{
    // Loading the same file again gives a value equal to the first, and a file that is not there
    // gives nil without an error.
    ASSERT_TRUE(Run("local f = LoadFont('Font/Test.dxfont')\n"
                    "__InterfaceData.same = (f == __InterfaceData.font)\n"
                    "__InterfaceData.width = f:GetTextWidth('aa')\n"
                    "__InterfaceData.height = f:GetTextHeight()\n"
                    "__InterfaceData.missing = LoadFont('Font/Missing.dxfont')"));
    EXPECT_TRUE(Data("same").u);
    // Measured against the font manager itself, so the script call has to agree with the width the
    // rest of the program gets.
    EXPECT_EQ(Data("width").n, static_cast<float>(raster.font_manager.Get("Font/Test.dxfont").text_width("aa")));
    EXPECT_EQ(Data("height").n, 10.0f);
    EXPECT_TRUE(Data("missing").IsNil());
    EXPECT_EQ(Message(Failure("LoadFont(1, 2)")), "Incorrect number of paramters wanted 1 got 2");
    // The name goes on the stack first and the value second, and SetGlobal takes both. The string
    // is pushed from here so that its last byte, FF, which cannot occur in UTF-8 text, reaches
    // GetTextWidth as it is.
    ui->PushCString("malformed");
    ui->PushString("a\xFF");
    ui->SetGlobal();
    EXPECT_EQ(Message(Failure("__InterfaceData.font:GetTextWidth(malformed)")), "exception");
    EXPECT_EQ(Message(Failure("__InterfaceData.font:GetTextWidth(nil)")).rfind("Paramter 1 incorrect type", 0), 0u);
}

TEST_F(Script, ColourTablesReadFourNumbers)
{
    GUIWindow& w = ScriptWindow();
    struct Case {
        const char* value;
        std::array<float, 4> color;
    };
    // The table is read by position. An entry that is no number becomes 0 without moving the ones
    // after it, missing entries are 0, and a named key such as r is not looked at. Anything but a
    // table gives four zeros, which also clears the colour of the row before.
    const Case cases[] = {
        {"{1, 0.5, 0.25, 0.125}", {1.0f, 0.5f, 0.25f, 0.125f}},
        {"{1, 'x', 0.5}", {1.0f, 0.0f, 0.5f, 0.0f}},
        {"5", {0.0f, 0.0f, 0.0f, 0.0f}},
        {"{r = 1}", {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(std::string("__InterfaceData.w.InteriorColor = ") + c.value));
        EXPECT_EQ(w.InteriorColor, c.color) << c.value;
    }
}

TEST_F(Script, TextureInfoReadsItsThreeLayouts)
{
    GUIWindow& w = ScriptWindow();
    using Corners = std::array<GUITexturePoint, 4>;
    struct Case {
        const char* table;
        bool texture;
        Corners corners;
        bool filtered;
    };
    // After the name come no numbers, four or eight, and then the filter flag. No numbers means
    // the whole image, 32 x 16 here, or the unit square when there is no texture. Four are two
    // opposite corners: 1.9, -1.9, 'x', 8 become (1, -1) and (0, 8), and the other two are made
    // from them. Eight are the corners themselves. The flag follows Lua truth, so 0 turns
    // filtering on.
    const Case cases[] = {
        {"{'Art/Interface/StandardButton', true}", true, {{{0, 0}, {32, 0}, {32, 16}, {0, 16}}}, true},
        {"{'Art/Interface/StandardButton'}", true, {{{0, 0}, {32, 0}, {32, 16}, {0, 16}}}, false},
        {"{'Art/Interface/StandardButton', 0, 0, 16, 16}", true, {{{0, 0}, {16, 0}, {16, 16}, {0, 16}}}, false},
        {"{'', 0, 0, 16, 16, true}", false, {{{0, 0}, {16, 0}, {16, 16}, {0, 16}}}, true},
        {"{'', 1.9, -1.9, 'x', 8}", false, {{{1, -1}, {0, -1}, {0, 8}, {1, 8}}}, false},
        {"{'', 1, 2, 3, 4, 5, 6, 7, 8, 0}", false, {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}}, true},
        {"{'', 1, 2, 3, 4, 5, 6, 7, 8}", false, {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}}, false},
        {"{}", false, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, false},
        {"{'Art/Interface/NoSuchFile', false}", false, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, false},
        {"{GUIManager}", false, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, false},
    };
    // The order matters for the end of the test: the last row leaves the unit square, and the
    // failed assignment below must find it unchanged.
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(std::string("__InterfaceData.w.InteriorTexture = ") + c.table))
            << c.table << ": " << errors().back();
        EXPECT_EQ(w.interior.HasTexture(), c.texture) << c.table;
        EXPECT_EQ(w.interior.corners, c.corners) << c.table;
        EXPECT_EQ(w.interior.filtered, c.filtered) << c.table;
    }

    EXPECT_EQ(Message(Failure("__InterfaceData.w.InteriorTexture = 'Art/Interface/StandardButton'")),
              "TextureInfo must be a table");
    EXPECT_EQ(w.interior.corners, (Corners{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}})) << "left as it was";
}

TEST_F(Script, TextureInfoHoldsOneUseOfItsTexture)
{
    GUIWindow& w = ScriptWindow();
    GTexture* button = render_resources().TextureManager.FindOrCreate("Art/Interface/StandardButton");
    ASSERT_NE(button, nullptr);
    // The baseline is read after the lookup above, so whatever that call does to the count is
    // already in it.
    const uint32_t before = button->uses;
    ASSERT_TRUE(Run("__InterfaceData.w.InteriorTexture = {'Art/Interface/StandardButton'}"));
    // The same texture again with other corners: the piece replaces its hold, so the count rises
    // by one in all, not two.
    ASSERT_TRUE(Run("__InterfaceData.w.InteriorTexture = {'Art/Interface/StandardButton', 1, 1, 2, 2}"));
    EXPECT_EQ(button->uses, before + 1) << "the new use is taken before the old one goes";

    // A "GUITexture" value names the texture itself.
    ui->PushCString("tex");
    GUIPushTexture(ui.get(), button);
    ui->SetGlobal();
    ASSERT_TRUE(Run("__InterfaceData.w.TopEdgeTexture = {tex, true}"));
    EXPECT_EQ(w.frame[GUIFrame_TopEdge].Texture(), button);
    // Without corners the whole image is taken here too, so the corner opposite the origin is the
    // image's size.
    EXPECT_EQ(w.frame[GUIFrame_TopEdge].corners[2], (GUITexturePoint{32, 16}));
    // The interior and the top edge hold one use each.
    EXPECT_EQ(button->uses, before + 2);

    ASSERT_TRUE(Run("__InterfaceData.w:Close()"));
    // The pieces give up their uses when the window is removed, which happens in this update and
    // not in Close.
    manager().FrameUpdate(ui.get(), 0.0f);
    EXPECT_EQ(button->uses, before) << "the window gave its uses back";
}

// Needs no fixture: the size comes from the corners alone, so a piece without a texture will do.
TEST(TextureInfoSize, CornerDistancesAreRoundedHalfUp)
{
    struct Case {
        std::array<GUITexturePoint, 4> corners;
        int32_t width, height;
    };
    // Width is the distance from corner 0 to corner 1, height from corner 0 to corner 3, and
    // corner 2 plays no part. For (1, 2) and (5, 5) that is the root of 5 and the root of 50,
    // rounded to 2 and 7.
    const Case cases[] = {
        {{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, 4, 4},
        {{{{4, 24}, {60, 24}, {60, 27}, {4, 27}}}, 56, 3},
        {{{{0, 0}, {1, 1}, {0, 0}, {1, 1}}}, 1, 1},   // 1.414
        {{{{0, 0}, {3, 3}, {0, 0}, {-3, 3}}}, 4, 4},  // 4.243
        {{{{0, 0}, {1, 2}, {0, 0}, {5, 5}}}, 2, 7},   // 2.236 and 7.071
        {{{{10, 0}, {0, 0}, {0, 0}, {10, 0}}}, 10, 0}, // a mirrored piece keeps a positive width
    };
    for (const Case& c : cases) {
        TextureInfo info(nullptr, c.corners, false);
        // Starting from -1, which no distance can give, shows an output that GetSize failed to
        // set.
        int32_t w = -1;
        int32_t h = -1;
        info.GetSize(w, h);
        EXPECT_EQ(w, c.width) << c.corners[1].x << "," << c.corners[1].y;
        EXPECT_EQ(h, c.height) << c.corners[3].x << "," << c.corners[3].y;
    }
}

} // namespace
