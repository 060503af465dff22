// The scroll bar of lists and multi-line edits: its thumb geometry, the
// pieces it draws in each state, arrow and thumb clicks, hover and the thumb
// drag that runs one event behind the mouse.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/asset_writer.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_scroll_bar.h"
#include "ui/gui/tests/gui_test_support.h"

namespace {

// Checks GUIScrollBar against tables of cases with fixed expected numbers. Most of them use a
// 134-pixel bar: two 17-pixel arrows leave a track of 100, so a fraction of 0.2 is 20 pixels and
// the thumb of {0.5, 0.2, 0.5} covers rows 37 to 86. The input tests call the bar directly, with
// positions counted from its own top left corner. Click and MouseOver leave their results in the
// bar's flags, a drag goes on from the origin that Click stored, and Draw picks each piece's image
// by those flags. The draw tests read the queued pieces back from the render context's text dump.
TEST(ScrollBarGeometry, TheThumbFollowsItsShareOfTheTrack)
{
    struct Case {
        const char* name;
        int32_t top, bottom;
        GUIScrollFractions f;
        int32_t length, thumb_top;
    };
    // The fractions are visible, top and last, each multiplied by the track, which is the height
    // less 34. In the 0 to 135 case the track is 101: 0.333 of it is 33.6, cut to 33, and the
    // thumb starts at 17 + 33 = 50. Two limits hold the top: it never passes the last fraction,
    // and the thumb's end never passes the down arrow. With the minimum length of 6, a share of
    // 0.98 would start at 115 and end at 121, so it is pulled back to 117 - 6 = 111.
    const Case cases[] = {
        {"no track at 34 pixels", 0, 34, {0.5f, 0.0f, 0.5f}, 0, 0},
        {"no track when shorter", 0, 20, {0.5f, 0.0f, 0.5f}, 0, 0},
        {"a bar upside down has none either", 50, 10, {0.5f, 0.0f, 0.5f}, 0, 0},
        {"half the rows, first row at a fifth", 0, 134, {0.5f, 0.2f, 0.5f}, 50, 37},
        {"at the top", 0, 134, {0.5f, 0.0f, 0.5f}, 50, 17},
        {"showing the last rows sits on the down arrow", 0, 134, {0.3f, 0.7f, 0.7f}, 30, 87},
        {"top beyond last too", 0, 134, {0.3f, 0.9f, 0.7f}, 30, 87},
        {"never shorter than 6", 0, 134, {0.01f, 0.0f, 0.99f}, 6, 17},
        {"a thumb longer than its share stays above the arrow", 0, 134, {0.01f, 0.98f, 0.99f}, 6, 111},
        {"truncated toward zero", 0, 135, {0.333f, 0.333f, 0.667f}, 33, 50},
        {"the bar's top offsets the thumb", 100, 234, {0.5f, 0.2f, 0.5f}, 50, 137},
    };
    for (const Case& k : cases) {
        const GUIScrollBar::Thumb thumb = GUIScrollBar::ThumbGeometry(k.top, k.bottom, k.f);
        EXPECT_EQ(thumb.length, k.length) << k.name;
        EXPECT_EQ(thumb.top, k.thumb_top) << k.name;
    }
    // Six visible rows, first row 3, of 24: 6/24, 3/24 and (24 - 6)/24, the last being the
    // furthest the top can go. All three are exact in binary, so plain equality works on the
    // floats.
    const GUIScrollFractions f = GUIScrollFractionsOf(6, 3, 24);
    EXPECT_EQ(f.visible, 0.25f);
    EXPECT_EQ(f.top, 0.125f);
    EXPECT_EQ(f.last, 0.75f);
}

TEST(ScrollBarInput, ArrowsAndThumbAnswerClicksAndAReleaseAnywhereEndsThePress)
{
    // Height 134: up arrow y 0..16, down arrow 117..133, the thumb at 37..86.
    const GUIScrollFractions f{0.5f, 0.2f, 0.5f};
    // The three flags are the answer expected from this one step; the flags in Case below are the
    // bar's state after its last step.
    struct Step {
        int32_t kind, x, y;
        bool hit, up_released, down_released;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool up_pressed, down_pressed, dragged;
    };
    // A release is answered by the piece under the cursor, not by the one that was pressed: down
    // at y 5 and up at y 120 reports down_released and no up_released. A left release clears the
    // pressed flags even when it misses the bar, since otherwise an arrow would stay drawn as
    // pressed. The ranges exclude their far end: x 15 is inside and 16 is not, the thumb's row 86
    // hits and 87 falls on the bare track, which takes no click.
    const Case cases[] = {
        {"press on the up arrow", {{GUIClick_LeftDown, 3, 16, true, false, false}}, true, false, false},
        {"up arrow click", {{GUIClick_LeftDown, 3, 0, true, false, false}, {GUIClick_LeftUp, 3, 5, true, true, false}},
         false, false, false},
        {"a double click releases too", {{GUIClick_LeftDouble, 15, 5, true, true, false}}, false, false, false},
        {"down arrow click",
         {{GUIClick_LeftDown, 0, 117, true, false, false}, {GUIClick_LeftUp, 0, 133, true, false, true}}, false,
         false, false},
        {"released outside: the image clears, nothing scrolls",
         {{GUIClick_LeftDown, 3, 5, true, false, false}, {GUIClick_LeftUp, 40, 5, false, false, false}}, false, false,
         false},
        {"released on the other arrow",
         {{GUIClick_LeftDown, 3, 5, true, false, false}, {GUIClick_LeftUp, 3, 120, true, false, true}}, false, false,
         false},
        {"below the bar", {{GUIClick_LeftDown, 3, 134, false, false, false}}, false, false, false},
        {"left of the column", {{GUIClick_LeftDown, -1, 5, false, false, false}}, false, false, false},
        {"right of the column", {{GUIClick_LeftDown, 16, 5, false, false, false}}, false, false, false},
        {"the track above the thumb", {{GUIClick_LeftDown, 3, 36, false, false, false}}, false, false, false},
        {"the track below the thumb", {{GUIClick_LeftDown, 3, 87, false, false, false}}, false, false, false},
        {"the thumb starts a drag", {{GUIClick_LeftDown, 3, 37, true, false, false}}, false, false, true},
        {"the thumb's last row", {{GUIClick_LeftDown, 3, 86, true, false, false}}, false, false, true},
        {"a right click on an arrow is a hit that does nothing",
         {{GUIClick_RightDown, 3, 5, true, false, false}, {GUIClick_RightUp, 3, 5, true, false, false}}, false, false,
         false},
        {"a right release leaves a press", {{GUIClick_LeftDown, 3, 50, true, false, false},
                                            {GUIClick_RightUp, 3, 50, true, false, false}},
         false, false, true},
    };
    for (const Case& k : cases) {
        // One bar lives through all steps of a case, because a release only means something after
        // the press before it; a new one per case keeps flags from leaking into the next.
        GUIScrollBar bar;
        for (const Step& s : k.steps) {
            GUIClickEvent e;
            e.kind = s.kind;
            e.cursor_x = s.x;
            e.cursor_y = s.y;
            const GUIScrollBar::ClickAnswer a = bar.Click(e, 134, f);
            EXPECT_EQ(a.hit, s.hit) << k.name << " at " << s.x << "," << s.y;
            EXPECT_EQ(a.up_released, s.up_released) << k.name;
            EXPECT_EQ(a.down_released, s.down_released) << k.name;
        }
        EXPECT_EQ(bar.up_pressed, k.up_pressed) << k.name;
        EXPECT_EQ(bar.down_pressed, k.down_pressed) << k.name;
        EXPECT_EQ(bar.thumb_dragged, k.dragged) << k.name;
    }

    // A bar without a track: the arrows overlap, no thumb.
    GUIScrollBar short_bar;
    GUIClickEvent e;
    e.kind = GUIClick_LeftDown;
    e.cursor_x = 4;
    e.cursor_y = 12;
    // At height 20 the up arrow covers 0 to 16 and the down arrow 20 - 17 = 3 to 19, so y 12 lies
    // in both and one press sets both flags.
    const GUIScrollBar::ClickAnswer both = short_bar.Click(e, 20, f);
    EXPECT_TRUE(both.hit);
    EXPECT_TRUE(short_bar.up_pressed);
    EXPECT_TRUE(short_bar.down_pressed);
    EXPECT_FALSE(short_bar.thumb_dragged);
    e.cursor_y = 34;
    // Row 34 is the first one below a 34-pixel bar, whose arrows touch at 17 with no track between
    // them.
    EXPECT_FALSE(GUIScrollBar().Click(e, 34, f).hit);
}

TEST(ScrollBarInput, HoverMarksThePieceUnderTheMouse)
{
    const GUIScrollFractions f{0.5f, 0.2f, 0.5f}; // thumb 37..86 of 134
    struct Case {
        int32_t x, y, height;
        bool over, up, down, thumb;
    };
    // Bare track, as at y 17 or 87, counts as over the bar though no piece is marked, unlike a
    // click there, which is no hit.
    const Case cases[] = {
        {0, 0, 134, true, true, false, false},    {15, 16, 134, true, true, false, false},
        {3, 17, 134, true, false, false, false},  {3, 37, 134, true, false, false, true},
        {3, 86, 134, true, false, false, true},   {3, 87, 134, true, false, false, false},
        {3, 117, 134, true, false, true, false},  {3, 134, 134, false, false, false, false},
        {16, 50, 134, false, false, false, false}, {-1, 50, 134, false, false, false, false},
        {3, 10, 20, true, true, true, false}, // overlapping arrows, no thumb
    };
    for (const Case& k : cases) {
        GUIScrollBar bar;
        bar.hover_thumb = true; // every answer starts by clearing the flags
        EXPECT_EQ(bar.MouseOver(k.x, k.y, k.height, f), k.over) << k.x << "," << k.y;
        EXPECT_EQ(bar.hover_up, k.up) << k.x << "," << k.y;
        EXPECT_EQ(bar.hover_down, k.down) << k.x << "," << k.y;
        EXPECT_EQ(bar.hover_thumb, k.thumb) << k.x << "," << k.y;
    }
    GUIScrollBar bar;
    bar.MouseOver(3, 5, 134, f);
    bar.ClearHover();
    EXPECT_FALSE(bar.hover_up);
}

TEST(ScrollBarInput, ADragRunsOneEventBehindTheMouse)
{
    // Height 134: track 100, thumb pressed at its top 37 (origin 20).
    GUIScrollBar bar;
    GUIClickEvent press;
    press.kind = GUIClick_LeftDown;
    press.cursor_x = 3;
    press.cursor_y = 40;
    ASSERT_TRUE(bar.Click(press, 134, {0.5f, 0.2f, 0.5f}).hit);
    // The origin is the thumb's top measured from the end of the up arrow, 37 - 17 = 20, and not
    // the pressed row 40. Where in the thumb the press landed therefore doesn't make it jump.
    ASSERT_EQ(bar.drag_origin, 20);
    struct Move {
        int32_t last_y, y;
        float fraction;
        int32_t delta_after;
    };
    // Each call answers from the delta stored so far and only then adds its own movement. The
    // first gives (20 + 0) / 100 = 0.2 and leaves 50 - 40 = 10; the second gives (20 + 10) / 100 =
    // 0.3 and leaves 30. The last event doesn't move at all, yet its answer catches up with the
    // step before: (20 + 20) / 100 = 0.4.
    const Move moves[] = {{40, 50, 0.2f, 10}, {50, 70, 0.3f, 30}, {70, 60, 0.5f, 20}, {60, 60, 0.4f, 20}};
    for (const Move& m : moves) {
        GUIMoveEvent e;
        e.last_y = m.last_y;
        e.cursor_y = m.y;
        EXPECT_FLOAT_EQ(bar.DragFraction(e, 134), m.fraction) << m.y;
        EXPECT_EQ(bar.drag_delta, m.delta_after) << m.y;
    }
    // A track that vanished under the drag gives the top.
    GUIMoveEvent e;
    // Height 30 is less than the two arrows need, so there is no track length to divide by.
    EXPECT_EQ(bar.DragFraction(e, 30), 0.0f);

    struct Row {
        int32_t total;
        float f;
        int32_t largest, row;
    };
    // The row is the total times the fraction, cut to a whole number and limited to 0 and largest:
    // 20 * 0.349 = 6.98 gives 6, and 20 * 0.99 = 19.8 is held at 14. When everything fits, largest
    // is negative, and the lower limit of 0 has to win. The 1e30 row covers a product too large
    // for an int32_t.
    const Row rows[] = {{20, 0.5f, 14, 10}, {20, 0.99f, 14, 14}, {20, -0.2f, 14, 0},
                        {20, 1e30f, 14, 14}, {3, 0.5f, -2, 0},  {20, 0.349f, 14, 6}};
    for (const Row& r : rows)
        EXPECT_EQ(GUIScrollBar::RowOfFraction(r.total, r.f, r.largest), r.row) << r.f;
}

class ScrollBarDraw : public guitest::Gui {
protected:
    void WriteStartFiles() override
    {
        work.write("Art/Interface/StandardScrollBar.dds", assets::dds_rgba(64, 64, {std::string(64 * 64 * 4, '\x60')}));
    }
    // The bar's commands in queue order.
    std::vector<std::string> Drawn(const GUIScrollBar& bar, int32_t height, const GUIScrollFractions& f)
    {
        GUIRenderContext& context = manager().RenderContext();
        context.BeginFrame();
        bar.Draw(context, 200, 10, 20, height, f);
        std::ostringstream out;
        context.Dump(out);
        context.Clear();
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) {
            // The piece's screen and source rectangles: "rect=... texture=... source=...".
            const size_t rect = line.find("rect=");
            const size_t texture = line.find(" texture=");
            const size_t source = line.find("source=");
            const size_t end = line.find(' ', source);
            lines.push_back(line.substr(0, line.find(' ')) + " " + line.substr(line.find("z="), line.find(' ', line.find("z=")) - line.find("z=")) + " " +
                            line.substr(rect, texture - rect) + " " + line.substr(source, end - source));
        }
        return lines;
    }
};

