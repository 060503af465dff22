// The water passes of a frame: the animated normal map, drawn once per
// frame with water in view after the below-water and reflection views, and
// the water surface over the water chunks of the main view, which mixes
// those two views through the normal map (technique "water" of the
// terrain's effect, drawn over the terrain's vertices at their water
// height).
//
// The frame's pass calls (view/frame_passes.h) draw on the stage's device
// with the shared targets; the forms below take them given, for tests.
// Without the water's (or, for the surface, the terrain's) resources
// nothing is drawn.
//
// Threads: the render thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "view/frame_passes.h"
#include "view/water_fx.h"

class dxdevice;
class dxshader_resource;

// The normal target bound without depth, the constants of the step and
// fraction, the height texture at slot 0 (empty while it is not loaded),
// and the quad drawn as a strip of 4 vertices.
void DrawWaterNormalMap(dxdevice& device, uint32_t step, float fraction);
// The water chunks of the visible set in their order, with the given rows
// and eye; the normal map, the below-water and the reflection images at
// slots 0, 1 and 2 of "water::ps" (none: an empty slot).
void DrawWater(dxdevice& device, const GFXVisibleSet& visible, const float render_matrix[4][4], const float eye[3],
               const std::shared_ptr<dxshader_resource>& normals, const std::shared_ptr<dxshader_resource>& below,
               const std::shared_ptr<dxshader_resource>& reflection);
