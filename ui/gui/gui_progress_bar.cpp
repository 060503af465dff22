/*
 * Draws a bar as two coloured rectangles that meet at one edge, the filled part and the rest. A
 * binding update may first overwrite the stored fraction; the draw then clamps it, picks the fill
 * colour from the clamped value and queues both quads at one depth. Since the quads only touch and
 * never overlap, their relative order does not matter.
 */
#include "ui/gui/gui_progress_bar.h"

#include <cmath>

#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/synchronizers.h"

GUIProgressBar::GUIProgressBar(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align,
                               int32_t vertical_align, int32_t depth_pos, int32_t width, int32_t height,
                               const std::array<float, 4>& background, const std::array<float, 4>& fill,
                               bool horizontal)
    : GUIControl(window, x, y, horizontal_align, vertical_align, depth_pos, width, height), background(background),
      CompleteColor100(fill), CompleteColor66(fill), CompleteColor33(fill), horizontal(horizontal)
{
}

float GUIProgressBar::DrawnFraction() const
{
    // The test is negated because NaN fails every comparison: with "<= 0" NaN would pass on to the
    // next return and come out as 1, a full bar.
    if (!(PercentComplete > 0.0f))
        return 0.0f; // NaN too
    return PercentComplete < 1.0f ? PercentComplete : 1.0f;
}

const std::array<float, 4>& GUIProgressBar::FillColor(float fraction) const
{
    // In double precision: 2/3 held as a float (0.66666669) lies below 0.6666667 and counts as 66.
    const double p = fraction;
    if (p <= 0.3333333)
        return CompleteColor33;
    if (p <= 0.6666667)
        return CompleteColor66;
    return CompleteColor100;
}

void GUIProgressBar::Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool)
{
    const float p = DrawnFraction();
    const GUIColor& fill = FillColor(p);
    const float left = static_cast<float>(sx), top = static_cast<float>(sy);
    const float right = static_cast<float>(sx + width), bottom = static_cast<float>(sy + height);
    if (horizontal) {
        const float f = static_cast<float>(sx + static_cast<int32_t>(static_cast<float>(width) * p));
        context.AddColoredQuad(left, top, f, bottom, depth, fill);
        context.AddColoredQuad(f, top, right, bottom, depth, background);
    } else {
        // Device rows grow downwards, so the fill starts below the top by the unfilled share. With
        // height 50 and p 0.25, -37.5 truncates to -37: the split lies at sy + 37 and the fill
        // gets 13 rows.
        const float t = static_cast<float>(sy - static_cast<int32_t>((p - 1.0f) * static_cast<float>(height)));
        context.AddColoredQuad(left, top, right, t, depth, background);
        context.AddColoredQuad(left, t, right, bottom, depth, fill);
    }
}

void GUIProgressBar::UpdateBinding(CGeneric_Syncronizer& generic, CPortrait_Syncronizer&)
{
    // Without a property name the value last set by script stays in force.
    if (!PropertyTiedTo.empty())
        PercentComplete = generic.Evaluate(UnitLinkedTo, PropertyTiedTo);
}

void GUIProgressBar::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_progress_bar_type); }
