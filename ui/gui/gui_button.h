// The push button of GUI windows: four state images or a plain colour, a
// background image, a text, and the OnPush handler called when a press and
// the next release both fall inside the button. Every window's close button
// is one.
//
// What is here: the fields, the push (Click), Enabled as HoldsInput, Unstick
// and the script value. Drawing, the text's span colours, the binding update
// and the button's own script members are not built yet.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "script/object_ref.h"
#include "ui/gui/gui_control.h"
#include "ui/gui/texture_info.h"

class dxfont;

class GUIButton : public GUIControl {
public:
    using GUIControl::GUIControl;

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override {}
    void Click(LuaState* L, const GUIClickEvent& event) override;
    bool HoldsInput() const override { return Enabled; }
    void Unstick() override { StuckDown = false; }
    void PushSelf(LuaState* L) override;

    CLuaObjectRef OnPush;
    TextureInfo UpTexture;
    TextureInfo DownTexture;
    TextureInfo OverTexture;
    TextureInfo DisabledTexture;
    TextureInfo BackGroundTexture;
    std::array<float, 4> InteriorColor{};
    std::string text;
    std::array<float, 4> text_color{};
    int32_t text_alignment = 0; // 0 left, 2 centred, any other value right
    dxfont* font = nullptr;
    int32_t BackGroundWidth = -1; // negative: the background texture's own size
    int32_t BackGroundHeight = -1;
    bool Enabled = true;
    bool pressed = false;
    bool SticksDown = false;
    bool StuckDown = false;
    bool DoFlash = false;
    float Greyed = 0.0f;
    float Greened = 0.0f;
    uint32_t UnitLinkedTo = 0;
    std::string GreyedPropertyTiedTo;
    std::string GreenedPropertyTiedTo;
};
