// The drop box of GUI windows: a one-line box that shows the selected entry
// of a hidden list and an arrow, and opens the list under itself when clicked.
// The list is an ordinary control of the same window whose owner is the box:
// it hides itself after a choice, on Enter and whenever it loses the focus.
//
// The box names its list by control id and looks it up at every use. The
// list's handle reaches scripts (it is the argument of OnSelectionChanged), so
// a script may close it while the box lives: the box then draws no entry and
// opens nothing, and its script members that act on the list raise "Attempt to
// access List that no longer exists", as the list's own handle does. Closing
// the box deletes its list.
#pragma once

#include <cstdint>

#include "ui/gui/gui_control.h"
#include "ui/gui/gui_render_command.h"

class GUIList;
class dxfont;

class GUIDropBox : public GUIControl {
public:
    // The list sits below the box at this DepthPos.
    static constexpr int32_t list_depth_pos = 9;

    // Makes the box and its hidden list in the window, adds both and answers the box.
    static GUIDropBox& Create(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align,
                              int32_t vertical_align, int32_t depth_pos, int32_t width, const GUIColor& background,
                              const GUIColor& border, const GUIColor& scroll_bar_color, const GUIColor& text_color,
                              dxfont* font);
    // Takes its list out of the window and deletes it.
    ~GUIDropBox() override;

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void Click(LuaState* L, const GUIClickEvent& event) override;
    void MouseOver(LuaState* L, int32_t rx, int32_t ry) override;
    void MouseNotOver(LuaState* L) override;
    // Completes a move, then keeps the list under the box.
    void Tick(float seconds) override;
    bool HoldsInput() const override { return true; }
    void PushSelf(LuaState* L) override;

    // The inner list, null once a script closed it.
    GUIList* List() const;
    uint32_t ListId() const { return list_id_; }

    bool pressed = false;
    bool arrow_hovered = false;
    GUIColor background_color{};
    GUIColor border_color{};
    GUIColor text_color{};       // only its alpha: the entries' colours come from the list
    GUIColor scroll_bar_color{}; // the arrow's tint
    dxfont* font = nullptr;
    bool Enabled = true;
    int32_t HeightInLines = 4; // the most rows the opened list shows

private:
    GUIDropBox(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
               int32_t depth_pos, int32_t width, dxfont* font);
    void Open(LuaState* L, GUIList& list);

    uint32_t list_id_ = 0;
};
