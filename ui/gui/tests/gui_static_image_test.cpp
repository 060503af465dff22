// Static images: plain, textured and turned draws; the turned hit test and
// the positions OnClick gets; every click kind reaching OnClick; the rotated
// flag fixed at creation; the script members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/gui/gui_static_image.h"
#include "ui/gui/tests/gui_control_support.h"

namespace {

using guitest::Message;

class StaticImage : public guitest::ControlScript {
protected:
    void SetUp() override
    {
        ControlScript::SetUp();
        BareWindow(0, 0, 0);
        // Every click the image hears, as "kind:x,y" of the cursor and the left press.
        ASSERT_TRUE(Run("__InterfaceData.heard = ''\n"
                        "__InterfaceData.record = function(image, e)\n"
                        "  __InterfaceData.heard = __InterfaceData.heard .. e.Type .. ':' .. e.CurX .. ',' .. e.CurY\n"
                        "    .. '/' .. e.LeftDownX .. ',' .. e.LeftDownY .. ' '\n"
                        "end"));
    }

    // An image of window "w" kept as __InterfaceData.i.
    GUIStaticImage& Make(const std::string& arguments)
    {
        return Made<GUIStaticImage>("CreateStaticImage(" + arguments + ")", "i");
    }
    std::string Heard()
    {
        const LuaValue heard = Data("heard");
        return heard.IsString() ? std::string(heard.s->c_str(), heard.s->length) : std::string();
    }
};

TEST_F(StaticImage, DrawsAPlainColourATextureOrATurnedTexture)
{
    // The 32 x 16 standard button image of the fixture. DepthPos 1 in a DepthPos-0 window: 11.
    const struct {
        const char* arguments;
        std::vector<std::string> queued;
    } cases[] = {
        {"100, 100, 0, 0, 1, 40, 20, {''}, 1, 0, 0, 1, false, 0",
         {"colored_quad z=0.989 rect=100,100,140,120 colour=1,0,0,1"}},
        {"100, 100, 0, 0, 1, 40, 20, {'Art/Interface/StandardButton', 0, 0, 16, 8}, 1, 1, 1, 0.5, false, 0",
         {"textured_quad z=0.989 rect=100,100,140,120 texture=\"art/interface/standardbutton\" source=0,0,16,8 "
          "colour=1,1,1,0.5 filtered=0 greyed=0"}},
        // Turned by 90 degrees about its position, clockwise: the top-left corner goes to the top right.
        {"100, 100, 0, 0, 1, 40, 20, {'Art/Interface/StandardButton'}, 1, 1, 1, 1, false, 90",
         {"textured_quad z=0.989 rect=110,80,90,120 corners=110,80;110,120;90,120;90,80 "
          "texture=\"art/interface/standardbutton\" source=0,0,32,16 colour=1,1,1,1 filtered=0 greyed=0"}},
        // Turned without a texture: nothing.
        {"100, 100, 0, 0, 1, 40, 20, {''}, 1, 0, 0, 1, true, 0", {}},
    };
    for (const auto& k : cases) {
        Make(k.arguments);
        EXPECT_EQ(guitest::QueuedCommands(manager()), k.queued) << k.arguments;
        ASSERT_TRUE(Run("__InterfaceData.i:Close()"));
    }
}

TEST_F(StaticImage, ATurnedImageIsHitWhereItLiesAndHearsPositionsInItsOwnFrame)
{
    // 40 x 20 at (100, 100) turned by 90 degrees: x from 91 to 110, y from 80 to 119.
    Make("100, 100, 0, 0, 1, 40, 20, {'Art/Interface/StandardButton'}, 1, 1, 1, 1, false, 90");
    ASSERT_TRUE(Run("__InterfaceData.i.OnClick = __InterfaceData.record"));
    const struct {
        int32_t x, y;
        bool hit;
    } cases[] = {
        {100, 100, true}, {91, 100, true},  {90, 100, false}, {110, 100, true}, {111, 100, false},
        {100, 80, true},  {100, 79, false}, {100, 119, true}, {100, 120, false}, {130, 100, false},
    };
    for (const auto& k : cases) {
        Run("__InterfaceData.heard = ''; __InterfaceData.body = nil");
        Click(GUIClick_RightDown, k.x, k.y);
        EXPECT_EQ(!Heard().empty(), k.hit) << k.x << "," << k.y;
        EXPECT_EQ(BodyClicks(), k.hit ? 0 : 1) << k.x << "," << k.y;
        Click(GUIClick_RightUp, k.x, k.y);
    }
    // The image's own frame: the cursor 10 below the centre is 10 left of its middle column.
    Run("__InterfaceData.heard = ''");
    Click(GUIClick_LeftDown, 100, 110);
    EXPECT_EQ(Heard(), "0:30,10/30,10 ");
    Click(GUIClick_LeftUp, 100, 110);

    // Without OnClick a turned image lets every click through.
    ASSERT_TRUE(Run("__InterfaceData.i.OnClick = nil; __InterfaceData.body = nil"));
    Click(GUIClick_LeftDown, 100, 100);
    EXPECT_EQ(BodyClicks(), 1);
    Click(GUIClick_LeftUp, 100, 100);
}

TEST_F(StaticImage, EveryClickKindReachesOnClickWithPositionsRelativeToTheImage)
{
    Make("50, 60, 0, 0, 1, 40, 20, {''}, 1, 1, 1, 1, false, 0");
    ASSERT_TRUE(Run("__InterfaceData.i.OnClick = __InterfaceData.record"));
    Click(GUIClick_LeftDown, 52, 63);
    Click(GUIClick_LeftUp, 54, 65);
    Click(GUIClick_MiddleDown, 89, 79);
    Click(GUIClick_MiddleUp, 120, 79); // released outside the image: not heard
    Click(GUIClick_LeftDown, 50, 60);
    Click(GUIClick_LeftDouble, 51, 61); // the second release of a double click
    EXPECT_EQ(Heard(), "0:2,3/2,3 3:4,5/2,3 2:39,19/2,3 0:0,0/0,0 7:1,1/0,0 ");
    EXPECT_EQ(BodyClicks(), 0);

    // Without OnClick a plain image still takes its clicks (the base hit test) and calls nothing.
    ASSERT_TRUE(Run("__InterfaceData.i.OnClick = nil; __InterfaceData.heard = ''"));
    Click(GUIClick_LeftDown, 52, 63);
    Click(GUIClick_LeftUp, 52, 63);
    EXPECT_EQ(Heard(), "");
    EXPECT_EQ(BodyClicks(), 0);
}

TEST_F(StaticImage, WhetherAnImageTurnsIsFixedAtCreation)
{
    const struct {
        const char* rotated;
        const char* spin;
        bool turns;
    } cases[] = {{"false", "0", false}, {"false", "10", true}, {"true", "0", true}};
    for (const auto& k : cases) {
        GUIStaticImage& image = Make(std::string("100, 100, 0, 0, 1, 40, 20, {'Art/Interface/StandardButton'}, 1, "
                                                 "1, 1, 1, ") +
                                     k.rotated + ", " + k.spin);
        ASSERT_TRUE(Run("__InterfaceData.i.Spin = 90"));
        EXPECT_EQ(image.Rotated(), k.turns) << k.rotated << " " << k.spin;
        const std::vector<std::string> queued = guitest::QueuedCommands(manager());
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].find("corners=") != std::string::npos, k.turns) << queued[0];
        ASSERT_TRUE(Run("__InterfaceData.i:Close()"));
    }
}

