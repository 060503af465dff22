// The opaque map-object passes of a frame's three views and the permutation
// draws they share with the transparent pass. A view's pass binds the
// shadow map and walks its batch table's eight permutations (NNN, NNY, NYN,
// NYY, YNN, YNY, YYN, YYY); a permutation sets one layout and technique per
// kind (animated, then static), binds each texture key once, each mesh's
// buffers once, each animation's bone texture once, and draws the twins of a
// key, mesh and animation as instances, at most 512 per draw, through the
// shared ORMInstance buffer (write-discard, mapped once per draw).
//
// Sphere icons: the gathers put them into the main view's table only, so the
// main view draws them, after its models and with the main camera; the
// below-water pass draws its own table's list (empty as gathered). Icons
// are markers for the player and are left out of the water's pictures.
//
// Threads: main thread only, inside the frame's pass sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/batch_tables.h"

class dxdevice;
class dxeffect;
class dxshader_resource;
class GFXMapScene;
class GFXViewScene;
class map_object_permutation_fx;
class map_object_shared_fx;
struct dxeffect_pass;
struct GFXORM_shared_resources;

// What a permutation draw takes of a permutation effect: its texture and
// per-frame operations, its state tables and its sixteen techniques (by
// ORMPermutationIndex).
struct GFXPermutationEffect {
    map_object_shared_fx& fx;
    dxeffect& effect;
    std::vector<dxeffect_pass>* const* techniques;
};
GFXPermutationEffect PermutationEffect(map_object_permutation_fx& effect);

// The opaque pass of one view with the engine's shared resources and the
// renderer's device; nothing is drawn before the effects are set up.
void DrawAboveWaterOpaque(GFXORMFrameBatches& batches, GFXMapScene& scene, float fraction);
void DrawBelowWaterOpaque(GFXORMFrameBatches& batches, GFXMapScene& scene, float fraction);
void DrawReflectionOpaque(GFXORMFrameBatches& batches, GFXMapScene& scene, float fraction);

// Which view an opaque pass draws: its table and its effect.
enum class GFXObjectView { AboveWater, BelowWater, Reflection };

// One view's opaque pass on a given device with given resources (the three
// above and the tests).
void DrawOpaqueView(GFXObjectView view, dxdevice& device, GFXORM_shared_resources& resources,
                    GFXORMFrameBatches& batches, GFXMapScene& scene, float fraction);

// The models of a view's table: the shadow map bound, then the eight
// opaque permutations in draw order (without the sphere icons).
void DrawOpaqueTable(dxdevice& device, GFXORM_shared_resources& resources, GFXORMBatchTable& table,
                     const GFXPermutationEffect& effect, const std::shared_ptr<dxshader_resource>& shadow_map,
                     GFXMapScene& scene, float fraction);

// One permutation (group 0 to 7) of a table: its opaque maps, or its
// transparent ones. A permutation with no twins touches nothing.
void DrawPermutation(dxdevice& device, int group, GFXORMBatchTable& table, GFXMapScene& scene, bool transparent,
                     GFXORM_shared_resources& resources, const GFXPermutationEffect& effect, float fraction);

// Opaque: "depth_less" and "blend_alpha_to_coverage"; transparent:
// "depth_less_nowrite" and "blend_enable", from the effect's own tables.
void SetBatchPassStates(dxeffect_pass& pass, bool transparent, dxeffect& effect);

// A table's sphere icons with the render matrix (four rows of four floats).
void DrawSphereIcons(dxdevice& device, const GFXORMBatchTable& table, GFXORM_shared_resources& resources,
                     const float render_matrix[4][4]);
