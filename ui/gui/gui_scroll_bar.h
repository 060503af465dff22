// The vertical scroll bar at the right edge of lists and multi-line edits.
// It is not a control: its owner embeds it, passes its place, height and
// the three fractions of its content on every call, and moves its own first
// visible row when the bar reports an arrow release or a thumb drag.
//
// Geometry, y from the bar's top: the up arrow takes rows 0 to 16, the down
// arrow the last 17 rows, the track lies between (height - 34 long) and the
// thumb on it is at least 6 pixels long. A bar of 34 pixels or less has no
// track and no thumb. The bar is 16 pixels wide.
#pragma once

#include <cstdint>

#include "ui/gui/gui_events.h"
#include "ui/gui/gui_render_command.h"

class GUIRenderContext;

// Each a float share of the owner's total rows: rows that fit, the first visible row, and
// total - rows that fit.
struct GUIScrollFractions {
    float visible = 1.0f;
    float top = 0.0f;
    float last = 0.0f;
};

// The fractions of a view of `rows` rows from `first` over `total` rows (total > 0).
GUIScrollFractions GUIScrollFractionsOf(int32_t rows, int32_t first, int32_t total);

class GUIScrollBar {
public:
    static constexpr int32_t width = 16;
    static constexpr int32_t arrow = 17;

    struct Thumb {
        int32_t length = 0;
        int32_t top = 0;
    };
    struct ClickAnswer {
        bool hit = false;
        bool up_released = false;
        bool down_released = false;
    };

    // The thumb of a bar from bar_top to bar_bottom; its top in the same coordinates.
    static Thumb ThumbGeometry(int32_t bar_top, int32_t bar_bottom, const GUIScrollFractions& f);

    // Queues the track, the arrows and the thumb from the standard scroll-bar texture.
    void Draw(GUIRenderContext& context, int32_t x, int32_t y, int32_t depth, int32_t height,
              const GUIScrollFractions& f) const;
    // The event's cursor already relative to the bar (x in its column).
    ClickAnswer Click(const GUIClickEvent& event, int32_t height, const GUIScrollFractions& f);
    // Sets the hover flags; whether (x, y) lies on the bar.
    bool MouseOver(int32_t x, int32_t y, int32_t height, const GUIScrollFractions& f);
    void ClearHover() { hover_up = hover_down = hover_thumb = false; }

    // One move of a thumb drag: the share of the track the thumb has travelled to, with the
    // delta as it stood before this event; then the event's vertical travel joins the delta.
    // A bar without a track gives 0.
    float DragFraction(const GUIMoveEvent& event, int32_t height);
    // The first row a drag fraction gives over total rows, held to 0 .. largest_first.
    static int32_t RowOfFraction(int32_t total, float fraction, int32_t largest_first);

    bool hover_up = false;
    bool hover_down = false;
    bool hover_thumb = false;
    bool up_pressed = false;
    bool down_pressed = false;
    bool thumb_dragged = false;
    int32_t drag_origin = 0; // the thumb's top below the up arrow at the press
    int32_t drag_delta = 0;  // vertical mouse travel since the press
    GUIColor tint{1, 1, 1, 1};
};
