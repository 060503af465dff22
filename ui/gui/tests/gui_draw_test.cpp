// Drawing the GUI: the commands that windows and controls queue, their sort,
// the frame dump, and the pixels they leave on the headless device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "render/raster.h"
#include "render/resources.h"
#include "tools/asset_writer.h"
#include "ui/gui/gui_manager.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_window.h"
#include "ui/gui/gui_window_draw.h"
#include "ui/gui/tests/golden_image.h"
#include "ui/tests/interface_fixture.h"

namespace {

// A control that queues one coloured quad over its rectangle.
class QuadControl : public GUIControl {
public:
    // Both alignments are near, so x and y are plain offsets from the window's top-left corner.
    QuadControl(GUIWindow& window, int32_t x, int32_t y, int32_t depth_pos, int32_t w, int32_t h, GUIColor colour)
        : GUIControl(window, x, y, GUIAlign_Near, GUIAlign_Near, depth_pos, w, h), colour(colour)
    {
    }
    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t d, bool hint) override
    {
        // Depth and focus hint are worked out by the window's drawing code, so they are kept here
        // for a test to read after the queue has been built.
        drawn_depth = d;
        focus_hint = hint;
        context.AddColoredQuad(static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sx + width),
                               static_cast<float>(sy + height), d, colour);
    }
    void PushSelf(LuaState* L) override { L->PushNumber(static_cast<float>(Id())); }

    GUIColor colour;
    int32_t drawn_depth = -1;
    bool focus_hint = false;
};

// Reads in binary mode, so the bytes of textures and fonts arrive unchanged. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// White multiplies a texture's colours by one, so the pixels read back can be compared with the
// texels themselves.
const GUIColor white{1, 1, 1, 1};
const float no_players[30][3] = {};
const float black3[3] = {0, 0, 0};

