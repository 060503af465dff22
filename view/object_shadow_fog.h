// The second and third drawing of the map objects in a frame: the shadow
// casters' light-space depth into the shadow map, and the fog of war over
// the objects the main view drew.
//
// Casters: animated ones by animation (its bone texture), base texture (the
// alpha mask: texels under half cast nothing) and mesh; static ones by base
// texture and mesh. Each pushes its depth away from the light by three
// shadow-map texels, more where the surface turns from the light.
//
// Fog: the visible objects are drawn again with the depth test "equal" and
// no depth write, so only the front-most surfaces the main view left get the
// fog. The programs place a vertex with the same included transform as the
// opaque programs and declare gl_Position invariant, so the depths match bit
// for bit. In full colour the fog blends black over the objects; while the
// HDR stage runs it writes the fog amount alone into alpha for its combine.
//
// Both fill ORMTransformInstance records (world rows with the object's
// vertical move, animation frame) through their shared buffer in runs of at
// most 512 per instanced draw.
//
// Threads: main thread only, inside the frame's pass sequence.
#pragma once

#include <memory>

class dxdevice;
class dxshader_resource;
class GFXMapScene;
class GFXORMFrameBatches;
struct GFXORM_shared_resources;
struct GFXShadowLight;

// The casters into the bound shadow map of the given size (texels a side),
// with the light's clip-space rows. Nothing is drawn without casters.
void DrawShadowCasters(dxdevice& device, GFXORM_shared_resources& resources, GFXORMFrameBatches& batches,
                       GFXMapScene& scene, const GFXShadowLight& light, int shadow_map_size, float fraction);

// The fog over the batches' fog-of-war twins into the bound target, with the
// main camera, the fog texture and the fog's strength (FogofWarIntensity).
void DrawFogOfWarObjects(dxdevice& device, GFXORM_shared_resources& resources, GFXORMFrameBatches& batches,
                         GFXMapScene& scene, const std::shared_ptr<dxshader_resource>& fog_texture,
                         float intensity, bool alpha_only, float fraction);

// The constants of the two effects, as the passes write them.
struct ORMShadowPerFrame {
    float render_matrix[3][4];
    float shadow_vector[4];
};
static_assert(sizeof(ORMShadowPerFrame) == 64);
ORMShadowPerFrame ShadowCasterConstants(const GFXShadowLight& light, int shadow_map_size);

struct ORMFogPerFrame {
    float render_matrix[4][4];
    float fog_of_war_scale[2];
    float unused[2];
    float fog_color[4];
};
static_assert(sizeof(ORMFogPerFrame) == 96);
ORMFogPerFrame FogOfWarConstants(const GFXMapScene& scene, float intensity);

