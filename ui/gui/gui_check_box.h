// The check box of GUI windows, a square box with a label that a click
// toggles, and the radial, a box that a click turns on. A click is a left
// press and the next left release, both inside.
//
// Radial groups: the radials of one window form one group. A radial that a
// click turns on clears every other radial of its window, as a player expects
// of a set of options; a "Checked" write from a script clears nothing. The
// group is read from the window at the click, so it never names a radial that
// is gone.
#pragma once

#include <cstdint>
#include <string>

#include "script/object_ref.h"
#include "ui/gui/gui_control.h"
#include "ui/gui/gui_render_command.h"
#include "ui/gui/span_markup.h"

class dxfont;

class GUICheckBox : public GUIControl {
public:
    // Width and height follow from the font and the label (SetLabel).
    GUICheckBox(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                int32_t depth_pos, bool radial);

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void Click(LuaState* L, const GUIClickEvent& event) override;
    // Its own hover flag only: check boxes call no hover handlers.
    void MouseOver(LuaState* L, int32_t rx, int32_t ry) override { hover = true; }
    void MouseNotOver(LuaState* L) override { hover = false; }
    bool HoldsInput() const override { return true; }
    void PushSelf(LuaState* L) override;

    // Parses the label with the text colour as default and sizes the control: the box (font
    // height square), a space, the label; as high as the font.
    void SetLabel(const std::string& markup);
    bool Radial() const { return radial_; }
    // The gap between box and label: the advance of the font's space.
    int32_t SpaceWidth() const;

    GUIColor box_color{};
    GUIColor mark_color{};
    std::string text;
    GUIColorMap colours;
    GUINamedSpanMap spans; // kept; nothing reads the names
    GUIColor text_color{}; // r, g, b: the markup's default colour; a: the label's alpha
    dxfont* font = nullptr;
    CLuaObjectRef OnCheckChanged;
    bool Checked = false;
    bool pressed = false;
    bool hover = false;

private:
    void TurnOn();

    bool radial_;
    bool label_drawable_ = true; // false for a label that is not UTF-8

};
