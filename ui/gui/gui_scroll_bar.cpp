/*
 * Lays out, draws and tracks the mouse for a vertical scroll bar whose position the owner supplies
 * as fractions of its rows. ThumbGeometry turns those fractions into pixels for Draw, Click and
 * MouseOver alike, so the thumb that is seen is the thumb that is hit. A press in Click starts a
 * drag, DragFraction follows it, and RowOfFraction turns its answer into a first row. Click and
 * MouseOver take positions relative to the bar's top left corner, while Draw takes the corner
 * itself.
 */
#include "ui/gui/gui_scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "ui/gui/gui_render_context.h"

namespace {

// Texture columns of the three states of arrows and thumb.
int32_t StateColumn(bool pressed, bool hovered) { return pressed ? 32 : hovered ? 16 : 0; }

// Toward zero, held to the int range; NaN gives 0.
int32_t Trunc(float v)
{
    // Only NaN differs from itself.
    if (!(v == v))
        return 0;
    // This is the largest float below 2 to the power 31. Anything above it does not fit, and
    // casting it would be undefined.
    if (v >= 2147483520.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

float F(int32_t v) { return static_cast<float>(v); }

} // namespace

// total must not be 0, as it divides all three. With 10 rows shown from row 5 of 40 the answer is
// 0.25, 0.125 and 0.75, the last being the top fraction at the very end.
GUIScrollFractions GUIScrollFractionsOf(int32_t rows, int32_t first, int32_t total)
{
    const float n = F(total);
    return {F(rows) / n, F(first) / n, F(total - rows) / n};
}

GUIScrollBar::Thumb GUIScrollBar::ThumbGeometry(int32_t bar_top, int32_t bar_bottom, const GUIScrollFractions& f)
{
    const int32_t height = bar_bottom - bar_top;
    const int32_t track = height - 2 * arrow;
    // The arrows fill the whole bar, so there is no room for a thumb.
    if (track <= 0)
        return {};
    Thumb thumb;
    // Six pixels is the least that holds the two 3-pixel end caps Draw puts on the thumb.
    thumb.length = std::max(6, Trunc(F(track) * f.visible));
    const int32_t lowest = height - thumb.length - arrow;
    // At the end the thumb sits exactly on the down arrow, whatever the rounding. The minimum
    // matters for enlarged thumbs: on a track of 100 with visible 0.01 and top 0.98, the length is
    // 6 and the offset of about 98 is held to 94.
    thumb.top = f.top >= f.last ? lowest : std::min(lowest, Trunc(F(track) * f.top) + arrow);
    thumb.top += bar_top;
    return thumb;
}

void GUIScrollBar::Draw(GUIRenderContext& context, int32_t x, int32_t y, int32_t d, int32_t height,
                        const GUIScrollFractions& f) const
{
    GTexture* texture = context.Standard(GUIRenderContext::ScrollBar);
    // Source and target share one width, so pieces only ever stretch vertically.
    auto piece = [&](int32_t top, int32_t bottom, int32_t depth, int32_t sx, int32_t sy, int32_t sy_end) {
        context.AddTexturedQuad(texture, F(x), F(top), F(x + width), F(bottom), depth, F(sx), F(sy), F(sx + width),
                                F(sy_end), tint, false);
    };
    const int32_t track = height - 2 * arrow;
    if (track > 0)
        piece(y + 16, y + height - 16, d, 48, 0, track);
    piece(y, y + arrow, d + 1, StateColumn(up_pressed, hover_up), 0, 17);
    piece(y + height - arrow, y + height, d + 1, StateColumn(down_pressed, hover_down), 47, 64);
    if (track <= 0)
        return;
    // Computed from 0 as Click and MouseOver do, with y added afterwards.
    const Thumb thumb = ThumbGeometry(0, height, f);
    const int32_t s = StateColumn(thumb_dragged, hover_thumb);
    const int32_t t = y + thumb.top;
    const int32_t n = thumb.length;
    piece(t, t + 3, d + 1, s, 17, 20);
    piece(t + n - 3, t + n, d + 1, s, 44, 47);
    // At the least length the caps already meet, leaving no middle to stretch.
    if (n > 6)
        piece(t + 3, t + n - 3, d + 1, s, 20, 33);
    // The 8-pixel grip is centred and unscaled; at length 12 it covers t + 2 to t + 10.
    if (n >= 12)
        piece(t + n / 2 - 4, t + n / 2 + 4, d + 1, s, 33, 41);
}

GUIScrollBar::ClickAnswer GUIScrollBar::Click(const GUIClickEvent& e, int32_t height, const GUIScrollFractions& f)
{
    ClickAnswer answer;
    const int32_t x = e.cursor_x;
    const int32_t y = e.cursor_y;
    // A double click counts as a release too, so it also ends presses and drags.
    const bool release = e.kind == GUIClick_LeftUp || e.kind == GUIClick_LeftDouble;
    const bool in_column = x >= 0 && x < width;
    if (in_column && y >= 0 && y < arrow) {
        answer.hit = true;
        // An earlier press survives other events here, such as a right click; only a release ends
        // it.
        up_pressed = up_pressed || e.kind == GUIClick_LeftDown;
        answer.up_released = release;
    }
    if (in_column && y >= height - arrow && y < height) {
        answer.hit = true;
        down_pressed = down_pressed || e.kind == GUIClick_LeftDown;
        answer.down_released = release;
    }
    const Thumb thumb = ThumbGeometry(0, height, f);
    if (in_column && height - 2 * arrow > 0 && y >= thumb.top && y < thumb.top + thumb.length) {
        answer.hit = true;
        if (e.kind == GUIClick_LeftDown) {
            thumb_dragged = true;
            // Stored relative to the track, 0 being its top, because DragFraction divides by the
            // track length.
            drag_origin = thumb.top - arrow;
            drag_delta = 0;
        }
    }
    // A release anywhere ends every press, inside the arrow or not.
    if (release)
        up_pressed = down_pressed = thumb_dragged = false;
    return answer;
}

bool GUIScrollBar::MouseOver(int32_t x, int32_t y, int32_t height, const GUIScrollFractions& f)
{
    // Cleared before the bounds test, so a cursor that has left the bar takes the highlight with
    // it.
    ClearHover();
    if (x < 0 || x >= width || y < 0 || y >= height)
        return false;
    hover_up = y < arrow;
    hover_down = y >= height - arrow;
    if (height - 2 * arrow > 0) {
        const Thumb thumb = ThumbGeometry(0, height, f);
        hover_thumb = y >= thumb.top && y < thumb.top + thumb.length;
    }
    return true;
}

float GUIScrollBar::DragFraction(const GUIMoveEvent& e, int32_t height)
{
    const int32_t track = height - 2 * arrow;
    // The owner's height may have shrunk under a running drag.
    const float f = track > 0 ? F(drag_origin + drag_delta) / F(track) : 0.0f;
    // Movement adds up without limits, so the fraction can leave 0 to 1 and RowOfFraction has to
    // hold it. An origin of 20 and a delta of 30 on a track of 100 give 0.5.
    drag_delta += e.cursor_y - e.last_y;
    return f;
}

int32_t GUIScrollBar::RowOfFraction(int32_t total, float fraction, int32_t largest_first)
{
    const int32_t row = Trunc(F(total) * fraction);
    // The lower bound is applied last, so a negative largest_first, when everything fits, still
    // gives row 0. With 40 rows and a limit of 30, fraction 0.5 gives 20 and 0.9 gives 30.
    return std::max(0, std::min(row, largest_first));
}
