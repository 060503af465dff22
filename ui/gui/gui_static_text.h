// A label of a GUI window: span-coloured text, word-wrapped to the control's
// width or drawn as given, with an optional one-pixel shadow.
//
// The text is laid out only by a "Text" write and at creation: Wrap, Width and
// the colour's r, g, b take effect at the next write, and the draw keeps the
// mode (wrapped or not) of the last layout. Every layout sets the height to
// the lines' height (font height + 1 per line, one line for an empty text),
// wrapped or not, so that a label always covers its text for hover and
// clicks. A text that is not valid UTF-8 has each byte that cannot be read
// replaced by "?".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/gui/gui_control.h"
#include "ui/gui/gui_render_command.h"
#include "ui/gui/span_markup.h"

class dxfont;

class GUIStaticText : public GUIControl {
public:
    // Lays the text out wrapped.
    GUIStaticText(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                  int32_t depth_pos, int32_t width, const std::string& markup, const std::array<float, 4>& color,
                  dxfont& font);

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void PushSelf(LuaState* L) override;

    // Parses the markup with Color's r, g, b as the default colour and lays it out.
    void SetText(const std::string& markup);
    // (1, 1, 1) when r + g + b / 3 of Color is below 0.5, else black; Color's alpha.
    GUIColor ShadowColor() const;

    std::string text;
    GUIColorMap colours;
    GUINamedSpanMap spans;
    std::array<float, 4> Color;
    dxfont& font;
    bool Wrap = true;
    // (first, end) code-point positions of each wrapped line; empty unless laid out wrapped.
    std::vector<std::pair<int32_t, int32_t>> lines;

private:
    void WrapLines();

    bool laid_out_wrapped_ = true;
};
