/*
 * Turns clicks and two fractions into the look and behaviour of a push button. Click moves the
 * button through pressed and StuckDown and runs the script handler; StateImage reads those flags,
 * with Enabled, hovered and Greyed, to choose the image shown. Greyed and Greened, which
 * UpdateBinding can refresh, are areas measured from the bottom edge in both the background and
 * the state image. Draw stacks the layers by depth, from the background at depth up to the
 * coloured text at depth + 4.
 */
#include "ui/gui/gui_button.h"

#include <algorithm>
#include <cmath>

#include "render/dxfont.h"
#include "render/texture.h"
#include "script/state.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"
#include "ui/gui/synchronizers.h"
#include "util/string_utf8.h"

namespace {

float F(int32_t v) { return static_cast<float>(v); }

// The part of a span from its bottom that a fraction covers: bottom + trunc((top - bottom) * f).
int32_t FromBottom(int32_t top, int32_t bottom, float fraction)
{
    // With top 100, bottom 140 and fraction 0.25 this is 140 + trunc(-40 * 0.25) = 130, so the
    // lowest 10 pixels are covered; 0 gives the bottom itself and 1 the top.
    return bottom + static_cast<int32_t>(std::trunc(static_cast<float>(top - bottom) * fraction));
}

// One image cut from its bottom edge: the fraction of the rectangle and the same fraction of
// the source rectangle, so the image is cut, not squeezed.
void AddBottomPart(GUIRenderContext& context, const TextureInfo& image, int32_t l, int32_t t, int32_t r, int32_t b,
                   int32_t depth, float fraction, const GUIColor& colour, bool greyed)
{
    // Corners 0 and 2 serve as the two opposite ends of the source rectangle. For source rows 0 to
    // 64 and a fraction of 0.5, rows 32 to 64 fill the lower half of the target.
    const GUITexturePoint& s0 = image.corners[0];
    const GUITexturePoint& s1 = image.corners[2];
    context.AddTexturedQuad(image.Texture(), F(l), F(FromBottom(t, b, fraction)), F(r), F(b), depth, F(s0.x),
                            F(FromBottom(s0.y, s1.y, fraction)), F(s1.x), F(s1.y), colour, greyed);
}

} // namespace

void GUIButton::SetText(const std::string& markup)
{
    // The maps describe the old text, so all three are emptied together. The default colour is
    // read here, which is why a caller sets text_color first; its alpha is left out and applied
    // when drawing.
    text.clear();
    colours.clear();
    spans.clear();
    ParseSpanMarkup(markup, {text_color[0], text_color[1], text_color[2]}, text, colours, spans);
}

const TextureInfo& GUIButton::StateImage() const
{
    // The order of the tests is the priority: a disabled button shows its disabled image even
    // while pressed or stuck, and down wins over hover.
    if (!Enabled)
        return DisabledTexture;
    if (pressed || StuckDown)
        return DownTexture;
    // A greyed button ignores clicks, so it gives no hover response either.
    if (hovered && Greyed <= 0.0f)
        return OverTexture;
    return UpTexture;
}

GUIColor GUIButton::ShadowColor() const
{
    // The shadow takes the text's alpha, so the two fade together.
    const float alpha = text_color[3];
    if (text_color[0] + text_color[1] + text_color[2] / 3.0f < 0.5f)
        return {1.0f, 1.0f, 1.0f, alpha};
    return {0.0f, 0.0f, 0.0f, alpha};
}

void GUIButton::Click(LuaState* L, const GUIClickEvent& e)
{
    if (!Enabled || Greyed > 0.0f)
        return;
    // Compared unsigned: a cursor left of or above the button is outside too.
    const bool inside = static_cast<uint32_t>(e.cursor_x) < static_cast<uint32_t>(width) &&
                        static_cast<uint32_t>(e.cursor_y) < static_cast<uint32_t>(height);
    // A press inside only arms the button. A press outside falls through to the code below and
    // disarms it.
    if (inside && GUIIsPress(e.kind)) {
        pressed = true;
        return;
    }
    // The old flag is read before it is cleared, and it is cleared before the handler runs, so a
    // script called from here already finds the button released.
    const bool pushed = inside && pressed;
    pressed = false;
    if (!pushed)
        return;
    const bool sticks = SticksDown;
    // The handler may close this button: nothing of it is touched once it has run, unless it
    // is still there.
    const uint32_t id = Id();
    GUIWindow& window = Window();
    GUICallHandler(L, OnPush, "OnPush", [this, &e](LuaState* S) {
        PushSelf(S);
        GUIPushClickTable(S, e);
    });
    // The toggle comes after the handler: a handler that sets StuckDown to false on a sticking
    // button leaves it stuck down once this line has run. The pointer comparison makes sure the id
    // still names this very object.
    if (sticks && window.FindOwnControl(id) == this)
        StuckDown = !StuckDown;
}

void GUIButton::UpdateBinding(CGeneric_Syncronizer& generic, CPortrait_Syncronizer&)
{
    // Without a property name the fraction keeps the value a script gave it; with one, that value
    // is replaced at each update.
    if (!GreyedPropertyTiedTo.empty())
        Greyed = generic.Evaluate(UnitLinkedTo, GreyedPropertyTiedTo);
    if (!GreenedPropertyTiedTo.empty())
        Greened = generic.Evaluate(UnitLinkedTo, GreenedPropertyTiedTo);
}