// Holds a whole interface on the headless device with its back buffer bound. Tests either look at
// the queued commands as text (Queued, SortedLines) or draw a frame and read its pixels.
class GuiDraw : public uitest::InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        // The shipped standard textures and a font, and textures of our own.
        for (const char* name : {"StandardWindow", "StandardCheckBox", "StandardRadial", "StandardButton",
                                 "StandardScrollBar"})
            work.write(std::string("Art/Interface/") + name + ".dds",
                       ReadFile(std::string(BRX_SOURCE_DIR) + "/data/Art/Interface/" + name + ".dds"));
        work.write("Font/Sans12.dxfont", ReadFile(std::string(BRX_SOURCE_DIR) + "/data/Font/Sans12.dxfont"));
        // Red counts the column, green the row: a drawn pixel tells which texel it shows.
        work.write("Textures/Tile32.dds", assets::dds_rgba(32, 32, {guitest::Texels(32, 32, [](uint32_t x, uint32_t y) {
                                                               // Red is the lowest byte, blue is fixed at 100 and
                                                               // alpha is opaque: texel (3, 5) is 0xFF642818, that
                                                               // is 24, 40, 100. The largest index, 31, gives 248
                                                               // and still fits its byte.
                                                               return 0xFF640000u | (y * 8) << 8 | x * 8;
                                                           })}));
        // Opaque red left, fully transparent right.
        work.write("Textures/RedClear.dds", assets::dds_rgba(2, 1, {guitest::Texels(2, 1, [](uint32_t x, uint32_t) {
                                                                 // The transparent texel is white in its colour
                                                                 // channels, so a draw that ignored its alpha would
                                                                 // show white and not the target's colour.
                                                                 return x == 0 ? 0xFF0000FFu : 0x00FFFFFFu;
                                                             })}));
        // The files above have to be in place by now, because the interface made here has a render
        // context that holds the standard textures.
        Make(nullptr);
        BindBackBuffer();
        const POINT size = raster.GetBackBufferSize();
        width = size.x;
        height = size.y;
    }

    GUIManager& manager() { return ui->GUI(); }
    GUIRenderContext& context() { return manager().RenderContext(); }

    GUIWindow& MakeWindow(int32_t x, int32_t y, int32_t depth_pos, int32_t w, int32_t h)
    {
        // The manager takes ownership; the reference is good only for as long as the manager keeps
        // the window.
        return manager().AddWindow(
            std::make_unique<GUIWindow>(manager(), x, y, GUIAlign_Near, GUIAlign_Near, depth_pos, w, h, false));
    }
    QuadControl& AddQuad(GUIWindow& window, int32_t x, int32_t y, int32_t depth_pos, int32_t w, int32_t h,
                         GUIColor colour)
    {
        // The cast relies on AddControl returning the very control it was handed.
        return static_cast<QuadControl&>(
            window.AddControl(std::make_unique<QuadControl>(window, x, y, depth_pos, w, h, colour)));
    }
    GTexture* Texture(const char* name)
    {
        GTexture* t = raster.TextureManager.Get(name);
        // Every Get is noted, including a repeated one for the same name, so that TearDown gives
        // back exactly as many references as were taken.
        textures.push_back(t);
        return t;
    }
    void TearDown() override
    {
        // The textures are given back before the base fixture takes down what it set up.
        for (GTexture* t : textures)
            raster.TextureManager.Release(t);
        InterfaceFixture::TearDown();
    }

    // The windows' commands as the frame dump lists them, sorted, without drawing them.
    std::vector<std::string> Queued()
    {
        // Nothing is drawn and SortedLines empties the queue, so a test can change a window and
        // call this again to see the difference.
        context().BeginFrame();
        manager().ForEachWindow([&](GUIWindow& w) { GUIWindowDraw(w, context()); });
        return SortedLines();
    }
    std::vector<std::string> SortedLines()
    {
        // The dump lists the commands in their present order, so the sort comes first, and the
        // queue may only be cleared once the dump has been written.
        context().Sort();
        std::ostringstream out;
        context().Dump(out);
        context().Clear();
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        // One line is one command: the dump escapes a line break inside a text, so splitting here
        // cannot tear a command apart.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Clears the back buffer to the colour and draws the GUI over it.
    void DrawFrame(const float clear[4] = nullptr)
    {
        // The default clear colour reads back as 64 in each channel, 0.25 * 255 rounded. The
        // lights passed to Draw are all black, which is enough for frames without portraits.
        static const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
        raster.device->clear_render_target(*raster.device->swap_chain, clear ? clear : grey);
        manager().Draw(no_players, black3, black3);
    }
    std::array<int, 3> Pixel(const guitest::rgb_image& image, int x, int y)
    {
        const unsigned char* p = image.at(x, y);
        return {p[0], p[1], p[2]};
    }

    int32_t width = 0;
    int32_t height = 0;
    std::vector<GTexture*> textures;
};

TEST_F(GuiDraw, TheContextHoldsTheStandardTexturesAndTheEffect)
{
    EXPECT_TRUE(context().HasDevice());
    for (int i = 0; i < GUIRenderContext::standard_texture_count; ++i) {
        GTexture* t = context().Standard(static_cast<GUIRenderContext::StandardTexture>(i));
        ASSERT_NE(t, nullptr) << GUIRenderContext::standard_texture_names[i];
        // A width above zero shows that the image itself was loaded; a texture object can exist
        // without one and is then 0 x 0.
        EXPECT_GT(t->GetWidth(), 0) << GUIRenderContext::standard_texture_names[i];
    }
}