TEST_F(StaticImage, ScriptMembersReadTheTextureAndKeepTheHandler)
{
    GUIStaticImage& image = Make("1, 2, 0, 0, 1, 40, 20, {''}, 1, 1, 1, 1, false, 0");
    const auto read = [&](const char* key) {
        EXPECT_TRUE(Run(std::string("__InterfaceData.read = __InterfaceData.i.") + key)) << key;
        return Data("read");
    };
    EXPECT_EQ(read("TextureWidth").n, 1.0f) << "no texture";
    EXPECT_EQ(read("TextureHeight").n, 1.0f);
    ASSERT_TRUE(Run("__InterfaceData.i.Texture = {'Art/Interface/StandardButton'}"));
    EXPECT_TRUE(image.Texture.HasTexture());
    EXPECT_EQ(read("TextureWidth").n, 32.0f);
    EXPECT_EQ(read("TextureHeight").n, 16.0f);
    EXPECT_TRUE(read("OnClick").IsNil());
    ASSERT_TRUE(Run("__InterfaceData.i.OnClick = __InterfaceData.record; "
                    "__InterfaceData.same = __InterfaceData.i.OnClick == __InterfaceData.record"));
    EXPECT_TRUE(LuaIsTrue(Data("same")));
    ASSERT_TRUE(Run("__InterfaceData.i.Spin = 'x'"));
    EXPECT_EQ(image.Spin, 0.0f);
    ASSERT_TRUE(Run("__InterfaceData.i.Spin = 45.5"));
    EXPECT_EQ(read("Spin").n, 45.5f);

    EXPECT_EQ(Message(Failure("local v = __InterfaceData.i.Texture")), "GUIStaticImage member \"Texture\" is write only");
    EXPECT_EQ(Message(Failure("__InterfaceData.i.TextureWidth = 3")),
              "GUIStaticImage member \"TextureWidth\" is read only");
    EXPECT_EQ(Message(Failure("__InterfaceData.i.Texture = 5")), "TextureInfo must be a table");
    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreateStaticImage(1, 2)")),
              "Incorrect number of paramters wanted 14 got 2");
    ASSERT_TRUE(Run("__InterfaceData.i:Close()"));
    EXPECT_EQ(Message(Failure("local v = __InterfaceData.i.Spin")), "Attempt to access StaticImage that no longer exists");
}

} // namespace