void GUIButton::Draw(GUIRenderContext& context, int32_t x, int32_t y, int32_t depth, bool)
{
    const int32_t right = x + width;
    const int32_t bottom = y + height;
    // A transparent interior colour hides both images and the plain rectangle, yet the text is
    // still drawn.
    if (InteriorColor[3] > 0.0f) {
        DrawBackground(context, x, y, right, bottom, depth);
        DrawStateImage(context, x, y, right, bottom, depth);
    }
    DrawText(context, x, y, right, bottom, depth);
}

void GUIButton::DrawBackground(GUIRenderContext& context, int32_t x, int32_t y, int32_t right, int32_t bottom,
                               int32_t depth) const
{
    GTexture* texture = BackGroundTexture.Texture();
    if (!texture)
        return;
    // The background is centred and then limited to the button. A button from 10 to 60 with a
    // background 32 wide has its centre at 35, so the image runs from 19 to 51; one 80 wide is
    // held to 10 and 60.
    const int32_t cx = (x + right) / 2;
    const int32_t cy = (y + bottom) / 2;
    const int32_t bw = BackGroundWidth < 0 ? texture->GetWidth() : BackGroundWidth;
    const int32_t bh = BackGroundHeight < 0 ? texture->GetHeight() : BackGroundHeight;
    const int32_t l = std::max(x, cx - bw / 2);
    const int32_t r = std::min(right, cx + bw / 2);
    const int32_t t = std::max(y, cy - bh / 2);
    const int32_t b = std::min(bottom, cy + bh / 2);
    if (Greyed > 0.0f)
        AddBottomPart(context, BackGroundTexture, l, t, r, b, depth + 1, Greyed, InteriorColor, true);
    if (Greened > 0.0f) {
        // Darkening is done by colour alone: red 0.8 becomes 0.2, alpha stays, and the greyed flag
        // passed below is false.
        const GUIColor dark{InteriorColor[0] * 0.25f, InteriorColor[1] * 0.25f, InteriorColor[2] * 0.25f,
                            InteriorColor[3]};
        AddBottomPart(context, BackGroundTexture, l, t, r, b, depth + 1, Greened, dark, false);
    }
    if (Greyed < 1.0f || Greened < 1.0f)
        context.AddTextureInfoQuad(BackGroundTexture, F(l), F(t), F(r), F(b), depth, InteriorColor);
}

void GUIButton::DrawStateImage(GUIRenderContext& context, int32_t x, int32_t y, int32_t right, int32_t bottom,
                               int32_t depth) const
{
    const TextureInfo& image = StateImage();
    // Without a state image the button is a plain rectangle, which neither flashes nor shows the
    // two fractions.
    if (!image.HasTexture()) {
        context.AddColoredQuad(F(x), F(y), F(right), F(bottom), depth + 2, InteriorColor);
        return;
    }
    // Flashing doubles a copy; doubling the member would brighten it further with every frame. The
    // loop includes alpha.
    GUIColor c = InteriorColor;
    // Flashing follows the wall clock, so every flashing button is lit in the same half second.
    if (DoFlash && context.WallMillisecond() < 500)
        for (float& component : c)
            component *= 2.0f;
    if (Greyed > 0.0f)
        AddBottomPart(context, image, x, y, right, bottom, depth + 2, Greyed, c, true);
    if (Greened > 0.0f)
        AddBottomPart(context, image, x, y, right, bottom, depth + 2, Greened, c, true);
    // Once either fraction reaches 1 its part already covers the whole image, so the full one is
    // left out.
    if (Greyed < 1.0f && Greened < 1.0f)
        context.AddTextureInfoQuad(image, F(x), F(y), F(right), F(bottom), depth + 2, c);
}

void GUIButton::DrawText(GUIRenderContext& context, int32_t x, int32_t y, int32_t right, int32_t bottom,
                         int32_t depth) const
{
    if (text.empty() || !(text_color[3] > 0.0f) || !font || font->height == 0)
        return;
    int32_t text_width = 0;
    try {
        text_width = font->text_width(text);
    } catch (const stx::string_utf8::encoding_error&) {
        return; // text that is not UTF-8 cannot be measured nor drawn
    }
    const int32_t line = static_cast<int32_t>(font->height);
    // Each line break adds a line and one pixel of spacing: at font height 12, two breaks give 12
    // + 2 * 13 = 38. In a button from 100 to 150 the text then starts at (250 - 38) / 2 = 106.
    const int32_t h = line + (line + 1) * static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
    const int32_t ty = (y + bottom - h) / 2;
    const int32_t tx = text_alignment == 0 ? x : text_alignment == 2 ? (x + right - text_width) / 2 : right;
    // The shadow lies one pixel right and down, one depth below the text, and uses a single colour
    // where the text follows its spans.
    if (ShadowText)
        context.AddText(*font, text, F(tx + 1), F(ty + 1), depth + 3, ShadowColor());
    context.AddColoredText(*font, text, F(tx), F(ty), depth + 4, colours, text_color[3]);
}

void GUIButton::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_button_type); }
