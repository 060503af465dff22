// The fog-of-war texture of a map (fog_of_war_t::get_texture, one 8-bit
// channel, one texel per 16-unit fog cell), drawn on the render side from
// the view circles of the units in the cells near the camera and the local
// player's timed revealers, not copied from the simulation's fog bits: 1
// where nothing reveals, 0 inside a circle up to 32 units from its edge,
// rising to 1 at the edge; overlapping circles keep the smaller value. The
// terrain and map-object fog passes sample it. Both scenes of a map share
// the map's fog of war and so the texture; every redraw replaces all of it.
//
// Threads: the render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/dxbuffer.h"
#include "render/dxeffect.h"

class dxdevice;
class GFXMapScene;
class GFXViewScene;

// Container "fog_of_war_texture".
class fog_of_war_texture_fx : public dxeffect {
public:
    explicit fog_of_war_texture_fx(dxdevice& device);

    std::vector<dxeffect_pass>* circle;
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
};

// One revealed circle, stream 1 of "circle" (12 bytes, world units).
struct GFXFogCircleInstance {
    float center[2];
    float radius;
};
static_assert(sizeof(GFXFogCircleInstance) == 12);

// "cb_per_frame": (1 / world width, 1 / world height).
struct GFXFogTextureConstants {
    float world_to_texture_scale[2];
    float pad[2];
};
static_assert(sizeof(GFXFogTextureConstants) == 16);

class GFXFogOfWarTexture {
public:
    static constexpr uint32_t instance_capacity = 512;

    // On the renderer's device when there is one; without one only marks
    // the record set up.
    void SetUp();
    void SetUp(dxdevice& device);
    void Release();

    std::shared_ptr<fog_of_war_texture_fx> effect;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> layout;
    std::shared_ptr<dxvertex_buffer_base> instances; // 512 x GFXFogCircleInstance
    std::shared_ptr<dxvertex_buffer_base> quad;      // (-1, -1)-(1, 1)
    dxdevice* device = nullptr;
    bool set_up = false;
};

// The circles a redraw of the scene draws, in order: the view circles of
// the cells (row by row) whose view-circle rectangle is not empty and whose
// box over it and the cell's terrain range the camera does not reject,
// then the revealers of radius above 0.
void CollectFogCircles(const GFXMapScene& scene, std::vector<GFXFogCircleInstance>& out);

// The scene's fog texture cleared to 1 and the circles drawn into it;
// nothing without a fog of war or a map. The number of circles drawn.
uint32_t DrawFogTexture(dxdevice& device, GFXFogOfWarTexture& record, const GFXMapScene& scene);