TEST_F(GuiDraw, SortsByFallingZThenKindThenKey)
{
    GTexture* a = Texture("Textures/Tile32");
    GTexture* b = Texture("Textures/RedClear");
    ASSERT_TRUE(a && b);
    // At equal depth and kind the plain quads follow their texture's id. The expected list below
    // holds only if the first texture has the smaller one.
    ASSERT_LT(a->id, b->id);
    dxfont& font = raster.font_manager.Get("Font/Sans12.dxfont");
    GUIRenderContext& c = context();
    c.BeginFrame();
    // Queued in an order the sort has to undo.
    c.AddTexturedQuad(b, 0, 0, 1, 1, 10, 0, 0, 1, 1, white, false);
    c.AddText(font, "t", 0, 0, 10, white);
    c.AddTexturedQuad(a, 0, 0, 1, 1, 10, 0, 0, 1, 1, white, true);
    // A portrait without a mesh will do, since these commands are sorted and dumped but not drawn.
    c.AddPortrait(0, 0, 1, 1, 10, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 1);
    c.AddTexturedQuad(a, 0, 0, 1, 1, 10, 0, 0, 1, 1, white, false);
    c.AddOutline(0, 0, 1, 1, 10, white);
    c.AddColoredQuad(0, 0, 1, 1, 10, white);
    c.AddColoredQuad(0, 0, 2, 2, 20, white); // nearer: last
    c.AddColoredQuad(0, 0, 3, 3, 0, white);  // farthest: first
    c.Sort();
    // Checks the order through the comparison itself: no command may be less than the one before
    // it. Equal neighbours pass, and adding one to the index instead of subtracting from the count
    // keeps an empty queue from wrapping around.
    const GUIRenderCommandLess less;
    for (size_t i = 0; i + 1 < c.CommandCount(); ++i)
        EXPECT_FALSE(less(c.Command(i + 1), c.Command(i))) << i;
    const std::vector<std::string> lines = SortedLines();
    // z is 1 - depth / 1000, so depth 10 gives 0.99 and depth 20 gives 0.98, and larger z is drawn
    // first. Each entry is only the beginning of its line; what follows it is not compared.
    const std::vector<std::string> expected = {
        "colored_quad z=1 rect=0,0,3,3",
        "colored_quad z=0.99 rect=0,0,1,1",
        "outline z=0.99",
        "portrait z=0.99",
        "text z=0.99",
        "textured_quad z=0.99 rect=0,0,1,1 texture=\"textures/tile32\" source=0,0,1,1 colour=1,1,1,1 filtered=0 greyed=0",
        "textured_quad z=0.99 rect=0,0,1,1 texture=\"textures/redclear\"",
        // Greyed inverts the key: after every plain quad.
        "textured_quad z=0.99 rect=0,0,1,1 texture=\"textures/tile32\" source=0,0,1,1 colour=1,1,1,1 filtered=0 greyed=1",
        "colored_quad z=0.98 rect=0,0,2,2",
    };
    // The loop indexes both lists by the same number, so a difference in length has to end the
    // test here.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << "line " << i << ": " << lines[i];
}

TEST_F(GuiDraw, TextCommandsKeepTheColoursOfTheirRange)
{
    dxfont& font = raster.font_manager.Get("Font/Sans12.dxfont");
    // A key is the character from which its colour holds until the next key: 3 to 6 are red, 7 to
    // 11 green, 12 onward blue.
    const GUIColorMap map{{0, {1, 1, 1}}, {3, {1, 0, 0}}, {7, {0, 1, 0}}, {12, {0, 0, 1}}};
    const struct {
        int32_t first, count;
        std::vector<int32_t> keys;
    } cases[] = {
        {5, 5, {3, 7}},      // the entry in effect at 5 and those up to 10
        {13, 2, {12}},       // past the last key: only the last entry
        {0, 20, {0, 3, 7, 12}},
        {3, 4, {3, 7}},      // a key at first + count still counts
    };
    for (const auto& k : cases) {
        const GUIRenderCommand_Text text(context().Screen(), font, "0123456789abcdef", k.first, k.count, 0, 0, 0,
                                         map, 0.5f);
        // The kept keys stay positions in the whole text and are not shifted to the range's start:
        // a range from 5 still has the key 3, which lies before it.
        std::vector<int32_t> keys;
        for (const auto& [at, colour] : text.colours)
            keys.push_back(at);
        EXPECT_EQ(keys, k.keys) << "first " << k.first << " count " << k.count;
        EXPECT_EQ(text.alpha, 0.5f);
    }
}

