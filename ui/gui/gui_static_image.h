// A texture (or, without one, a plain colour) stretched over the control's
// rectangle, optionally turned about the control's position by Spin degrees
// (clockwise on screen), with an OnClick handler that hears every click kind
// on it.
//
// A rotated image has its centre at the control's position; its hit test
// turns the event back into the image's own frame, so OnClick gets positions
// relative to the unturned image's top-left corner. A rotated image without
// OnClick lets every click through to what lies below. Whether an image is
// rotated is fixed at creation (a Spin other than 0 there makes it so).
#pragma once

#include <array>
#include <cstdint>

#include "script/object_ref.h"
#include "ui/gui/gui_control.h"
#include "ui/gui/texture_info.h"

class GUIStaticImage : public GUIControl {
public:
    GUIStaticImage(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                   int32_t depth_pos, int32_t width, int32_t height, bool rotated, float spin);

    bool HitTest(int32_t sx, int32_t sy, int32_t cx, int32_t cy, GUIClickEvent& copy, int32_t l, int32_t t,
                 int32_t r, int32_t b) override;
    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void Click(LuaState* L, const GUIClickEvent& event) override;
    void PushSelf(LuaState* L) override;

    bool Rotated() const { return rotated_; }

    TextureInfo Texture;
    std::array<float, 4> colour{};
    float Spin = 0.0f; // degrees
    CLuaObjectRef OnClick;

private:
    const bool rotated_;
};
