// A rectangle with an optional two-pixel outline and an optional fill; a part
// whose colour has no alpha is not drawn. A shape takes clicks and hover
// within its rectangle even when it draws nothing.
#pragma once

#include <array>
#include <cstdint>

#include "ui/gui/gui_control.h"

class GUIShape : public GUIControl {
public:
    using GUIControl::GUIControl;

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void PushSelf(LuaState* L) override;

    std::array<float, 4> outline_color{};
    std::array<float, 4> fill_color{};
    // Creation arguments 17 and 18, kept as given; nothing reads them (the flag is also set when
    // the number is not 0).
    bool kept_flag = false;
    float kept_number = 0.0f;
};
