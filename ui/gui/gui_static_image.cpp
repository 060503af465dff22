/*
 * Draws an image either as an upright quad from its top-left corner or, when rotated, as four
 * corners turned about its centre, and sends clicks to a script handler. HitTest and Draw use the
 * same turn in opposite directions, so a change to the angle's sign or to the centre in one must
 * be made in the other. HitTest rewrites the event copy that Click later receives, so Click tests
 * plain upright bounds in both modes.
 */
#include "ui/gui/gui_static_image.h"

#include <cmath>

#include "script/state.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"

namespace {

constexpr double degrees_to_radians = 3.14159265358979323846 / 180.0;

bool Inside(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Compared unsigned: a point left of or above the image is outside too.
    return static_cast<uint32_t>(x) < static_cast<uint32_t>(width) &&
           static_cast<uint32_t>(y) < static_cast<uint32_t>(height);
}

} // namespace

GUIStaticImage::GUIStaticImage(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align,
                               int32_t vertical_align, int32_t depth_pos, int32_t width, int32_t height, bool rotated,
                               float spin)
    : GUIControl(window, x, y, horizontal_align, vertical_align, depth_pos, width, height), Spin(spin),
      rotated_(rotated || spin != 0.0f)
{
}

bool GUIStaticImage::HitTest(int32_t sx, int32_t sy, int32_t cx, int32_t cy, GUIClickEvent& copy, int32_t l,
                             int32_t t, int32_t r, int32_t b)
{
    // The test is on the creation flag and not on Spin: a rotated image whose Spin is now 0 is
    // still placed by its centre.
    if (!rotated_)
        return GUIControl::HitTest(sx, sy, cx, cy, copy, l, t, r, b);
    // Into the unturned image's frame: turn back about the centre, then from the top-left corner.
    const double a = -static_cast<double>(Spin) * degrees_to_radians;
    // With Spin 90 and a 64 by 32 image, a point 10 pixels below the centre has dx 0 and dy 10.
    // The turn back gives (32 + 10, 16 + 0), a point right of the centre in the unturned image.
    const double c = std::cos(a), s = std::sin(a);
    const int32_t hw = width / 2, hh = height / 2;
    auto turn = [&](int32_t& px, int32_t& py) {
        const double dx = static_cast<double>(px) - sx, dy = static_cast<double>(py) - sy;
        const int32_t u = hw + static_cast<int32_t>(std::trunc(c * dx - s * dy));
        const int32_t v = hh + static_cast<int32_t>(std::trunc(s * dx + c * dy));
        px = u;
        py = v;
    };
    for (GUIPoint& p : copy.press)
        turn(p.x, p.y);
    turn(copy.cursor_x, copy.cursor_y);
    // Clipping uses the untouched cx and cy, since the window's bounds do not turn with the image.
    const bool in_window = cx >= l && cy >= t && cx < r && cy < b;
    return Inside(copy.cursor_x, copy.cursor_y, width, height) && in_window && !OnClick.IsEmpty();
}

void GUIStaticImage::Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool)
{
    if (rotated_) {
        if (!Texture.HasTexture())
            return;
        const double a = static_cast<double>(Spin) * degrees_to_radians;
        const double c = std::cos(a), s = std::sin(a);
        const double hw = width / 2.0, hh = height / 2.0;
        const double corner[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        float screen[4][2];
        for (int i = 0; i < 4; ++i) {
            const double u = corner[i][0], v = corner[i][1];
            screen[i][0] = static_cast<float>(sx + u * c - v * s);
            screen[i][1] = static_cast<float>(sy + u * s + v * c);
        }
        context.AddTextureInfoCorners(Texture, depth, colour, screen);
        return;
    }
    const float left = static_cast<float>(sx), top = static_cast<float>(sy);
    const float right = static_cast<float>(sx + width), bottom = static_cast<float>(sy + height);
    if (Texture.HasTexture())
        context.AddTextureInfoQuad(Texture, left, top, right, bottom, depth, colour);
    else
        context.AddColoredQuad(left, top, right, bottom, depth, colour);
}

void GUIStaticImage::Click(LuaState* L, const GUIClickEvent& e)
{
    // A release reaches the pressed image wherever the cursor is, so the bounds are tested again
    // here and a release outside is dropped.
    if (!Inside(e.cursor_x, e.cursor_y, width, height) || OnClick.IsEmpty())
        return;
    GUICallHandler(L, OnClick, "OnClick", [this, &e](LuaState* S) {
        PushSelf(S);
        GUIPushClickTable(S, e);
    });
}

void GUIStaticImage::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_static_image_type); }