TEST_F(GuiDraw, ATiledInteriorCutsItsLastRowAndColumn)
{
    GUIWindow& window = MakeWindow(10, 20, 0, 100, 70);
    window.interior = TextureInfo(Texture("Textures/Tile32"), 0, 0, 32, 32, false);
    // Interior and border are transparent unless a test sets them, and a transparent part queues
    // nothing. White turns the interior on and leaves its texels as they are.
    window.InteriorColor = {1, 1, 1, 1};
    const std::vector<std::string> lines = Queued();
    ASSERT_EQ(lines.size(), 12u); // 4 x 3 tiles, no frame (BorderColor is transparent)
    // Row by row: three full columns and one of 4 pixels; the last row 6 pixels high.
    std::vector<std::string> rects;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("textured_quad z=1 ", 0), 0u) << line;
        EXPECT_NE(line.find("filtered=0 greyed=0"), std::string::npos) << line;
        // The prefix checked above is 18 characters long, so what is left is the rectangle, the
        // texture and the source, without the colour.
        rects.push_back(line.substr(18, line.find(" colour") - 18));
    }
    std::sort(rects.begin(), rects.end());
    EXPECT_TRUE(std::count(rects.begin(), rects.end(),
                           "rect=106,20,110,52 texture=\"textures/tile32\" source=0,0,4,32") == 1);
    EXPECT_TRUE(std::count(rects.begin(), rects.end(),
                           "rect=74,84,106,90 texture=\"textures/tile32\" source=0,0,32,6") == 1);
    EXPECT_TRUE(std::count(rects.begin(), rects.end(),
                           "rect=106,84,110,90 texture=\"textures/tile32\" source=0,0,4,6") == 1);

    DrawFrame();
    const guitest::rgb_image frame = guitest::ReadBackBuffer();
    // Tiles are never filtered: each pixel shows one texel, the tiles start again every 32.
    EXPECT_EQ(Pixel(frame, 10, 20), (std::array<int, 3>{0, 0, 100}));
    // The second column of tiles starts at 10 + 32 = 42, so this is texel (5, 7) of a fresh tile:
    // 5 * 8 = 40 and 7 * 8 = 56.
    EXPECT_EQ(Pixel(frame, 42 + 5, 20 + 7), (std::array<int, 3>{40, 56, 100}));
    EXPECT_EQ(Pixel(frame, 109, 89), (std::array<int, 3>{24, 40, 100})); // texel (3, 5)
    EXPECT_EQ(Pixel(frame, 110, 50), (std::array<int, 3>{64, 64, 64}));  // beyond: the cleared grey
    EXPECT_EQ(Pixel(frame, 50, 90), (std::array<int, 3>{64, 64, 64}));
}

TEST_F(GuiDraw, TheDefaultFrameLiesOutsideTheWindowAndItsCornersReachOnePixelIn)
{
    GUIWindow& window = MakeWindow(40, 30, 2, 100, 70);
    // The interior stays transparent, so all that is queued belongs to the frame.
    window.BorderColor = {1, 1, 1, 1};
    const std::vector<std::string> lines = Queued();
    std::vector<std::string> edges, corners;
    // DepthPos 2 puts the interior at depth 20, the edges at 21 and the corners at 22. Whatever is
    // not at the edges' z goes to the corners, so a stray command fails their count.
    for (const std::string& line : lines)
        (line.rfind("textured_quad z=0.979 ", 0) == 0 ? edges : corners).push_back(line);
    // Left and right edges: 3 pixels wide in rows of 32 and 33 (the pieces' heights; the last row
    // cut); top and bottom: 3 high in columns of 56 (the last one 44).
    ASSERT_EQ(edges.size(), 3u + 3u + 2u + 2u);
    // These are the first and last piece of each side. The left one runs 30, 62, 94, 100 and the
    // right one 30, 63, 96, 100; their middle pieces are covered by the count alone. The space at
    // the end stops a coordinate from matching the start of a longer number.
    const std::vector<std::string> expected_edges = {
        "rect=37,30,40,62 ",   "rect=37,94,40,100 ",  "rect=140,30,143,63 ",  "rect=140,96,143,100 ",
        "rect=40,27,96,30 ",   "rect=96,27,140,30 ",  "rect=40,100,96,103 ",  "rect=96,100,140,103 ",
    };
    for (const std::string& rect : expected_edges)
        EXPECT_TRUE(std::any_of(edges.begin(), edges.end(), [&](const std::string& l) {
            return l.find(rect) != std::string::npos;
        })) << rect;
    ASSERT_EQ(corners.size(), 4u);
    for (const std::string& line : corners)
        EXPECT_EQ(line.rfind("textured_quad z=0.978 ", 0), 0u) << line;
    // Every corner is 4 x 4: three pixels outside the window and one over it. Being one depth
    // nearer than the edges, they cover the edges' ends.
    const std::vector<std::string> expected_corners = {"rect=37,27,41,31 source=", "rect=139,27,143,31 ",
                                                       "rect=37,99,41,103 ", "rect=139,99,143,103 "};
    for (const std::string& rect : expected_corners) {
        // Keeps the rectangle and one space. In the dump the texture's name stands between the
        // rectangle and its source, so the longer string would match no line.
        const std::string r = rect.substr(0, rect.find(' ') + 1);
        EXPECT_TRUE(std::any_of(corners.begin(), corners.end(), [&](const std::string& l) {
            return l.find(r) != std::string::npos;
        })) << r;
    }
}

