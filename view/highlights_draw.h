// The outlines of highlighted objects. Every highlighted twin is drawn twice:
// first its shape clears stencil bit 0 (no colour, no depth test), then the
// same shape is drawn four times shifted one pixel left, right, up and down,
// in the outline colour, only where the bit is still set: what shows is a
// one-pixel rim around the object at any resolution. The main view's
// stencil is cleared to 1 before the view is drawn.
//
// Threads: main thread only, inside the transparent pass.
#pragma once

#include <cstdint>

class dxdevice;
class GFXMapScene;
class GFXORMBatchTable;
struct GFXCamera;
struct GFXORM_shared_resources;

// The view-projection rows times a world transform of three rows (the fourth
// taken as 0, 0, 0, 1).
void CombineHighlightMatrix(const GFXCamera& camera, const float world[3][4], float out[4][4]);

// The one-pixel shifts of the outline in device coordinates for a target of
// width x height: left, right, up, down.
void HighlightShifts(int32_t width, int32_t height, float out[4][3]);

// Both phases over the table's animated, then static highlight lists; the
// outline colour of a twin is its running timed highlight's, else the
// selection colour (alpha 1). Without highlighted twins nothing reaches the
// device.
void DrawHighlights(dxdevice& device, const GFXORMBatchTable& table, GFXORM_shared_resources& resources,
                    const GFXMapScene& scene, const float selection_color[3], float fraction);
