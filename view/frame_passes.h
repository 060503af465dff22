// The draw passes of a frame that the map view does not draw yet: each is
// called at its place in the frame's sequence (view_scene.cpp) with what it
// will draw from, and for now only names itself at the trace point
// "frame pass" (while a sink listens, so a frame allocates nothing for it).
// The sky, map-object, terrain, water, transparent, fog-of-war, minimap and
// fog-texture passes replace these bodies.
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
inline void DrawShadowCasters(GFXViewScene&, GFXORMFrameBatches&) { gfx_frame_pass::Name("DrawShadowCasters"); }
// The terrain passes: view/terrain_draw.cpp.
void DrawTerrainShadow(GFXViewScene&, const GFXVisibleSet&, const GFXShadowLight&);
// The opaque map-object passes: view/object_passes.cpp.
void DrawBelowWaterOpaque(GFXViewScene&, GFXORMFrameBatches&);
void DrawReflectionOpaque(GFXViewScene&, GFXORMFrameBatches&);
void DrawAboveWaterOpaque(GFXViewScene&, GFXORMFrameBatches&);
void DrawTerrain(GFXViewScene&, const GFXVisibleSet&, GFXTerrainTechnique technique);
// The water's normal map of this step and fraction.
inline void DrawWaterNormalMap(GFXViewScene&, unsigned step, float fraction)
{
    gfx_frame_pass::Name("DrawWaterNormalMap");
}
inline void DrawWater(GFXViewScene&, const GFXVisibleSet&) { gfx_frame_pass::Name("DrawWater"); }
inline void DrawAboveWaterTransparent(GFXViewScene&, GFXORMFrameBatches&, bool highlights)
{
    gfx_frame_pass::Name(highlights ? "DrawAboveWaterTransparent highlights" : "DrawAboveWaterTransparent");
}
void DrawCircleCursor(GFXViewScene&, const GFXGroundCircle&);
// In full colour, or only the fog amount into alpha while the HDR stage runs.
void DrawTerrainFogOfWar(GFXViewScene&, const GFXVisibleSet&, bool alpha_only);
inline void DrawFogOfWarObjects(GFXViewScene&, GFXORMFrameBatches&, bool alpha_only)
{
    gfx_frame_pass::Name(alpha_only ? "DrawFogOfWarObjects alpha" : "DrawFogOfWarObjects");
}
inline void DrawMinimap(GFXViewScene&) { gfx_frame_pass::Name("DrawMinimap"); }
inline void DrawFogTexture(GFXViewScene&) { gfx_frame_pass::Name("DrawFogTexture"); }
