// The water's shared render resources: the effect "water_normals" with its
// one technique, the unit quad and its layout, the 256 x 256 FP16 target of
// the animated normal map and the water height texture
// "Resource/Terrain/Water" (one counted use). The surface itself draws with
// the terrain's "water" technique over the terrain vertices.
//
// Threads: the render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/dxbuffer.h"
#include "render/dxeffect.h"

class dxdevice;
class dxrender_target;
class GTexture;

inline constexpr int32_t gfx_water_normal_size = 256;

// Container "water_normals".
class water_normals_fx : public dxeffect {
public:
    explicit water_normals_fx(dxdevice& device);

    std::vector<dxeffect_pass>* render;
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
};

// "cb_per_frame" of the normal-map pass, 16 bytes.
struct water_normals_constants {
    float time_to_radians;
    float time_offset;
    float height_scale;
    float pad0;
};
static_assert(sizeof(water_normals_constants) == 16);

// The constants of a step and fraction: 2 pi, ((step AND 3) + fraction) pi
// (0 to 4 pi over four steps, one second) and 0.1.
water_normals_constants WaterNormalConstants(uint32_t step, float fraction);

struct GFXWater_shared_resources {
    // Makes every member but the texture.
    explicit GFXWater_shared_resources(dxdevice& device);

    dxdevice& device;
    std::shared_ptr<water_normals_fx> effect;
    std::shared_ptr<dxvertex_buffer_base> quad; // (0, 0) to (1, 1)
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> layout;
    std::shared_ptr<dxrender_target> normal_target;
    GTexture* texture = nullptr; // one counted use
};

inline std::shared_ptr<GFXWater_shared_resources> water_shared_resources;

// Engine set-up, after the terrain's, and shut-down (named at the trace
// point "shared effects"). Without a device nothing is made.
void SetUp_WaterEffects();
void SetUp_WaterEffects(dxdevice& device);
// The quad, effect, layout and target dropped, then the texture given back.
void Release_WaterEffects();
