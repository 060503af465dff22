/*
 * Holds what all controls share: an id, a place in the window, a timed move and the hover state.
 * The constructor enters the control in the manager of its window and the destructor takes it out,
 * so the manager must outlive the control. Tick advances a move, MovingPosition gives the point
 * reached so far, and PositionInWindow applies the alignment to it. The hover methods call a
 * handler only when the state changes.
 */
#include "ui/gui/gui_control.h"

#include <algorithm>

#include "script/state.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_manager.h"
#include "ui/gui/gui_window.h"

// Depth positions are spread by ten, so a control can stack several layers, as a button does up to
// depth + 4, and stay below the next position.
GUIControl::GUIControl(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                       int32_t depth_pos, int32_t width, int32_t height)
    : x(x), y(y), horizontal_align(horizontal_align), vertical_align(vertical_align), depth(depth_pos * 10),
      width(width), height(height), id_(window.Manager().AddControlId(this)), window_(window)
{
}

GUIControl::~GUIControl() { window_.Manager().RemoveControlId(id_); }

namespace {

// The fraction of a running move, clamped to 0..1 (a negative quotient counts as 0).
float MoveFraction(float elapsed, float duration)
{
    // The caller has checked that the duration is positive, so this never divides by zero.
    const float f = elapsed / duration;
    return f < 0.0f ? 0.0f : std::min(f, 1.0f);
}

int32_t Place(int32_t offset, int32_t align, int32_t outer, int32_t size)
{
    // In an outer width of 800, a far offset of 100 gives 700, with the control's own size not
    // subtracted. Centred, an offset of 10 and a size of 200 give 10 + 300 = 310.
    if (align == GUIAlign_Near)
        return offset;
    if (align == GUIAlign_Far)
        return outer - offset;
    return offset + (outer - size) / 2;
}

} // namespace

void GUIControl::MovingPosition(int32_t& mx, int32_t& my) const
{
    if (!(move_duration > 0.0f)) {
        mx = x;
        my = y;
        return;
    }
    const float f = MoveFraction(move_elapsed, move_duration);
    // From x = 100 with move_dx = 50, half a second into a two-second move gives 112.5, truncated
    // to 112.
    mx = static_cast<int32_t>(static_cast<float>(x) + move_dx * f);
    my = static_cast<int32_t>(static_cast<float>(y) + move_dy * f);
}

void GUIControl::PositionInWindow(int32_t w, int32_t h, int32_t& px, int32_t& py) const
{
    int32_t mx = 0;
    int32_t my = 0;
    MovingPosition(mx, my);
    px = Place(mx, horizontal_align, w, width);
    py = Place(my, vertical_align, h, height);
}

void GUIControl::Tick(float seconds)
{
    if (!(move_duration > 0.0f))
        return;
    move_elapsed += seconds;
    // Until now x and y have held the starting point; the whole distance is added once, and the
    // duration of -1 marks that no move is running.
    if (move_elapsed >= move_duration) {
        x += static_cast<int32_t>(move_dx);
        y += static_cast<int32_t>(move_dy);
        move_elapsed = 0.0f;
        move_duration = -1.0f;
    }
}

bool GUIControl::HitTest(int32_t sx, int32_t sy, int32_t cx, int32_t cy, GUIClickEvent& copy, int32_t l,
                         int32_t t, int32_t r, int32_t b)
{
    // The control's rectangle is cut to the given bounds, with right and bottom exclusive. The
    // copied event is made relative to the cut corner even when the test fails.
    const int32_t left = std::max(sx, l);
    const int32_t top = std::max(sy, t);
    const int32_t right = std::min(sx + width, r);
    const int32_t bottom = std::min(sy + height, b);
    copy.Offset(left, top);
    return cx >= left && cy >= top && cx < right && cy < bottom;
}

void GUIControl::MouseOver(LuaState* L, int32_t rx, int32_t ry)
{
    if (hovered)
        return;
    // Set before the call, so a handler that leads back here does not run twice.
    hovered = true;
    GUICallHandler(L, OnMouseOver, "OnMouseOver", [this, rx, ry](LuaState* S) {
        PushSelf(S);
        S->PushNewTable().SetNumber("CurX", static_cast<float>(rx)).SetNumber("CurY", static_cast<float>(ry));
    });
}

void GUIControl::MouseNotOver(LuaState* L)
{
    if (!hovered)
        return;
    hovered = false;
    GUICallHandler(L, OnMouseNotOver, "OnMouseNotOver", [this](LuaState* S) { PushSelf(S); });
}
