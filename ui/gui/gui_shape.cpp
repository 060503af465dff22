/*
 * Queues a shape as at most two commands over one rectangle, the outline one depth step above the
 * fill so that the fill cannot cover it; with both alphas at 0 nothing is queued.
 */
#include "ui/gui/gui_shape.h"

#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"

void GUIShape::Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool)
{
    const float left = static_cast<float>(sx), top = static_cast<float>(sy);
    const float right = static_cast<float>(sx + width), bottom = static_cast<float>(sy + height);
    if (outline_color[3] > 0.0f)
        context.AddOutline(left, top, right, bottom, depth + 1, outline_color);
    if (fill_color[3] > 0.0f)
        context.AddColoredQuad(left, top, right, bottom, depth, fill_color);
}

void GUIShape::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_shape_type); }
