// A script-built GUI window: a screen rectangle placed by an offset from a
// screen side or the centre, optionally following a map object, with a
// 24-pixel title strip above it by which the player drags it, its controls
// (the body control lowest) and its handlers.
//
// The window refers to its pressed, hovered and focused controls by control
// id and looks each one up again before use, so a control that a handler
// removed is never reached. Windows are owned by the manager and destroyed
// only by its close processing or its own destruction.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/object_ref.h"
#include "ui/gui/gui_control.h"
#include "ui/gui/gui_events.h"
#include "ui/gui/texture_info.h"

class GUIManager;
class dxfont;

// The eight pieces of a window's frame, in their order.
enum GUIFramePiece : int {
    GUIFrame_LeftEdge,
    GUIFrame_TopEdge,
    GUIFrame_RightEdge,
    GUIFrame_BottomEdge,
    GUIFrame_TopLeftCorner,
    GUIFrame_TopRightCorner,
    GUIFrame_BottomLeftCorner,
    GUIFrame_BottomRightCorner,
    GUIFrame_PieceCount,
};

// The default frame: pieces of the standard window texture, not filtered, each holding a use.
std::array<TextureInfo, GUIFrame_PieceCount> GUIDefaultFrame();

class GUIWindow {
public:
    static constexpr int32_t title_strip_height = 24;

    // depth_pos as given at creation; the depth is ten times it. The interior starts without a
    // texture, the frame as GUIDefaultFrame gives it, the colours transparent black.
    GUIWindow(GUIManager& manager, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
              int32_t depth_pos, int32_t width, int32_t height, bool title_strip);
    // Destroys the controls (each gives back its id) without calling a handler.
    ~GUIWindow();
    GUIWindow(const GUIWindow&) = delete;
    GUIWindow& operator=(const GUIWindow&) = delete;

    uint32_t Id() const { return id_; }
    GUIManager& Manager() const { return manager_; }
    // The body control, which lies under every other control and calls the window's mouse handlers.
    class GUIWindowBody& Body() const { return *body_; }
    // The body, or null once close processing has taken it out (the window's remaining
    // controls' OnClose handlers still reach the window then).
    class GUIWindowBody* BodyIfPresent() const { return body_; }

    // Inserts into the control set: larger depth first, after controls of equal depth.
    GUIControl& AddControl(std::unique_ptr<GUIControl> control);
    // Takes a control out of the set (null when it is not there); it is pressed, hovered or
    // focused no more.
    std::unique_ptr<GUIControl> TakeControl(GUIControl& control);
    // The first control of the set, taken out; null when there is none.
    std::unique_ptr<GUIControl> TakeFirstControl();
    // The ids of the controls, in control order: a walk that runs handlers looks each one up again.
    std::vector<uint32_t> ControlIds() const;
    size_t ControlCount() const { return controls_.size(); }
    // f(control) in control order, for walks that call no handler (a handler may change the set).
    template <class F>
    void ForEachControl(F f) const
    {
        for (const auto& control : controls_)
            f(*control);
    }
    // Whether the control is in the control set (close processing takes controls out before
    // their OnClose handlers run).
    bool Holds(const GUIControl& control) const;
    // The control of that id when it belongs to this window, else null.
    GUIControl* FindOwnControl(uint32_t id) const;

    // Screen position with (w, h) the render target's size; false when the window is attached
    // to a map object whose position cannot be had (not placed).
    bool GetScreenPosition(int32_t w, int32_t h, int32_t& sx, int32_t& sy) const;
    bool GetScreenPosition(int32_t& sx, int32_t& sy) const;

    // Fades, moves, hover refresh with the last cursor position and every control's Tick.
    void Tick(LuaState* L, float seconds, int32_t last_x, int32_t last_y);
    // Marks the window closing and calls its OnClose handler, once.
    void Close(LuaState* L);
    void SetFocusedControl(LuaState* L, GUIControl* control);
    GUIControl* FocusedControl() const { return FindOwnControl(focused_control_); }
    GUIControl* HoveredControl() const { return FindOwnControl(hovered_control_); }
    GUIControl* PressedControl(int button) const { return FindOwnControl(pressed_control_[button]); }

