// A bar filled to a fraction, from the left edge or from the bottom edge,
// whose fill colour steps through three colours as the fraction falls (a
// health or progress bar). The fraction is set by script or, while
// PropertyTiedTo names a property, read from the linked unit at every
// binding update.
//
// PercentComplete keeps whatever was written (1.0 is full); the draw holds it
// to 0..1, so a value past either end fills the bar or leaves it empty
// instead of drawing outside it, and NaN draws an empty bar.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ui/gui/gui_control.h"

class GUIProgressBar : public GUIControl {
public:
    GUIProgressBar(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                   int32_t depth_pos, int32_t width, int32_t height, const std::array<float, 4>& background,
                   const std::array<float, 4>& fill, bool horizontal);

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void UpdateBinding(CGeneric_Syncronizer& generic, CPortrait_Syncronizer& portrait) override;
    void PushSelf(LuaState* L) override;

    // The fraction the draw uses: PercentComplete held to 0..1, NaN as 0.
    float DrawnFraction() const;
    // CompleteColor100, or 66 at 2/3 and below, or 33 at 1/3 and below.
    const std::array<float, 4>& FillColor(float fraction) const;

    std::array<float, 4> background;
    std::array<float, 4> CompleteColor100;
    std::array<float, 4> CompleteColor66;
    std::array<float, 4> CompleteColor33;
    const bool horizontal;
    float PercentComplete = 0.0f;
    int32_t UnitLinkedTo = 0;
    std::string PropertyTiedTo;
};
