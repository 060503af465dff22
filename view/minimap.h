// The minimap: a 256 x 256 colour target that the interface draws under the
// texture name "MiniMapUnitTexture", redrawn once per step (in the frame
// after the step arrived) with the units of the players shown on the
// minimap as coloured dots, the local player's flares as textured markers
// and the view's footprint as one textured quad.
//
// The picture covers the minimap area: the view's target bounds widened by
// 1000 units on every side and clamped to the map. Positions are area
// coordinates, 0..1 across the area with y down the target.
//
// A missing "Art/Interface/MiniMapDot" draws the dots as plain squares of
// their player's colour (a white texel in its place), so that the units
// still show; the footprint is drawn only when "Art/Minimaps/frustum/1"
// exists.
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
class dxtexture;
class GFXMapScene;
class GFXViewScene;
class GTexture;

// Container "minimap".
class minimap_fx : public dxeffect {
public:
    explicit minimap_fx(dxdevice& device);

    std::vector<dxeffect_pass>* render_icon;
    std::vector<dxeffect_pass>* render_quad;
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
};

// One dot or flare, stream 1 of "render_icon" (28 bytes).
struct GFXMinimapInstance {
    float scale[2];
    float translation[2];
    float color[3];
};
static_assert(sizeof(GFXMinimapInstance) == 28);

// "cb_per_frame" of the minimap: the footprint's four points, each at the
// start of its own 16-byte slot.
struct GFXMinimapConstants {
    float quad_point[4][4];
};
static_assert(sizeof(GFXMinimapConstants) == 64);

class GFXMinimap {
public:
    static constexpr int32_t target_size = 256;
    static constexpr uint32_t instance_capacity = 512;

    // On the renderer's device when there is one; without one only marks
    // the record set up.
    void SetUp();
    // The effect, both layouts, the instance buffer, the quad and the
    // target; the target registered as "MiniMapUnitTexture" (one use) and
    // the three interface textures taken.
    void SetUp(dxdevice& device);
    // Every texture given back ("MiniMapUnitTexture" loses its use and its
    // view) and every device object dropped.
    void Release();

    std::shared_ptr<minimap_fx> effect;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> icon_layout;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> quad_layout;
    std::shared_ptr<dxvertex_buffer_base> instances; // 512 x GFXMinimapInstance
    std::shared_ptr<dxvertex_buffer_base> quad;      // (-1, -1)-(1, 1)
    std::shared_ptr<dxrender_target> target;
    GTexture* unit_texture = nullptr; // "MiniMapUnitTexture", one use while set up
    GTexture* dot_texture = nullptr;
    GTexture* x_texture = nullptr; // held, drawn by no pass
    GTexture* frustum_texture = nullptr;
    std::shared_ptr<dxtexture> white; // stands in for a missing dot texture
    dxdevice* device = nullptr;
    bool set_up = false;
};

// The view's target bounds widened by 1000 and clamped to the map: min x,
// min y, max x, max y.
void MinimapArea(const GFXMapScene& scene, float area[4]);
// The instance of a dot of radius `radius` at (x, y): never below 3 texels
// of the target in either direction.
GFXMinimapInstance MinimapDot(const float area[4], float x, float y, float radius, const float color[3]);
// The footprint's corners in area coordinates, in the order the quad takes
// them: behind-left, behind-right, ahead-right, ahead-left of the target.
void MinimapFootprint(const GFXMapScene& scene, const float area[4], float corners[4][2]);

// The minimap redrawn into the record's target from the scene.
void DrawMinimap(dxdevice& device, GFXMinimap& minimap, const GFXMapScene& scene);
