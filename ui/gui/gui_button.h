// The push button of GUI windows: one of four state images (up, down, hover,
// disabled) or a plain colour, a centred background image that can be greyed
// or darkened from the bottom up (a cooldown, a production fraction), a text
// with span colours, and the OnPush handler called when a press and the next
// release both fall inside the button, whatever mouse buttons they came
// from. Every window's close button is one.
//
// A button that is disabled or greyed ignores every click; Greyed and Greened
// follow a linked unit's properties at every binding update when their
// property names are set.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "script/object_ref.h"
#include "ui/gui/gui_control.h"
#include "ui/gui/gui_render_command.h"
#include "ui/gui/span_markup.h"
#include "ui/gui/texture_info.h"

class dxfont;

class GUIButton : public GUIControl {
public:
    using GUIControl::GUIControl;

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void Click(LuaState* L, const GUIClickEvent& event) override;
    bool HoldsInput() const override { return Enabled; }
    void UpdateBinding(CGeneric_Syncronizer& generic, CPortrait_Syncronizer& portrait) override;
    void Unstick() override { StuckDown = false; }
    void PushSelf(LuaState* L) override;

    // Empties the text and its maps and parses the markup with the text colour as default.
    void SetText(const std::string& markup);
    // The image the button shows now: disabled, down (pressed or stuck), hover, else up.
    const TextureInfo& StateImage() const;
    // The colour of the text's shadow: white for dark text, black for light. Dark means
    // r + g + b / 3 below 0.5; only blue is divided, so dark blue text gets a black shadow.
    GUIColor ShadowColor() const;

    CLuaObjectRef OnPush;
    TextureInfo UpTexture;
    TextureInfo DownTexture;
    TextureInfo OverTexture;
    TextureInfo DisabledTexture;
    TextureInfo BackGroundTexture;
    GUIColor InteriorColor{};
    std::string text; // the plain text after the markup
    GUIColorMap colours;
    GUINamedSpanMap spans; // kept; nothing reads the names
    GUIColor text_color{}; // r, g, b: the markup's default colour; a: the text's alpha
    int32_t text_alignment = 0; // 0 left, 2 centred, any other value from the right edge on
    dxfont* font = nullptr;
    int32_t BackGroundWidth = -1; // negative: the background texture's own size
    int32_t BackGroundHeight = -1;
    bool Enabled = true;
    bool pressed = false;
    bool SticksDown = false;
    bool StuckDown = false;
    bool DoFlash = false;
    float Greyed = 0.0f;  // fraction from the bottom shown greyed; > 0 also ignores clicks
    float Greened = 0.0f; // fraction from the bottom shown darkened
    int32_t UnitLinkedTo = 0;
    std::string GreyedPropertyTiedTo;
    std::string GreenedPropertyTiedTo;

private:
    void DrawBackground(GUIRenderContext& context, int32_t x, int32_t y, int32_t right, int32_t bottom,
                        int32_t depth) const;
    void DrawStateImage(GUIRenderContext& context, int32_t x, int32_t y, int32_t right, int32_t bottom,
                        int32_t depth) const;
    void DrawText(GUIRenderContext& context, int32_t x, int32_t y, int32_t right, int32_t bottom,
                  int32_t depth) const;
};
