// The draw passes of a frame, each called at its place in the frame's
// sequence (view_scene.cpp) and drawn in its own file; every pass names
// itself at the trace point "frame pass" (while a sink listens, so a frame
// allocates nothing for it).
//
// Threads: main thread only, inside GFXViewScene::DrawPasses.
#pragma once

#include "util/trace.h"

#include <string>

class GFXViewScene;
class GFXORMFrameBatches;
struct GFXVisibleSet;
struct GFXShadowLight;

namespace gfx_frame_pass {

inline void Name(const char* pass)
{
    if (stx::tracing())
        stx::trace("frame pass", pass);
}

} // namespace gfx_frame_pass

// Which of the terrain's techniques a terrain pass draws with.
enum class GFXTerrainTechnique { above_water, below_water, reflection };

// The ground circle of the interface, as the frame takes it under the
// interface's mutex; a radius below 0 is none.
struct GFXGroundCircle {
    float x = 0.0f, y = 0.0f;
    float radius = -1.0f;
};

// The sky pass: view/sky_draw.cpp.
void DrawSky(GFXViewScene&, bool reflection);
// The map objects' casters and their fog of war: view/object_shadow_fog.cpp.
void DrawShadowCasters(GFXViewScene&, GFXORMFrameBatches&);
// The terrain passes: view/terrain_draw.cpp.
void DrawTerrainShadow(GFXViewScene&, const GFXVisibleSet&, const GFXShadowLight&);
// The opaque map-object passes: view/object_passes.cpp.
void DrawBelowWaterOpaque(GFXViewScene&, GFXORMFrameBatches&);
void DrawReflectionOpaque(GFXViewScene&, GFXORMFrameBatches&);
void DrawAboveWaterOpaque(GFXViewScene&, GFXORMFrameBatches&);
void DrawTerrain(GFXViewScene&, const GFXVisibleSet&, GFXTerrainTechnique technique);
// The water's normal map of this step and fraction, and the water surface:
// view/water_draw.cpp.
void DrawWaterNormalMap(GFXViewScene&, unsigned step, float fraction);
void DrawWater(GFXViewScene&, const GFXVisibleSet&);
// The transparent pass of the main view: view/transparent_pass.cpp.
void DrawAboveWaterTransparent(GFXViewScene&, GFXORMFrameBatches&, bool highlights);
void DrawCircleCursor(GFXViewScene&, const GFXGroundCircle&);
// In full colour, or only the fog amount into alpha while the HDR stage runs.
void DrawTerrainFogOfWar(GFXViewScene&, const GFXVisibleSet&, bool alpha_only);
void DrawFogOfWarObjects(GFXViewScene&, GFXORMFrameBatches&, bool alpha_only);
// The minimap: view/minimap.cpp.
void DrawMinimap(GFXViewScene&);
// The fog-of-war texture of the scene's map: view/fog_of_war_texture.cpp.
void DrawFogTexture(GFXViewScene&);
