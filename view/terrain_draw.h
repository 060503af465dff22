// The terrain passes of a frame: the lit terrain of the main, below-water and
// reflection views, the casters of the shadow map, the fog of war over the
// ground (on the water where it stands higher) and the ground circle's wire
// frame. Each pass uploads the dirty cells of the map's terrain vertices
// first, then binds the one index buffer, layout and pass and draws chunk by
// chunk, 1536 indices at base vertex 289 x the chunk's number, so the map's
// vertex buffer is never rebound in between.
//
// The frame's pass calls (view/frame_passes.h) draw on the stage's device
// with the shared shadow map; the forms below take them given, for tests.
// Without the terrain's resources (no device at set-up) nothing is drawn.
//
// Threads: the render thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "view/frame_passes.h"
#include "view/terrain_fx.h"

class dxdevice;
class dxshader_resource;
class fog_of_war_t;
class GFXMapScene;
struct GFXCamera;
struct GFXView;

// What "cb_per_frame" holds for the lit passes of the scene.
terrain_per_frame TerrainLitConstants(const GFXMapScene& scene);
// The distance fog's row: (f / range, (-(eye . f) - start) / range) with f
// the camera's forward, all zero when the fog ends at or before its start.
void TerrainFogRow(const GFXCamera& camera, const GFXView& view, float row[4]);

// The chunks of the technique's list; the shadow map (none: every point lit)
// at slot 16.
void DrawTerrain(dxdevice& device, const GFXMapScene& scene, const GFXVisibleSet& visible,
                 GFXTerrainTechnique technique, const std::shared_ptr<dxshader_resource>& shadow_map);
// The shadow chunks, ascending, with the light's clip rows.
void DrawTerrainShadow(dxdevice& device, const GFXVisibleSet& visible, const GFXShadowLight& light);
// The fog-of-war chunks, ascending: the fog colour (0, 0, 0, intensity) at
// the fog texture's amount, or the amount alone into alpha.
void DrawTerrainFogOfWar(dxdevice& device, const GFXVisibleSet& visible, fog_of_war_t& fog,
                         const float render_matrix[4][4], bool alpha_only, float intensity);
// The chunks the circle reaches, row by row; nothing for a radius of 0 or less.
void DrawCircleCursor(dxdevice& device, const GFXVisibleSet& visible, const float render_matrix[4][4],
                      int32_t chunks_across, int32_t chunks_down, float x, float y, float radius);