TEST_F(GuiDraw, WindowsQueueWhatTheirColoursAndPlaceAllow)
{
    GUIWindow& clear = MakeWindow(0, 0, 0, 50, 50);
    AddQuad(clear, 0, 0, 0, 10, 10, white);
    EXPECT_EQ(Queued().size(), 1u) << "transparent interior and border: only the control";

    clear.InteriorColor = {0, 0, 1, 0.5f};
    // The fade multiplies the interior's own alpha, 0.5 * 0.5 = 0.25. Queueing does not tick the
    // window, so the fraction stays put for the checks that follow.
    clear.fade_in_elapsed = 0.5f; // halfway in: alpha 0.25
    std::vector<std::string> lines = Queued();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "colored_quad z=1 rect=0,0,50,50 colour=0,0,1,0.25");

    clear.x = width; // starts at the right edge: nothing
    EXPECT_TRUE(Queued().empty());
    clear.x = -5000; // far to the left still queues
    EXPECT_EQ(Queued().size(), 2u);
    // A hidden window takes its control with it: neither of the two commands remains.
    clear.Visible = false;
    EXPECT_TRUE(Queued().empty());
}

TEST_F(GuiDraw, PiecesThatCannotAdvanceAndTexturesWithoutPixelsQueueNothing)
{
    // Both colours are opaque, so an empty queue below cannot come from transparency.
    GUIWindow& window = MakeWindow(0, 0, 0, 50, 50);
    window.InteriorColor = {1, 1, 1, 1};
    window.BorderColor = {1, 1, 1, 1};
    GTexture* tile = Texture("Textures/Tile32");
    // Left and right are both 5 while the height is 32. Tiling steps by the piece's width, and a
    // step of zero would never reach the window's far side.
    window.interior = TextureInfo(tile, 5, 5, 5, 37, false); // no width
    for (auto& piece : window.frame)
        piece = TextureInfo(tile, 0, 0, 0, 0, false);
    EXPECT_TRUE(Queued().empty());

    // A texture whose image is not there (0 x 0) would give NaN coordinates.
    GTexture* missing = raster.TextureManager.FindOrCreateUnchecked("Textures/NotThere");
    ASSERT_NE(missing, nullptr);
    window.interior = TextureInfo(missing, 0, 0, 8, 8, false);
    // The frame's pieces are usable again but its alpha is 0, so the empty queue is down to the
    // interior's texture alone, first tiled and then stretched.
    window.frame = GUIDefaultFrame();
    window.BorderColor = {1, 1, 1, 0};
    EXPECT_TRUE(Queued().empty());
    window.StretchInterior = true;
    EXPECT_TRUE(Queued().empty());
    // Goes straight to the context, past the window's own drawing, to show that it turns away a
    // texture without pixels, and a null one, by itself.
    context().AddTexturedQuad(missing, 0, 0, 8, 8, 0, 0, 0, 8, 8, white, false);
    context().AddTexturedQuad(nullptr, 0, 0, 8, 8, 0, 0, 0, 8, 8, white, false);
    EXPECT_EQ(context().CommandCount(), 0u);
}

