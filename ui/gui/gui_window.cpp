/*
 * Places a window on the screen, runs its fades and moves, and routes mouse events to its
 * controls. The controls lie in one list from front to back, so the first visible control that
 * accepts a point wins; an invisible body control takes what the others leave and hands it to the
 * window's script handlers. Pressed, hovered and focused controls are remembered by id, because a
 * handler may remove a control during any call. Code that runs a handler must therefore look the
 * control up again before using it.
 */
#include "ui/gui/gui_window.h"

#include <algorithm>

#include "render/raster.h"
#include "render/resources.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_manager.h"

// One Get is paired with one Release. The release has to follow the loop, since before it the
// pieces have not yet taken their own uses of the texture.
std::array<TextureInfo, GUIFrame_PieceCount> GUIDefaultFrame()
{
    static constexpr int32_t rectangles[GUIFrame_PieceCount][4] = {
        {0, 28, 3, 60},  {4, 24, 60, 27},  {61, 28, 64, 61}, {4, 61, 60, 64},
        {0, 24, 4, 28},  {60, 24, 64, 28}, {0, 60, 4, 64},   {60, 60, 64, 64},
    };
    TextureManager& textures = render_resources().TextureManager;
    GTexture* standard = textures.Get("Art/Interface/StandardWindow");
    std::array<TextureInfo, GUIFrame_PieceCount> frame;
    for (int k = 0; k < GUIFrame_PieceCount; ++k) {
        const int32_t(&r)[4] = rectangles[k];
        frame[k] = TextureInfo(standard, r[0], r[1], r[2], r[3], false);
    }
    textures.Release(standard); // the pieces hold their own uses
    return frame;
}

// The depth is spread by ten: position 3 gives 30 and position 4 gives 40, which leaves nine
// values between two neighbouring windows.
GUIWindow::GUIWindow(GUIManager& manager, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                     int32_t depth_pos, int32_t width, int32_t height, bool title_strip)
    : frame(GUIDefaultFrame()), x(x), y(y), horizontal_align(horizontal_align), vertical_align(vertical_align), depth(depth_pos * 10),
      width(width), height(height), title_strip(title_strip), manager_(manager)
{
    // The body covers the whole window at depth position -1, so controls placed at 0 or above come
    // before it in the list. The list owns it; body_ is a plain pointer that TakeControl clears.
    body_ = static_cast<GUIWindowBody*>(&AddControl(std::make_unique<GUIWindowBody>(*this, width, height)));
}

GUIWindow::~GUIWindow()
{
    // Controls go before the window's id, each giving back its own. One at a time, each taken
    // out first: a drop box's destructor takes its list out of the set.
    while (!controls_.empty()) {
        std::unique_ptr<GUIControl> control = std::move(controls_.front());
        controls_.erase(controls_.begin());
    }
    manager_.window_ids_.erase(id_);
}

GUIControl& GUIWindow::AddControl(std::unique_ptr<GUIControl> control)
{
    // Keeps the list in falling depth, and a new control goes behind those of equal depth. Adding
    // depth 3 to 5, 3, -1 gives 5, 3, 3, -1 with the new one third, so the older control gets the
    // click first.
    auto at = std::upper_bound(controls_.begin(), controls_.end(), control->depth,
                               [](int32_t depth, const std::unique_ptr<GUIControl>& c) { return depth > c->depth; });
    return **controls_.insert(at, std::move(control));
}

