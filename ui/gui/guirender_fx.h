// The GUI's effect: container "guirender" with its five techniques and the two
// per-instance constant buffers.
//
// "quads::cb_per_instance" (96 bytes, float offsets): position1..4 at 0, 2, 4, 6
// (device coordinates, top-left, top-right, bottom-right, bottom-left), depth at
// 8, greyed at 9, color at 12, texcoord1..4 at 16, 18, 20, 22.
// "portraits::cb_per_instance" (192 bytes): world_matrix (3 rows of 4) at 0,
// render_matrix (4 rows of 4) at 12, animation_frame (int) at 28, player_color
// at 32, ambient_color at 36, sun_color at 40, sun_vector at 44.
#pragma once

#include <memory>
#include <vector>

#include "render/dxeffect.h"

class guirender_fx : public dxeffect {
public:
    explicit guirender_fx(dxdevice& device);

    std::vector<dxeffect_pass>* colored_quad;
    std::vector<dxeffect_pass>* portraits_animated;
    std::vector<dxeffect_pass>* portraits_static;
    std::vector<dxeffect_pass>* textured_quad_filtered;
    std::vector<dxeffect_pass>* textured_quad_unfiltered;
    std::shared_ptr<dxconstant_buffer_base> portraits_cb_per_instance;
    std::shared_ptr<dxconstant_buffer_base> quads_cb_per_instance;

    // Float offsets into the quads' buffer.
    static constexpr int quad_position = 0, quad_depth = 8, quad_greyed = 9, quad_color = 12, quad_texcoord = 16;
    // Float offsets into the portraits' buffer.
    static constexpr int portrait_world = 0, portrait_render = 12, portrait_frame = 28, portrait_player = 32,
                         portrait_ambient = 36, portrait_sun = 40, portrait_sun_vector = 44;
};
