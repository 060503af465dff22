// The two effects of screen-space drawing: quads for the interface and the
// overlays, and bitmap-font text.
#pragma once

#include <memory>
#include <vector>

#include "render/dxeffect.h"

// Container "render_quad". "cb" (112 bytes): view_position_a..d at 0, 16, 32,
// 48 (x, y in device coordinates, z depth), texcoord_a..d at 64, 72, 80, 88,
// color at 96. The vertex shader moves the unit-square corner (0,0) to a,
// (1,0) to b, (1,1) to c and (0,1) to d.
class render_quad_fx : public dxeffect {
public:
    explicit render_quad_fx(dxdevice& device);

    std::vector<dxeffect_pass>* render_blended_color;
    std::vector<dxeffect_pass>* render_blended_texture;
    std::vector<dxeffect_pass>* render_opaque_texture;
    std::shared_ptr<dxconstant_buffer_base> cb;
};

// Container "text". "cb_per_call" (32 bytes): view_transform at 0 (scale
// 2 / width, -2 / height, draw position x, y), texcoord_transform at 16,
// depth at 24. Vertices: position, texcoord (2 floats each), color (3 floats).
class text_fx : public dxeffect {
public:
    explicit text_fx(dxdevice& device);

    std::vector<dxeffect_pass>* render;
    std::shared_ptr<dxconstant_buffer_base> cb_per_call;
};
