/*
 * Turns a window's present state into quads queued on a GUIRenderContext, changing nothing in the
 * window. GUIWindowDraw settles the screen position and the fade factor once, then queues the
 * interior, the frame and the controls from that same top left corner. Images that repeat keep
 * their own pixel size and are cut at the far end instead of being scaled. The helpers take a
 * piece's size from SizeOf and its source position from corners 0 and 2, so an image that measures
 * nothing is skipped before a loop could start on it.
 */
#include "ui/gui/gui_window_draw.h"

#include <algorithm>

#include "render/raster.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_window.h"

namespace {

struct PieceSize {
    int32_t w = 0;
    int32_t h = 0;
};

// Both sides start at 0, so a GetSize that leaves them untouched yields an empty size, which the
// callers skip.
PieceSize SizeOf(const TextureInfo& piece)
{
    PieceSize s;
    piece.GetSize(s.w, s.h);
    return s;
}

// Rows of the piece down the side from top to bottom between x0 and x0 + its width; the last
// row is cut. The source runs across the piece and down by the row's height.
void DrawSideEdge(GUIRenderContext& context, const TextureInfo& piece, int32_t x0, int32_t top, int32_t bottom,
                  int32_t depth, const GUIColor& colour)
{
    const PieceSize s = SizeOf(piece);
    // A piece of no height would never advance.
    if (!piece.HasTexture() || s.h <= 0 || s.w <= 0)
        return;
    // Corner 0 gives the left and top of the source and corner 2 its right side, so each row shows
    // the full width of the piece.
    const float sx0 = static_cast<float>(piece.corners[0].x), sx1 = static_cast<float>(piece.corners[2].x);
    const float sy0 = static_cast<float>(piece.corners[0].y);
    for (int32_t ty = top; ty < bottom; ty += s.h) {
        // A side 50 high with a piece 20 high gives rows of 20, 20 and 10. The last row also reads
        // only 10 rows of the source, so the image is cut and not squeezed.
        const int32_t h = std::min(s.h, bottom - ty);
        context.AddTexturedQuad(piece.Texture(), static_cast<float>(x0), static_cast<float>(ty),
                                static_cast<float>(x0 + s.w), static_cast<float>(ty + h), depth, sx0, sy0, sx1,
                                sy0 + static_cast<float>(h), colour, false);
    }
}

// Columns of the piece along the top or bottom from left to right between y0 and y0 + its
// height; the last column is cut.
void DrawTopBottomEdge(GUIRenderContext& context, const TextureInfo& piece, int32_t y0, int32_t left, int32_t right,
                       int32_t depth, const GUIColor& colour)
{
    const PieceSize s = SizeOf(piece);
    if (!piece.HasTexture() || s.w <= 0 || s.h <= 0)
        return;
    const float sx0 = static_cast<float>(piece.corners[0].x);
    const float sy0 = static_cast<float>(piece.corners[0].y), sy1 = static_cast<float>(piece.corners[2].y);
    for (int32_t tx = left; tx < right; tx += s.w) {
        // The same cut along the other axis: a width of 100 with a piece 30 wide gives columns of
        // 30, 30, 30 and 10, the last one reading 10 columns of the source.
        const int32_t w = std::min(s.w, right - tx);
        context.AddTexturedQuad(piece.Texture(), static_cast<float>(tx), static_cast<float>(y0),
                                static_cast<float>(tx + w), static_cast<float>(y0 + s.h), depth, sx0, sy0,
                                sx0 + static_cast<float>(w), sy1, colour, false);
    }
}

// A corner does not repeat: the whole piece is queued once at its own size.
void DrawCorner(GUIRenderContext& context, const TextureInfo& piece, int32_t left, int32_t top, int32_t depth,
                const GUIColor& colour)
{
    const PieceSize s = SizeOf(piece);
    if (s.w <= 0 || s.h <= 0)
        return;
    context.AddTextureInfoQuad(piece, static_cast<float>(left), static_cast<float>(top),
                               static_cast<float>(left + s.w), static_cast<float>(top + s.h), depth, colour);
}

} // namespace