TEST_F(ScrollBarDraw, ItQueuesThePiecesOfItsGeometryAndState)
{
    GUIScrollBar bar;
    bar.tint = {0.5f, 0.25f, 1, 0.75f};
    // Height 134, thumb 50 long at 37: every piece; depth 20 is z 0.98, the pieces over it 0.979.
    EXPECT_EQ(Drawn(bar, 134, {0.5f, 0.2f, 0.5f}),
              (std::vector<std::string>{
                  "textured_quad z=0.98 rect=200,26,216,128 source=48,0,64,100",
                  "textured_quad z=0.979 rect=200,10,216,27 source=0,0,16,17",
                  "textured_quad z=0.979 rect=200,127,216,144 source=0,47,16,64",
                  "textured_quad z=0.979 rect=200,47,216,50 source=0,17,16,20",
                  "textured_quad z=0.979 rect=200,94,216,97 source=0,44,16,47",
                  "textured_quad z=0.979 rect=200,50,216,94 source=0,20,16,33",
                  "textured_quad z=0.979 rect=200,68,216,76 source=0,33,16,41",
              }));
    {
        // Draws without the Drawn helper, which drops the texture name and the colour that are
        // checked here.
        GUIRenderContext& context = manager().RenderContext();
        context.BeginFrame();
        bar.Draw(context, 200, 10, 20, 134, {0.5f, 0.2f, 0.5f});
        std::ostringstream out;
        context.Dump(out);
        context.Clear();
        EXPECT_NE(out.str().find("texture=\"art/interface/standardscrollbar\""), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("colour=0.5,0.25,1,0.75 filtered=0 greyed=0"), std::string::npos) << out.str();
    }

    struct Case {
        const char* name;
        int32_t height;
        float visible;
        size_t pieces;
    };
    // The track and two arrows make 3 pieces, the caps 5, the middle 6 and the grip 7. A thumb of
    // 6 is just its two 3-pixel caps, leaving no room for a middle. The fractions lie half a pixel
    // above the length meant, 0.075 giving 7.5 and so 7, which keeps float rounding away from the
    // thresholds.
    const Case cases[] = {
        {"no track: the arrows alone", 34, 0.5f, 2},
        {"overlapping arrows", 20, 0.5f, 2},
        {"a 6-pixel thumb: its caps", 134, 0.06f, 5},
        {"7 pixels: the middle joins", 134, 0.075f, 6},
        {"11 pixels: no grip yet", 134, 0.115f, 6},
        {"12 pixels: the grip", 134, 0.125f, 7},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Drawn(bar, k.height, {k.visible, 0.0f, 1.0f - k.visible}).size(), k.pieces) << k.name;
    const std::vector<std::string> short_bar = Drawn(bar, 20, {0.5f, 0.0f, 0.5f});
    // Without a track piece the down arrow is second in the queue. It is placed from the bar's
    // bottom: 10 + 20 - 17 = 13, over the up arrow's 10 to 27.
    EXPECT_EQ(short_bar[1], "textured_quad z=0.979 rect=200,13,216,30 source=0,47,16,64");

    // The state columns: pressed over hovered over normal, each piece by its own flags.
    struct State {
        const char* name;
        bool up_pressed, hover_up, down_pressed, hover_down, dragged, hover_thumb;
        const char *up, *down, *thumb;
    };
    // The source x tells the state: 0 normal, 16 hovered, 32 pressed. In the second case the up
    // arrow is both pressed and hovered and must show 32.
    const State states[] = {
        {"hovered", false, true, false, true, false, true, "source=16,0,32,17", "source=16,47,32,64",
         "source=16,17,32,20"},
        {"pressed", true, true, true, false, true, false, "source=32,0,48,17", "source=32,47,48,64",
         "source=32,17,48,20"},
        {"down pressed alone", false, false, true, false, false, false, "source=0,0,16,17", "source=32,47,48,64",
         "source=0,17,16,20"},
    };
    for (const State& s : states) {
        GUIScrollBar b;
        b.up_pressed = s.up_pressed, b.hover_up = s.hover_up, b.down_pressed = s.down_pressed;
        b.hover_down = s.hover_down, b.thumb_dragged = s.dragged, b.hover_thumb = s.hover_thumb;
        const std::vector<std::string> lines = Drawn(b, 134, {0.5f, 0.2f, 0.5f});
        // Stops here if pieces are missing, as the lines below index the list; entry 3 is the
        // thumb's upper cap.
        ASSERT_EQ(lines.size(), 7u) << s.name;
        EXPECT_NE(lines[1].find(s.up), std::string::npos) << s.name << ": " << lines[1];
        EXPECT_NE(lines[2].find(s.down), std::string::npos) << s.name << ": " << lines[2];
        EXPECT_NE(lines[3].find(s.thumb), std::string::npos) << s.name << ": " << lines[3];
    }
}

} // namespace
