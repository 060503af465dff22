/*
 * Draws a box with a label and turns a left press and release inside it into a change of Checked.
 * SetLabel derives the clickable size from the font and the label, so font and text_color have to
 * be set before it. Click flips a check box and calls its handler, while a radial goes through
 * TurnOn, which clears the others of its window. Draw shows the state as two cells of one texture,
 * the mark above the box.
 */
#include "ui/gui/gui_check_box.h"

#include "render/dxfont.h"
#include "script/state.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"
#include "util/string_utf8.h"

namespace {

// Cells of the standard check-box and radial textures, 32 x 32 each.
constexpr int32_t cell = 32;
// Each point is a cell's first corner; adding the cell size gives the opposite one, so the normal
// box spans (0, 96) to (32, 128).
constexpr GUITexturePoint box_pressed{0, 64};
constexpr GUITexturePoint box_hovered{32, 0};
constexpr GUITexturePoint box_normal{0, 96};
constexpr GUITexturePoint mark_checked{0, 0};
constexpr GUITexturePoint mark_clear{0, 32};

float F(int32_t v) { return static_cast<float>(v); }

} // namespace

// The size starts at 0 x 0, so no click counts as inside until SetLabel has run with a font.
GUICheckBox::GUICheckBox(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                         int32_t depth_pos, bool radial)
    : GUIControl(window, x, y, horizontal_align, vertical_align, depth_pos, 0, 0), radial_(radial)
{
}

int32_t GUICheckBox::SpaceWidth() const { return font ? font->glyph(' ').advance() : 0; }

void GUICheckBox::SetLabel(const std::string& markup)
{
    text.clear();
    colours.clear();
    spans.clear();
    ParseSpanMarkup(markup, {text_color[0], text_color[1], text_color[2]}, text, colours, spans);
    // Set again for each label, since an earlier one may have failed to measure.
    label_drawable_ = true;
    if (!font)
        return;
    int32_t label = 0;
    try {
        label = font->text_width(text);
    } catch (const stx::string_utf8::encoding_error&) {
        label_drawable_ = false; // not UTF-8: it can be neither measured nor drawn
    }
    // At font height 16, with a space of 4 and a label of 50, the control is 70 wide and 16 high.
    // A label that cannot be measured counts as 0, leaving the box and the gap clickable.
    const int32_t box = static_cast<int32_t>(font->height);
    width = box + SpaceWidth() + label;
    height = box;
}

void GUICheckBox::Click(LuaState* L, const GUIClickEvent& e)
{
    const bool inside = static_cast<uint32_t>(e.cursor_x) < static_cast<uint32_t>(width) &&
                        static_cast<uint32_t>(e.cursor_y) < static_cast<uint32_t>(height);
    // Any event outside ends the press, so coming back in and releasing does nothing.
    if (!inside) {
        pressed = false;
        return;
    }
    if (e.kind == GUIClick_LeftDown) {
        pressed = true;
        return;
    }
    if (!pressed || e.kind != GUIClick_LeftUp)
        return; // a double click's release, another button: the press stays
    pressed = false;
    // A click on a radial that is already on leaves it on, and radials return before the handler
    // call below.
    if (radial_) {
        if (!Checked)
            TurnOn();
        return;
    }
    Checked = !Checked;
    // The handler gets this copy, the state the click produced.
    const bool now = Checked;
    // The handler may close this check box: nothing of it is touched afterwards.
    GUICallHandler(L, OnCheckChanged, "OnCheckChanged", [this, now](LuaState* S) {
        PushSelf(S);
        S->PushBoolean(now);
    });
}

void GUICheckBox::TurnOn()
{
    Checked = true;
    Window().ForEachControl([this](GUIControl& control) {
        // The window holds controls of other kinds too; the cast gives null for those, and plain
        // check boxes are passed over by the radial_ test.
        auto* other = dynamic_cast<GUICheckBox*>(&control);
        if (other && other != this && other->radial_)
            other->Checked = false;
    });
}

void GUICheckBox::Draw(GUIRenderContext& context, int32_t x, int32_t y, int32_t depth, bool)
{
    if (!font)
        return;
    // The box is a square as high as the font, so the 32-pixel cells are scaled to that size.
    const int32_t d = static_cast<int32_t>(font->height);
    GTexture* texture = context.Standard(radial_ ? GUIRenderContext::Radial : GUIRenderContext::CheckBox);
    const GUITexturePoint box = pressed ? box_pressed : hover ? box_hovered : box_normal;
    const GUITexturePoint mark = Checked ? mark_checked : mark_clear;
    context.AddTexturedQuad(texture, F(x), F(y), F(x + d), F(y + d), depth, F(box.x), F(box.y), F(box.x + cell),
                            F(box.y + cell), box_color, false);
    context.AddTexturedQuad(texture, F(x), F(y), F(x + d), F(y + d), depth + 1, F(mark.x), F(mark.y),
                            F(mark.x + cell), F(mark.y + cell), mark_color, false);
    if (!text.empty() && label_drawable_)
        context.AddColoredText(*font, text, F(x + d + SpaceWidth()), F(y), depth, colours, text_color[3]);
}

void GUICheckBox::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_check_box_type); }
