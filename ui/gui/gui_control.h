// The base of every control of a GUI window: its id, placement inside the
// window, size, flags, timed move and four script references, and the
// seventeen operations through which the manager, the window, the input
// dispatch and the key handling talk to a control.
//
// A control takes its id from the manager when it is built and gives it back
// when it is destroyed, so the manager's id map never holds a control that is
// gone. Handlers may close the control they run for: the base touches nothing
// of the control after a handler returns.
#pragma once

#include <cstdint>

#include "script/object_ref.h"
#include "ui/gui/gui_events.h"

class CGeneric_Syncronizer;
class CPortrait_Syncronizer;
class GUIRenderContext;
class GUIWindow;
class LuaState;

// Alignments of controls and windows; any other value centres.
enum GUIAlign : int32_t {
    GUIAlign_Near = 0, // ToLeft, ToTop
    GUIAlign_Far = 1,  // ToRight, ToBottom
    GUIAlign_Center = 2,
};

class GUIControl {
public:
    // The integers already truncated by the control type's script constructor.
    GUIControl(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
               int32_t depth_pos, int32_t width, int32_t height);
    virtual ~GUIControl();
    GUIControl(const GUIControl&) = delete;
    GUIControl& operator=(const GUIControl&) = delete;

    // (sx, sy): the control's screen position; (cx, cy): the cursor; (l, t, r, b): the window's
    // screen rectangle. The copy becomes relative to the clipped top-left corner, hit or not.
    virtual bool HitTest(int32_t sx, int32_t sy, int32_t cx, int32_t cy, GUIClickEvent& copy, int32_t l,
                         int32_t t, int32_t r, int32_t b);
    virtual void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) = 0;
    virtual void Click(LuaState* L, const GUIClickEvent& event) {}
    // (rx, ry) relative to the control's top-left corner.
    virtual void MouseOver(LuaState* L, int32_t rx, int32_t ry);
    virtual void MouseNotOver(LuaState* L);
    virtual void Drag(LuaState* L, const GUIMoveEvent& event) {}
    virtual void MouseMove(LuaState* L, const GUIMoveEvent& event) {}
    // Keeps the slot numbering; nothing calls it.
    virtual void Reserved(LuaState* L, const GUIClickEvent& event) {}
    virtual bool Key(LuaState* L, int32_t code, bool shift, bool control) { return false; }
    // Completes a timed move.
    virtual void Tick(float seconds);
    virtual bool HoldsInput() const { return false; }
    virtual void UpdateBinding(CGeneric_Syncronizer& generic, CPortrait_Syncronizer& portrait) {}
    virtual void Unstick() {}
    virtual void GotFocus(LuaState* L) {}
    virtual void LostFocus(LuaState* L) {}
    // A handle of the control's own script type.
    virtual void PushSelf(LuaState* L) = 0;

    // Top-left corner relative to the window's, for a window of w x h pixels; a running move
    // counts with its fraction.
    void PositionInWindow(int32_t w, int32_t h, int32_t& px, int32_t& py) const;
    // x and y as a running move has them now, truncated toward zero.
    void MovingPosition(int32_t& x, int32_t& y) const;

    uint32_t Id() const { return id_; }
    GUIWindow& Window() const { return window_; }

    int32_t x;
    int32_t y;
    int32_t horizontal_align;
    int32_t vertical_align;
    int32_t depth; // ten times the DepthPos
    int32_t width;
    int32_t height;
    bool focused = false;
    bool Visible = true;
    float move_dx = 0.0f;
    float move_dy = 0.0f;
    float move_elapsed = 0.0f;
    float move_duration = -1.0f; // -1: no move
    bool hovered = false;
    bool ShadowText = false;
    CLuaObjectRef Data;
    CLuaObjectRef OnMouseOver;
    CLuaObjectRef OnMouseNotOver;
    CLuaObjectRef OnClose;

private:
    uint32_t id_;
    GUIWindow& window_;
};