// Hands the control to the caller and forgets its id wherever the window holds it, without calling
// LostFocus or MouseNotOver. A control that is not in this window gives null and changes nothing.
std::unique_ptr<GUIControl> GUIWindow::TakeControl(GUIControl& control)
{
    auto found = std::find_if(controls_.begin(), controls_.end(),
                              [&control](const std::unique_ptr<GUIControl>& c) { return c.get() == &control; });
    if (found == controls_.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the control.
    std::unique_ptr<GUIControl> taken = std::move(*found);
    controls_.erase(found);
    const uint32_t id = taken->Id();
    for (uint32_t& pressed : pressed_control_)
        if (pressed == id)
            pressed = 0;
    if (hovered_control_ == id)
        hovered_control_ = 0;
    if (focused_control_ == id)
        focused_control_ = 0;
    if (body_ == taken.get())
        body_ = nullptr;
    return taken;
}

// Takes the frontmost control, or gives null for an empty window, so a caller can loop until null.
std::unique_ptr<GUIControl> GUIWindow::TakeFirstControl()
{
    return controls_.empty() ? nullptr : TakeControl(*controls_.front());
}

// A copy of the ids, front to back. Loops that call into controls walk this copy, since a handler
// may change the list and invalidate its iterators.
std::vector<uint32_t> GUIWindow::ControlIds() const
{
    std::vector<uint32_t> ids;
    ids.reserve(controls_.size());
    for (const auto& control : controls_)
        ids.push_back(control->Id());
    return ids;
}

// Compares addresses only and reads nothing from the control passed in.
bool GUIWindow::Holds(const GUIControl& control) const
{
    return std::any_of(controls_.begin(), controls_.end(),
                       [&control](const std::unique_ptr<GUIControl>& c) { return c.get() == &control; });
}

// The id 0 stands for no control. The manager's lookup spans windows, so the owner is compared as
// well and another window's control gives null.
GUIControl* GUIWindow::FindOwnControl(uint32_t id) const
{
    if (id == 0)
        return nullptr;
    GUIControl* control = manager_.FindControl(id);
    return control && &control->Window() == this ? control : nullptr;
}

// On a screen 800 wide, a window 300 wide with x 200 starts at 200 for near and at 600 for far;
// centred with x 10 it starts at 250 + 10 = 260. The vertical middle places the top edge: height
// 600 with y -50 gives 250.
bool GUIWindow::GetScreenPosition(int32_t w, int32_t h, int32_t& sx, int32_t& sy) const
{
    if (horizontal_align == GUIAlign_Near)
        sx = x;
    else if (horizontal_align == GUIAlign_Far)
        sx = w - x;
    else
        sx = (w - width) / 2 + x;
    if (vertical_align == GUIAlign_Near)
        sy = y;
    else if (vertical_align == GUIAlign_Far)
        sy = h - y;
    else
        sy = h / 2 + y;
    if (AttachToID == 0)
        return true;
    CGUIAttachmentGetter* getter = manager_.AttachmentGetter();
    if (!getter)
        return true;
    int32_t ax = 0;
    int32_t ay = 0;
    // On failure sx and sy already hold the position without the anchor, so callers must heed the
    // result before using them.
    if (!getter->GetScreenPosition(AttachToID, ax, ay))
        return false;
    // The anchor is added to the aligned position, so x and y act as an offset from it.
    sx += ax;
    sy += ay;
    return true;
}

bool GUIWindow::GetScreenPosition(int32_t& sx, int32_t& sy) const
{
    const POINT size = raster.GetRenderTargetSize();
    return GetScreenPosition(size.x, size.y, sx, sy);
}

bool GUIWindow::TakesInput(int32_t& sx, int32_t& sy) const
{
    const POINT size = raster.GetRenderTargetSize();
    // The position is computed first, so sx and sy are filled in even for a hidden window. A
    // window that starts at or beyond the right screen edge takes no input.
    return GetScreenPosition(size.x, size.y, sx, sy) && Visible && sx < size.x;
}

bool GUIWindow::InWindowRect(int32_t sx, int32_t sy, int32_t cx, int32_t cy) const
{
    // The strip lies above sy and is not part of height. Right and bottom edges are exclusive, so
    // windows that touch do not share a pixel.
    const int32_t top = title_strip ? sy - title_strip_height : sy;
    return cx >= sx && cx < sx + width && cy >= top && cy < sy + height;
}

void GUIWindow::ControlScreenPosition(const GUIControl& control, int32_t sx, int32_t sy, int32_t& cx,
                                      int32_t& cy) const
{
    control.PositionInWindow(width, height, cx, cy);
    cx += sx;
    cy += sy;
}

float GUIWindow::Fade() const
{
    // A fade of no length shows its end at once.
    float fade = fade_in_duration > 0.0f ? fade_in_elapsed / fade_in_duration : 1.0f;
    if (fade_out_remaining >= 0.0f)
        fade *= fade_out_duration > 0.0f ? fade_out_remaining / fade_out_duration : 0.0f;
    return fade;
}

void GUIWindow::Tick(LuaState* L, float seconds, int32_t last_x, int32_t last_y)
{
    const POINT size = raster.GetRenderTargetSize();
    int32_t sx = 0;
    int32_t sy = 0;
    // Without a position nothing advances: fades, moves and the controls' own ticks wait until the
    // anchor can be found again.
    if (!GetScreenPosition(size.x, size.y, sx, sy))
        return;
    // Repeated with the last cursor position, because a moving window or a changed control can
    // come under a mouse that rests.
    if (Visible && sx < size.x && InWindowRect(sx, sy, last_x, last_y))
        RefreshHover(L, sx, sy, last_x, last_y);

    if (fade_in_elapsed < fade_in_duration)
        fade_in_elapsed = std::min(fade_in_elapsed + seconds, fade_in_duration);
    // Exactly 0 still counts as running. With 0.01 left, a tick of 0.02 gives -0.01, which is set
    // to the idle value -1 and hides the window; it is not closed here.
    if (fade_out_remaining >= 0.0f) {
        fade_out_remaining -= seconds;
        if (fade_out_remaining < 0.0f) {
            fade_out_remaining = -1.0f;
            Visible = false;
        }
    }
    if (move_duration > 0.0f) {
        move_elapsed += seconds;
        if (move_elapsed >= move_duration) {
            // The last step uses the full distance, so the window lands exactly on its target
            // however far the tick overshot.
            x = move_start_x + move_dx;
            y = move_start_y + move_dy;
            move_duration = -1.0f;
            InputLocked = false;
        } else {
            // Computed from the start and not from the previous position, so truncation does not
            // add up: 100 pixels over 2 seconds stand at 25 after 0.5.
            x = move_start_x + static_cast<int32_t>(static_cast<float>(move_dx) * move_elapsed / move_duration);
            y = move_start_y + static_cast<int32_t>(static_cast<float>(move_dy) * move_elapsed / move_duration);
        }
    }
    for (uint32_t id : ControlIds())
        if (GUIControl* control = FindOwnControl(id))
            control->Tick(seconds);
}

void GUIWindow::Close(LuaState* L)
{
    if (closing_)
        return;
    // Set before the handler runs, so an OnClose that closes the window again returns at once. The
    // flag is not cleared here, and nothing is destroyed.
    closing_ = true;
    GUICallHandler(L, OnClose, "OnClose", [this](LuaState* S) { PushSelf(S); });
}

void GUIWindow::SetFocusedControl(LuaState* L, GUIControl* control)
{
    // Only the id is carried past LostFocus; the pointer may no longer be valid after it.
    const uint32_t id = control ? control->Id() : 0;
    if (id == focused_control_)
        return;
    if (GUIControl* old = FocusedControl()) {
        old->focused = false;
        // Cleared before the call, so a handler that changes the focus itself does not send the
        // old control a second LostFocus.
        focused_control_ = 0;
        old->LostFocus(L);
    }
    focused_control_ = 0;
    if (GUIControl* now = FindOwnControl(id)) { // LostFocus may have removed it
        now->focused = true;
        focused_control_ = id;
        now->GotFocus(L);
    }
}

// Scripts get the id under the type's tag, not a pointer. If the type is not registered nil is
// pushed, so exactly one value reaches the stack either way.
void GUIWindow::PushSelf(LuaState* L) const
{
    const int tag = LuaFindHandleTag(L, "GUIWindow");
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(id_, tag);
}

bool GUIWindow::MouseButton(LuaState* L, const GUIClickEvent& event)
{
    int32_t sx = 0;
    int32_t sy = 0;
    if (!TakesInput(sx, sy) || InputLocked)
        return false;
    const int32_t right = sx + width;
    const int32_t bottom = sy + height;
    // Controls are clipped to the window with its title strip: the close button lies in the strip.
    const int32_t top = title_strip ? sy - title_strip_height : sy;
    const int button = GUIClickButton(event.kind);
    if (button < 0)
        return false;

    // A press goes to the first control that accepts it. The loop ends right after Click, so a
    // handler may change the list without harm to the iteration.
    if (GUIIsPress(event.kind)) {
        for (const auto& owned : controls_) {
            GUIControl& control = *owned;
            if (!control.Visible)
                continue;
            int32_t cx = 0;
            int32_t cy = 0;
            ControlScreenPosition(control, sx, sy, cx, cy);
            // A fresh copy for each control, because HitTest rewrites the positions into that
            // control's own frame even when it refuses the click.
            GUIClickEvent copy = event;
            if (!control.HitTest(cx, cy, event.cursor_x, event.cursor_y, copy, sx, top, right, bottom))
                continue;
            const uint32_t id = control.Id();
            control.Click(L, copy); // its handler may remove the control: look it up again
            if (GUIControl* still = FindOwnControl(id)) {
                // Recorded after the handler, and only if the control is still there, so that the
                // release of the same button finds it.
                pressed_control_[button] = id;
                SetFocusedControl(L, still);
            }
            return true;
        }
        // A press that no control took removes the focus, again clearing the id before the handler
        // runs.
        if (GUIControl* focused = FocusedControl()) {
            focused->focused = false;
            focused_control_ = 0;
            focused->LostFocus(L);
        }
        focused_control_ = 0;
        if (title_strip && event.cursor_x >= sx && event.cursor_x < right &&
            event.cursor_y >= sy - title_strip_height && event.cursor_y < sy) {
            // The strip swallows every press, but a drag starts only with the left button and near
            // alignment on both axes. Under far alignment sx is w - x, so a growing x would move
            // the window left.
            if (event.kind == GUIClick_LeftDown && horizontal_align == GUIAlign_Near &&
                vertical_align == GUIAlign_Near)
                title_drag_ = true;
            return true;
        }
        return false;
    }

    // A release goes to the control that took the press, even if the cursor has left it. The slot
    // is emptied before Click, so the handler sees no button held.
    GUIControl* pressed = PressedControl(button);
    pressed_control_[button] = 0;
    title_drag_ = false;
    if (!pressed)
        return false;
    int32_t cx = 0;
    int32_t cy = 0;
    ControlScreenPosition(*pressed, sx, sy, cx, cy);
    GUIClickEvent copy = event;
    pressed->HitTest(cx, cy, event.cursor_x, event.cursor_y, copy, sx, top, right, bottom); // converts only
    pressed->Click(L, copy);
    return true;
}

void GUIWindow::MouseMove(LuaState* L, bool no_capture, const GUIMoveEvent& event, int32_t l, int32_t t,
                          int32_t r, int32_t b)
{
    int32_t sx = 0;
    int32_t sy = 0;
    if (!TakesInput(sx, sy))
        return;
    const int32_t top = title_strip ? sy - title_strip_height : sy;
    // The rectangle passed in only has to overlap the window, strip included; the hover below
    // still depends on the cursor itself.
    if (r > sx && l < sx + width && b > top && t < sy + height) {
        if (no_capture) {
            // Each visible control under the cursor hears the move, not just the front one, so the
            // body hears it beneath other controls too.
            for (uint32_t id : ControlIds()) {
                GUIControl* control = FindOwnControl(id);
                if (!control || !control->Visible)
                    continue;
                int32_t cx = 0;
                int32_t cy = 0;
                ControlScreenPosition(*control, sx, sy, cx, cy);
                if (event.cursor_x >= cx && event.cursor_x < cx + control->width && event.cursor_y >= cy &&
                    event.cursor_y < cy + control->height)
                    control->MouseMove(L, event);
            }
        }
        if (RefreshHover(L, sx, sy, event.cursor_x, event.cursor_y))
            return;
    }
    // Reached when the rectangle misses the window or the cursor is over no visible control.
    ClearHover(L);
}

bool GUIWindow::RefreshHover(LuaState* L, int32_t sx, int32_t sy, int32_t px, int32_t py)
{
    for (const auto& owned : controls_) {
        GUIControl& control = *owned;
        if (!control.Visible)
            continue;
        int32_t cx = 0;
        int32_t cy = 0;
        ControlScreenPosition(control, sx, sy, cx, cy);
        // Hover uses the plain rectangle and not HitTest, so a control that lets clicks through
        // can still be hovered.
        if (px < cx || px >= cx + control.width || py < cy || py >= cy + control.height)
            continue;
        const uint32_t id = control.Id();
        // Handlers run only on a change; resting on the same control costs just the search.
        if (id == hovered_control_)
            return true;
        if (GUIControl* old = HoveredControl()) {
            // Emptied before the old control's handler, so a nested hover change does not notify
            // it twice.
            hovered_control_ = 0;
            old->MouseNotOver(L);
        }
        if (GUIControl* now = FindOwnControl(id)) { // the old one's handler may have removed it
            hovered_control_ = id;
            now->MouseOver(L, px - cx, py - cy);
        }
        return true;
    }
    return false;
}

void GUIWindow::ClearHover(LuaState* L)
{
    // The control is looked up before the id is cleared, and its handler runs last, when the
    // window already counts nothing as hovered.
    GUIControl* old = HoveredControl();
    hovered_control_ = 0;
    if (old)
        old->MouseNotOver(L);
}

// --- the body ------------------------------------------------------------------------------------

GUIWindowBody::GUIWindowBody(GUIWindow& window, int32_t width, int32_t height)
    : GUIControl(window, 0, 0, GUIAlign_Near, GUIAlign_Near, -1, width, height)
{
}

// Puts the window in front of the handler's own arguments. A call reported as not made empties the
// reference, so a handler that fails is dropped and not tried again on every mouse event.
template <class PushArguments>
void GUIWindowBody::CallWindowHandler(LuaState* L, CLuaObjectRef GUIWindowBody::*handler, const char* name,
                                      PushArguments push_arguments)
{
    GUIWindow& window = Window();
    const bool called = GUICallHandler(L, this->*handler, name, [&](LuaState* S) {
        window.PushSelf(S);
        push_arguments(S);
    });
    // The body lives as long as its window, which only close processing destroys.
    if (!called)
        (this->*handler) = CLuaObjectRef();
}

namespace {

// The array runs left, right, middle, so the middle button is index 2 and the right one index 1.
// Drag reads its flags in the same order.
void PushPresses(CLuaTable& table, const GUIPoint (&press)[3])
{
    table.SetNumber("LeftDownX", static_cast<float>(press[0].x))
        .SetNumber("LeftDownY", static_cast<float>(press[0].y))
        .SetNumber("MiddleDownX", static_cast<float>(press[2].x))
        .SetNumber("MiddleDownY", static_cast<float>(press[2].y))
        .SetNumber("RightDownX", static_cast<float>(press[1].x))
        .SetNumber("RightDownY", static_cast<float>(press[1].y));
}

} // namespace

void GUIWindowBody::Click(LuaState* L, const GUIClickEvent& e)
{
    // The body can receive a release from outside its rectangle, and this check keeps it from the
    // script.
    if (e.cursor_x < 0 || e.cursor_x >= width || e.cursor_y < 0 || e.cursor_y >= height || OnMouseClick.IsEmpty())
        return;
    CallWindowHandler(L, &GUIWindowBody::OnMouseClick, "OnMouseClick", [&e](LuaState* S) {
        CLuaTable table = S->PushNewTable();
        PushPresses(table, e.press);
        table.SetNumber("CurX", static_cast<float>(e.cursor_x))
            .SetNumber("CurY", static_cast<float>(e.cursor_y))
            .SetNumber("Type", static_cast<float>(e.kind))
            .SetBoolean("ShiftDown", e.shift)
            .SetBoolean("ControlDown", e.control);
    });
}

// The position is relative to the body's top-left corner and is given once on entry, not for each
// move.
void GUIWindowBody::MouseOver(LuaState* L, int32_t rx, int32_t ry)
{
    CallWindowHandler(L, &GUIWindowBody::OnMouseOverWindow, "OnMouseOver", [rx, ry](LuaState* S) {
        S->PushNumber(static_cast<float>(rx));
        S->PushNumber(static_cast<float>(ry));
    });
}

void GUIWindowBody::MouseNotOver(LuaState* L)
{
    CallWindowHandler(L, &GUIWindowBody::OnMouseNotOverWindow, "OnMouseNotOver", [](LuaState*) {});
}

void GUIWindowBody::Drag(LuaState* L, const GUIMoveEvent& e)
{
    CallWindowHandler(L, &GUIWindowBody::OnMouseDrag, "OnMouseDrag", [&e](LuaState* S) {
        CLuaTable table = S->PushNewTable();
        table.SetBoolean("LeftDown", e.drag[0]).SetBoolean("MiddleDown", e.drag[2]).SetBoolean("RightDown", e.drag[1]);
        PushPresses(table, e.press);
        table.SetNumber("CurX", static_cast<float>(e.cursor_x))
            .SetNumber("CurY", static_cast<float>(e.cursor_y))
            .SetNumber("LastX", static_cast<float>(e.last_x))
            .SetNumber("LastY", static_cast<float>(e.last_y))
            .SetBoolean("ShiftDown", e.shift)
            .SetBoolean("ControlDown", e.control);
    });
}

void GUIWindowBody::MouseMove(LuaState* L, const GUIMoveEvent& e)
{
    // The event arrives as the window got it, so CurX and CurY are in the coordinates the window's
    // screen position is compared with, not relative to the body as in MouseOver.
    CallWindowHandler(L, &GUIWindowBody::OnMouseMove, "OnMouseMoveFunc", [&e](LuaState* S) {
        S->PushNewTable()
            .SetNumber("CurX", static_cast<float>(e.cursor_x))
            .SetNumber("CurY", static_cast<float>(e.cursor_y))
            .SetNumber("LastX", static_cast<float>(e.last_x))
            .SetNumber("LastY", static_cast<float>(e.last_y))
            .SetBoolean("ShiftDown", e.shift)
            .SetBoolean("ControlDown", e.control);
    });
}

// The body has no script object of its own; its handlers get the window in its place.
void GUIWindowBody::PushSelf(LuaState* L) { L->PushNil(); }