TEST_F(GuiDraw, ControlsDrawAtTheirDepthAboveTheirWindow)
{
    // DepthPos 1 in a DepthPos-5 window: 10 + 50 + 1 = 61, after the interior of a DepthPos-6
    // window (60), which covers it otherwise.
    GUIWindow& front = MakeWindow(20, 20, 6, 60, 60);
    front.InteriorColor = {0, 1, 0, 1};
    GUIWindow& back = MakeWindow(0, 0, 5, 60, 60);
    QuadControl& control = AddQuad(back, 30, 30, 1, 20, 20, {1, 0, 0, 1});
    // The hint needs both: the control focused in its window and the window focused itself. The
    // first check has only the former.
    control.focused = true;
    back.has_focus = false;
    const std::vector<std::string> lines = Queued();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "colored_quad z=0.94 rect=20,20,80,80 colour=0,1,0,1");
    EXPECT_EQ(lines[1], "colored_quad z=0.939 rect=30,30,50,50 colour=1,0,0,1");
    EXPECT_EQ(control.drawn_depth, 61);
    EXPECT_FALSE(control.focus_hint) << "the window has no focus";
    back.has_focus = true;
    // Called for its effect only: it runs the control's Draw again, which records the new hint.
    Queued();
    EXPECT_TRUE(control.focus_hint);

    DrawFrame();
    const guitest::rgb_image frame = guitest::ReadBackBuffer();
    // This pixel lies in both windows. The control's red wins by a single depth step, 61 over 60,
    // although its window has the lower DepthPos.
    EXPECT_EQ(Pixel(frame, 40, 40), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(Pixel(frame, 25, 25), (std::array<int, 3>{0, 255, 0}));
}

TEST_F(GuiDraw, GreyedQuadsMixTowardGreyAndTransparentTexelsAreDiscarded)
{
    GTexture* texture = Texture("Textures/RedClear");
    GUIRenderContext& c = context();
    // Blue appears in no texel of this texture, so blue in the result can only come from the
    // target.
    const float blue[4] = {0, 0, 1, 1};
    raster.device->clear_render_target(*raster.device->swap_chain, blue);
    c.BeginFrame();
    // Each quad shows one texel: (0, 0) is opaque red, (1, 0) fully transparent.
    c.AddTexturedQuad(texture, 0, 0, 10, 10, 0, 0, 0, 1, 1, white, false);
    c.AddTexturedQuad(texture, 10, 0, 20, 10, 0, 0, 0, 1, 1, white, true);
    c.AddTexturedQuad(texture, 20, 0, 30, 10, 0, 1, 0, 2, 1, white, false);
    // Half of opaque red over blue leaves half of each, about 128 in red and in blue.
    c.AddTexturedQuad(texture, 30, 0, 40, 10, 0, 0, 0, 1, 1, {1, 1, 1, 0.5f}, false);
    // The manager's Draw is not used here, so the test has to begin the frame, sort and draw by
    // itself.
    c.Sort();
    c.DrawAndClear(no_players, black3, black3);
    const guitest::rgb_image frame = guitest::ReadBackBuffer();
    EXPECT_EQ(Pixel(frame, 5, 5), (std::array<int, 3>{255, 0, 0}));
    const std::array<int, 3> grey = Pixel(frame, 15, 5); // 0.33 of red's 255 in every channel
    for (int channel : grey)
        EXPECT_NEAR(channel, 84, 1);
    EXPECT_EQ(Pixel(frame, 25, 5), (std::array<int, 3>{0, 0, 255})) << "discarded: the target shows";
    const std::array<int, 3> half = Pixel(frame, 35, 5);
    EXPECT_NEAR(half[0], 128, 1);
    EXPECT_NEAR(half[2], 128, 1);
}

TEST_F(GuiDraw, AnOutlineCoversTwoPixelsInsideItsRectangle)
{
    GUIRenderContext& c = context();
    const float black[4] = {0, 0, 0, 1};
    raster.device->clear_render_target(*raster.device->swap_chain, black);
    c.BeginFrame();
    c.AddOutline(20, 30, 30, 40, 0, white);
    c.Sort();
    c.DrawAndClear(no_players, black3, black3);
    const guitest::rgb_image frame = guitest::ReadBackBuffer();
    int lit = 0;
    // The scan goes two pixels past the rectangle on every side, so an outline that spills outward
    // is caught too.
    for (int y = 28; y < 42; ++y)
        for (int x = 18; x < 32; ++x) {
            const bool inside = x >= 20 && x < 30 && y >= 30 && y < 40;
            const bool band = inside && (x < 22 || x >= 28 || y < 32 || y >= 38);
            EXPECT_EQ(Pixel(frame, x, y)[0], band ? 255 : 0) << x << "," << y;
            lit += band;
        }
    // Counts the expected band, not the pixels: a 10 x 10 square less its 6 x 6 middle. It guards
    // the formula that the pixel checks above rely on.
    EXPECT_EQ(lit, 100 - 36);
}