void GUIWindowDrawFrame(const GUIWindow& window, GUIRenderContext& context, int32_t x, int32_t y, int32_t depth,
                        const GUIColor& colour)
{
    const auto& frame = window.frame;
    const int32_t right = x + window.width, bottom = y + window.height;
    const PieceSize left_edge = SizeOf(frame[GUIFrame_LeftEdge]), top_edge = SizeOf(frame[GUIFrame_TopEdge]);
    const PieceSize right_edge = SizeOf(frame[GUIFrame_RightEdge]),
                    bottom_edge = SizeOf(frame[GUIFrame_BottomEdge]);
    // The edges lie outside the window's rectangle. With x = 100, a width of 200 and a left edge 5
    // wide, the left edge covers 95 to 100 and the right edge starts at 300.
    DrawSideEdge(context, frame[GUIFrame_LeftEdge], x - left_edge.w, y, bottom, depth + 1, colour);
    DrawSideEdge(context, frame[GUIFrame_RightEdge], right, y, bottom, depth + 1, colour);
    DrawTopBottomEdge(context, frame[GUIFrame_TopEdge], y - top_edge.h, x, right, depth + 1, colour);
    DrawTopBottomEdge(context, frame[GUIFrame_BottomEdge], bottom, x, right, depth + 1, colour);

    // The outer bounds come from the edge pieces, and each corner is aligned to them by its outer
    // sides. A corner larger than the edges therefore reaches inwards: with L = 95 and a corner 17
    // wide it covers 95 to 112, which is why corners get a depth of their own, apart from the
    // edges they overlap.
    const int32_t L = x - left_edge.w, T = y - top_edge.h, R = right + right_edge.w, B = bottom + bottom_edge.h;
    const PieceSize tr = SizeOf(frame[GUIFrame_TopRightCorner]), bl = SizeOf(frame[GUIFrame_BottomLeftCorner]),
                    br = SizeOf(frame[GUIFrame_BottomRightCorner]);
    DrawCorner(context, frame[GUIFrame_TopLeftCorner], L, T, depth + 2, colour);
    DrawCorner(context, frame[GUIFrame_TopRightCorner], R - tr.w, T, depth + 2, colour);
    DrawCorner(context, frame[GUIFrame_BottomLeftCorner], L, B - bl.h, depth + 2, colour);
    DrawCorner(context, frame[GUIFrame_BottomRightCorner], R - br.w, B - br.h, depth + 2, colour);
}

void GUIWindowDraw(const GUIWindow& window, GUIRenderContext& context)
{
    const POINT size = raster.GetRenderTargetSize();
    int32_t sx = 0;
    int32_t sy = 0;
    // GetScreenPosition has to come first in this test, since it fills in the sx that the last
    // part compares.
    if (!window.GetScreenPosition(size.x, size.y, sx, sy) || !window.Visible || sx >= size.x)
        return;
    const int32_t d = window.depth;
    // The factor scales only the alpha of the interior and the frame. The controls' Draw is handed
    // no fade factor.
    const float f = window.Fade();
    const int32_t right = sx + window.width, bottom = sy + window.height;

    const auto& ic = window.InteriorColor;
    // The test uses the alpha before fading, so an interior colour with alpha 0 queues nothing,
    // whatever the fade.
    if (ic[3] > 0.0f) {
        const GUIColor colour{ic[0], ic[1], ic[2], ic[3] * f};
        const TextureInfo& interior = window.interior;
        if (!interior.HasTexture()) {
            context.AddColoredQuad(static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(right),
                                   static_cast<float>(bottom), d, colour);
        } else if (window.StretchInterior) {
            context.AddTextureInfoQuad(interior, static_cast<float>(sx), static_cast<float>(sy),
                                       static_cast<float>(right), static_cast<float>(bottom), d, colour);
        } else {
            const PieceSize tile = SizeOf(interior);
            // A tile of no width or height would never advance: no interior then.
            if (tile.w > 0 && tile.h > 0) {
                const float u = static_cast<float>(interior.corners[0].x),
                            v = static_cast<float>(interior.corners[0].y);
                // A window of 100 by 50 with a tile of 64 by 32 gives columns of 64 and 36 and
                // rows of 32 and 18, four quads in all. Every tile starts again at the image's top
                // left corner.
                for (int32_t ty = sy; ty < bottom; ty += tile.h) {
                    const int32_t h = std::min(tile.h, bottom - ty);
                    for (int32_t tx = sx; tx < right; tx += tile.w) {
                        const int32_t w = std::min(tile.w, right - tx);
                        context.AddTexturedQuad(interior.Texture(), static_cast<float>(tx), static_cast<float>(ty),
                                                static_cast<float>(tx + w), static_cast<float>(ty + h), d, u, v,
                                                u + static_cast<float>(w), v + static_cast<float>(h), colour, false);
                    }
                }
            }
        }
    }

    const auto& bc = window.BorderColor;
    if (bc[3] > 0.0f)
        GUIWindowDrawFrame(window, context, sx, sy, d, GUIColor{bc[0], bc[1], bc[2], bc[3] * f});

    // Drawing calls no handler, so the set cannot change during the walk.
    window.ForEachControl([&](GUIControl& control) {
        if (!control.Visible)
            return;
        int32_t cx = 0;
        int32_t cy = 0;
        // The offset is worked out from the window's present size on each draw, so a changed Width
        // or Height counts from the next draw on.
        control.PositionInWindow(window.width, window.height, cx, cy);
        // A control of depth 2 in a window of depth 30 is drawn at 33. The focus hint needs both
        // flags: a control may stay focused within a window that is not the manager's focused one,
        // and is then drawn without the hint.
        control.Draw(context, sx + cx, sy + cy, control.depth + d + 1, control.focused && window.has_focus);
    });
}
