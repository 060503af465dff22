// How a window queues itself for drawing: its interior (a plain colour, a
// stretched image or tiles of it), the frame pieces outside its rectangle
// and its controls at their depths.
#pragma once

#include <cstdint>

#include "ui/gui/gui_render_command.h"

class GUIRenderContext;
class GUIWindow;

// Nothing when the window is not placed, not Visible or starts right of the render target.
// The interior lies at the window's depth d, the frame's edges at d + 1, its corners at d + 2,
// each control at its own depth + d + 1.
void GUIWindowDraw(const GUIWindow& window, GUIRenderContext& context);

// The frame around the screen rectangle (sx, sy) with the window's size. A piece without a
// texture, or one that measures 0 along the way it repeats, queues nothing.
void GUIWindowDrawFrame(const GUIWindow& window, GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth,
                        const GUIColor& colour);