TEST_F(GuiDraw, TheDumpSettingAppendsEveryDrawsSortedCommands)
{
    const std::string file = work.file("gui_dump.txt");
    // The variable takes effect through the reload that follows, both here and when it is removed
    // again further down.
    setenv("BRX_GUI_DUMP", file.c_str(), 1);
    platform::reload_settings();
    GUIWindow& window = MakeWindow(0, 0, 1, 30, 20);
    window.InteriorColor = {1, 0, 0, 1};
    AddQuad(window, 2, 3, 0, 4, 5, {0, 1, 0, 1});
    dxfont& font = raster.font_manager.Get("Font/Sans12.dxfont");
    DrawFrame();
    // Queued ahead of the draw, this command is still there when the windows add theirs, hence
    // three commands in the second block. Depth 900 gives z 0.1, so it comes last.
    context().AddTextRange(font, "a\"b\nc", 1, 3, 4, 6, 900, {{0, {1, 0.5f, 0}}}, 0.75f);
    DrawFrame();
    unsetenv("BRX_GUI_DUMP");
    platform::reload_settings();
    // With the setting gone this draw must append nothing; the file still ends with draw 2.
    DrawFrame();
    // The quad has DepthPos 0 in a window of DepthPos 1, which makes depth 11 and z 0.989. A text
    // is written out whole with its range beside it, its quote and line break escaped.
    EXPECT_EQ(ReadFile(file), "GUI draw 1: 2 commands\n"
                              "colored_quad z=0.99 rect=0,0,30,20 colour=1,0,0,1\n"
                              "colored_quad z=0.989 rect=2,3,6,8 colour=0,1,0,1\n"
                              "GUI draw 2: 3 commands\n"
                              "colored_quad z=0.99 rect=0,0,30,20 colour=1,0,0,1\n"
                              "colored_quad z=0.989 rect=2,3,6,8 colour=0,1,0,1\n"
                              "text z=0.1 at=4,6 font=\"" +
                                  font.name + "\" " + std::to_string(font.height) +
                                  " range=1+3 text=\"a\\\"b\\nc\" colours=0:1,0.5,0 alpha=0.75\n");
}

TEST_F(GuiDraw, APortraitDrawsItsMeshInItsOwnRectangleOverQuadsOfItsDepth)
{
    GRenderResources& resources = render_resources();
    GMesh* sphere = resources.geosphere_static;
    ASSERT_NE(sphere, nullptr);
    // The sphere belongs to the shared render resources, so its camera is put back right after the
    // draw, before any check.
    const GMesh::GPortraitCamera kept = sphere->portrait;
    // Twenty units away along the view direction, a narrow field: the sphere fills half the view.
    sphere->portrait.eye[1] = -20.0f;
    sphere->portrait.field_of_view = 20.0f;
    GUIRenderContext& c = context();
    const float black[4] = {0, 0, 0, 1};
    raster.device->clear_render_target(*raster.device->swap_chain, black);
    c.BeginFrame();
    c.AddPortrait(40, 40, 100, 100, 5, sphere, nullptr, resources.white_texture, nullptr, nullptr, 3, 1, 1);
    // A portrait without a mesh takes the same path through sort and draw and must leave its
    // rectangle untouched.
    c.AddPortrait(120, 40, 180, 100, 5, nullptr, nullptr, resources.white_texture, nullptr, nullptr, 3, 1, 1);
    c.AddColoredQuad(30, 30, 40, 40, 5, {0, 0, 1, 1});
    c.Sort();
    // With no sun and full ambient light, the white texture comes out as pure white whichever way
    // the surface faces.
    const float sun[3] = {0, 0, 0}, ambient[3] = {1, 1, 1};
    float players[30][3] = {};
    c.DrawAndClear(players, ambient, sun);
    sphere->portrait = kept;
    const guitest::rgb_image frame = guitest::ReadBackBuffer();
    EXPECT_EQ(Pixel(frame, 70, 70), (std::array<int, 3>{255, 255, 255})) << "lit by the ambient light alone";
    EXPECT_EQ(Pixel(frame, 41, 41), (std::array<int, 3>{0, 0, 0})) << "outside the sphere";
    EXPECT_EQ(Pixel(frame, 150, 70), (std::array<int, 3>{0, 0, 0})) << "no mesh: nothing";
    EXPECT_EQ(Pixel(frame, 35, 35), (std::array<int, 3>{0, 0, 255})) << "the viewport is whole again";
}

