// The sky's shared render resources: the effect "sky" with its techniques
// "render_color" (the colour dome with the sun's glow) and "render_cloud"
// (the cloud plane), the two meshes of the mesh manager
// ("Resource/Gaia/SkyDome/SkyColorDome" and ".../CloudPlane", one counted use
// each) and the input layout of their 32-byte static vertices. A colour or
// cloud texture that is none, or not loaded yet, samples a texel of
// (0, 0, 0, 0), as an empty slot reads.
//
// Threads: the render thread only.
#pragma once

#include <memory>
#include <vector>

#include "render/dxbuffer.h"
#include "render/dxeffect.h"

class dxdevice;
class dxtexture;
class GMesh;

// Container "sky".
class sky_fx : public dxeffect {
public:
    explicit sky_fx(dxdevice& device);

    std::vector<dxeffect_pass>* render_cloud;
    std::vector<dxeffect_pass>* render_color;
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
};

// "cb_per_frame", 176 bytes.
struct sky_per_frame {
    float color_render_matrix[4][4];
    float cloud_render_matrix[4][4];
    float sun_color[4]; // w: the glow's exponent
    float sun_vector[3];
    float time_of_day; // (hours - 6) / 24
    float cloud_texcoord_matrix[3]; // offset u, v; scale
    float cloud_opacity;
};
static_assert(sizeof(sky_per_frame) == 176);

struct GFXSky_shared_resources {
    GMesh* color_dome = nullptr;  // one counted use; none when the file is missing
    GMesh* cloud_plane = nullptr; // likewise
    std::shared_ptr<sky_fx> effect;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> layout;
    std::shared_ptr<dxtexture> empty_texture;
    dxdevice* device = nullptr; // the device the objects were made with
};

inline GFXSky_shared_resources sky_shared_resources;

// Engine set-up, after the water's (named at the trace point "shared
// effects"): the meshes taken from the mesh manager, then the effect, then the
// layout. Without a device only the name is traced.
void SetUp_SkyEffects();
void SetUp_SkyEffects(dxdevice& device);
// The dome's use given back, then the cloud plane's; the effect and the
// layout dropped.
void Release_SkyResources();
