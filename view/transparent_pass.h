// The transparent pass of the main view, after its terrain and water: the
// eight permutations' transparent batches (depth tested, not written,
// blended) with the shadow map bound, the particle emitters, the highlight
// outlines (not while a cinematic runs) and the floating text labels.
//
// Threads: main thread only, inside the frame's pass sequence.
#pragma once

#include <memory>

class dxdevice;
class dxfont;
class dxshader_resource;
class GFXMapScene;
class GFXORMBatchTable;
class GFXORMFrameBatches;
class GFXViewScene;
struct GFXORM_shared_resources;
struct GFXPermutationEffect;

// What the pass takes from outside the scene and the table.
struct GFXTransparentInputs {
    std::shared_ptr<dxshader_resource> shadow_map;
    dxfont* font = nullptr; // the labels' font; none writes no label
    float selection_color[3] = {1.0f, 1.0f, 0.0f};
    double clock_seconds = 0.0; // the engine clock
};

// The pass of one table on a device (the frame's call below, and tests).
void DrawTransparentTable(dxdevice& device, GFXORM_shared_resources& resources, GFXORMBatchTable& table,
                          GFXMapScene& scene, bool highlights, float fraction, const GFXTransparentInputs& inputs);

// The transparent maps of the eight permutations in draw order with the
// shadow map bound.
void DrawTransparentPermutations(dxdevice& device, GFXORM_shared_resources& resources, GFXORMBatchTable& table,
                                 const GFXPermutationEffect& effect,
                                 const std::shared_ptr<dxshader_resource>& shadow_map, GFXMapScene& scene,
                                 float fraction);

// Every label of the table at its projected point, centred, in white; a
// label at or behind the eye plane is left out. Nothing without a font.
void DrawTextObjects(const GFXORMBatchTable& table, const dxfont* font, const float camera[4][4]);

// The frame sequence's call, with the renderer's device, the shared
// resources, the engine clock and the settings.
void DrawAboveWaterTransparent(GFXViewScene& scene, GFXORMFrameBatches& batches, bool highlights);