TEST(PortraitCamera, AnUpVectorAlongTheViewGivesNoNaN)
{
    const float eye[3] = {0, -10, 0}, direction[3] = {0, 1, 0};
    // The second vector is parallel to the view and the third has no length. Both make the cross
    // product zero, and normalising that would divide zero by zero.
    const float ups[][3] = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}};
    for (const auto& up : ups) {
        float m[16];
        PortraitCameraMatrix(eye, direction, up, 60.0f, 8.0f, 1000.0f, 64.0f, 32.0f, m);
        for (float v : m)
            EXPECT_TRUE(std::isfinite(v)) << up[0] << "," << up[1] << "," << up[2];
    }
    // The ordinary case: rows of R = U x D (normalised), U and D, scaled as the projection asks.
    float m[16];
    // A field of 90 degrees and a 64 x 32 rectangle keep the numbers simple: half the angle is 45
    // degrees, whose cotangent is 1.
    PortraitCameraMatrix(eye, direction, ups[0], 90.0f, 8.0f, 1000.0f, 64.0f, 32.0f, m);
    EXPECT_FLOAT_EQ(m[0], -1.0f); // R = (-1, 0, 0), s = 2 cot 45 = 2, sx = s * 32 / 64
    EXPECT_FLOAT_EQ(m[6], 2.0f);  // U's z times s
    // The depth row, far / (far - near) with 1000 and 8. It stands in the y column because the
    // view runs along y.
    EXPECT_FLOAT_EQ(m[9], 1000.0f / 992.0f);
    EXPECT_FLOAT_EQ(m[11], (-8.0f + 10.0f) * 1000.0f / 992.0f);
    // The world's origin lies 10 units in front of the eye, and that distance is what the
    // perspective divide uses. The line above takes the near distance off it: 10 - 8 = 2.
    EXPECT_FLOAT_EQ(m[15], 10.0f);
}

TEST_F(GuiDraw, AFramedWindowWithTilesAndControlsMatchesItsGolden)
{
    GUIWindow& window = MakeWindow(24, 30, 1, 100, 70);
    window.interior = TextureInfo(Texture("Textures/Tile32"), 0, 0, 32, 32, false);
    window.InteriorColor = {1, 1, 1, 1};
    window.BorderColor = {1, 1, 1, 1};
    AddQuad(window, 10, 10, 0, 30, 20, {0.9f, 0.8f, 0.1f, 1});
    // Stands clear of the first window, whose frame ends at x 127, so the two do not cover each
    // other.
    GUIWindow& stretched = MakeWindow(150, 40, 2, 60, 40);
    stretched.interior = TextureInfo(context().Standard(GUIRenderContext::Button), 0, 0, 64, 64, true);
    stretched.StretchInterior = true;
    stretched.InteriorColor = {1, 1, 1, 1};
    stretched.BorderColor = {0.5f, 0.7f, 1, 1};
    DrawFrame();
    const guitest::rgb_image frame = guitest::ReadBackBuffer();
    guitest::rgb_image crop;
    // Large enough for both windows with their frames, which reach to x 213 and y 103. The rest of
    // the back buffer stays out of the comparison.
    crop.width = 240;
    crop.height = 120;
    // Copies the left part of each row; the second pointer is one past the last pixel wanted, so
    // the frame must be at least as wide as the crop.
    for (int y = 0; y < crop.height; ++y)
        crop.rgb.insert(crop.rgb.end(), frame.at(0, y), frame.at(crop.width, y));
    EXPECT_TRUE(guitest::MatchesGolden(crop, "framed_windows", 2));
}

} // namespace