    bool MouseButton(LuaState* L, const GUIClickEvent& event);
    void MouseMove(LuaState* L, bool no_capture, const GUIMoveEvent& event, int32_t l, int32_t t, int32_t r,
                   int32_t b);
    // Pushes the window's script value ("GUIWindow" carrying the id).
    void PushSelf(LuaState* L) const;

    bool Closing() const { return closing_; }
    bool TitleDrag() const { return title_drag_; }
    void EndTitleDrag() { title_drag_ = false; }
    // The fade factor of drawing.
    float Fade() const;

    TextureInfo interior;
    std::array<TextureInfo, GUIFrame_PieceCount> frame; // indexed by GUIFramePiece
    int32_t x;
    int32_t y;
    int32_t horizontal_align;
    int32_t vertical_align;
    uint32_t AttachToID = 0;
    int32_t depth;
    int32_t width;
    int32_t height;
    bool title_strip;
    bool InputLocked = false;
    bool Visible = true;
    bool StretchInterior = false;
    std::array<float, 4> InteriorColor{};
    std::array<float, 4> BorderColor{};
    std::string Text;
    std::array<float, 4> text_color{}; // kept as given; nothing draws with it
    dxfont* font = nullptr;            // the close button's
    CLuaObjectRef OnClose;
    CLuaObjectRef Data;
    float fade_in_elapsed = 1.0f;
    float fade_in_duration = 1.0f;
    float fade_out_remaining = -1.0f;
    float fade_out_duration = 1.0f;
    int32_t move_dx = 0;
    int32_t move_dy = 0;
    int32_t move_start_x = 0;
    int32_t move_start_y = 0;
    float move_elapsed = 0.0f;
    float move_duration = -1.0f;
    bool has_focus = false; // the manager's focused window

private:
    friend class GUIManager;
    // The first Visible control whose unclipped screen rectangle holds the point becomes the
    // hovered one; false when none does.
    bool RefreshHover(LuaState* L, int32_t sx, int32_t sy, int32_t cx, int32_t cy);
    void ClearHover(LuaState* L);
    bool InWindowRect(int32_t sx, int32_t sy, int32_t cx, int32_t cy) const;
    // Placed, Visible and left of the render target's right edge.
    bool TakesInput(int32_t& sx, int32_t& sy) const;
    void ControlScreenPosition(const GUIControl& control, int32_t sx, int32_t sy, int32_t& cx,
                               int32_t& cy) const;

    GUIManager& manager_;
    uint32_t id_ = 0;
    bool closing_ = false;
    bool title_drag_ = false;
    std::array<uint32_t, 3> pressed_control_{};
    uint32_t hovered_control_ = 0;
    uint32_t focused_control_ = 0;
    std::vector<std::unique_ptr<GUIControl>> controls_;
    class GUIWindowBody* body_ = nullptr;
};

// The window's own surface as a control: it turns mouse events into calls of
// the window's handlers, each with the window's value first. A failing handler
// is dropped. It has no script value of its own (PushSelf pushes nil).
class GUIWindowBody : public GUIControl {
public:
    GUIWindowBody(GUIWindow& window, int32_t width, int32_t height);

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override {}
    void Click(LuaState* L, const GUIClickEvent& event) override;
    void MouseOver(LuaState* L, int32_t rx, int32_t ry) override;
    void MouseNotOver(LuaState* L) override;
    void Drag(LuaState* L, const GUIMoveEvent& event) override;
    void MouseMove(LuaState* L, const GUIMoveEvent& event) override;
    void PushSelf(LuaState* L) override;

    CLuaObjectRef OnMouseClick;
    CLuaObjectRef OnMouseOverWindow;
    CLuaObjectRef OnMouseNotOverWindow;
    CLuaObjectRef OnMouseDrag;
    CLuaObjectRef OnMouseMove;

private:
    // Calls the handler with the window first; drops it from the body when it fails.
    template <class PushArguments>
    void CallWindowHandler(LuaState* L, CLuaObjectRef GUIWindowBody::*handler, const char* name,
                           PushArguments push_arguments);
};
