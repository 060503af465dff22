/*
 * Turns a view's batch table into instanced draws of its opaque map objects, and supplies the
 * permutation draw that takes transparent lists too. Control narrows from view to permutation,
 * kind, pass, texture key and mesh, with animation as a further level for animated twins;
 * ForEachRun cuts the entry list at the levels below the pass. Textures and states are stored
 * first in the effect and the pass, so they must be set before apply_pass carries them to the
 * device. Both kinds fill the same instance buffer, so a writer has to be closed before its draw
 * and before another one maps the buffer.
 */
#include "view/object_passes.h"

#include <cstring>
#include <memory>
#include <string>

#include "app/records/engine.h"
#include "render/animation.h"
#include "render/dxdevice.h"
#include "render/dxsurface.h"
#include "render/mesh.h"
#include "render/raster.h"
#include "render/texture.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/render_twin.h"
#include "view/frame_passes.h"
#include "view/mesh_binding.h"
#include "view/object_batches.h"
#include "view/object_fx.h"
#include "view/shadow_map.h"
#include "view/view_scene.h"

namespace {

// One simulation step in seconds: the animation clock runs on within a step.
constexpr float step_seconds = 0.25f;

std::shared_ptr<dxshader_resource> View(GTexture* texture)
{
    return GTexture::GetTextureOf(texture);
}

// Draws the mesh's whole index list. The start instance is 0 because a mapping is filled from its
// first record, which is also where gl_InstanceID starts counting.
void DrawIndexedInstances(dxdevice& device, const GMesh& mesh, uint32_t instances)
{
    device.context->DrawIndexedInstanced(static_cast<UINT>(mesh.indices.size()), instances, 0, 0, 0);
}

// The twins of one key entry's animated lists: per mesh its buffers, per
// animation its bone texture and the pass, then the twins as instances.
void DrawAnimatedBatch(dxdevice& device, dxeffect_pass& pass, map_object_shared_fx& effect, bool normal_mapped,
                       GFXMapScene& scene, float time_offset, dxvertex_buffer_base& instances,
                       const GFXORMBatchEntry* begin, const GFXORMBatchEntry* end)
{
    // Mesh is the outer level, so its buffers stay bound while the animations inside the run
    // change. The returns in these lambdas leave one run only; the runs after it are still drawn.
    ForEachRun(begin, end, SameMesh, [&](const GFXORMBatchEntry* mb, const GFXORMBatchEntry* me) {
        if (!GFXMeshDrawable(mb->mesh, true))
            return;
        GMesh& mesh = *mb->mesh;
        GFXBindMesh(device, mesh, true, normal_mapped);
        ForEachRun(mb, me, SameAnimation, [&](const GFXORMBatchEntry* ab, const GFXORMBatchEntry* ae) {
            GAnimation* animation = ab->animation;
            // Without a loaded animation there are no bones to pose the mesh with, so the whole
            // run is left out rather than drawn unposed.
            if (!animation || !animation->is_loaded())
                return;
            // The order matters: the bone texture is only stored here, and the apply_pass that
            // follows binds it. Swapped, the run would be drawn with the bones of the run before.
            effect.SetAnimationTexture(animation->GetBoneTexture(device));
            device.apply_pass(pass);
            // All instances of a draw share one bone texture, so each animation run gets its own
            // writer. Twins may still show different frames, because the frame is part of the
            // record.
            GFXInstanceWriter<ORMInstance> writer(device, instances);
            DrawInstances(
                writer, ab, ae,
                [&](ORMInstance& record, const GFXORMBatchEntry& e) {
                    // The cast is unchecked: entries in the animated lists must hold
                    // GFXModeledObject_Ani twins.
                    const auto& twin = static_cast<const GFXModeledObject_Ani&>(*e.twin);
                    FillMapObjectInstance(record, scene, twin);
                    // Must follow FillMapObjectInstance, which writes frame 0 into the record.
                    record.instance_animation_frame =
                        GFXAnimationFrame(*animation, twin.animationTime, twin.animationEnd, time_offset);
                },
                [&](uint32_t n) { DrawIndexedInstances(device, mesh, n); });
        });
    });
}

// The twins of one key entry's static lists: the pass once, then per mesh
// its buffers and its twins as instances.
void DrawStaticBatch(dxdevice& device, dxeffect_pass& pass, bool normal_mapped, GFXMapScene& scene,
                     dxvertex_buffer_base& instances, const GFXORMBatchEntry* begin, const GFXORMBatchEntry* end)
{
    // One apply is enough here: the key's textures were bound before the call, and nothing that
    // changes from mesh to mesh is stored in the effect.
    device.apply_pass(pass);
    ForEachRun(begin, end, SameMesh, [&](const GFXORMBatchEntry* mb, const GFXORMBatchEntry* me) {
        if (!GFXMeshDrawable(mb->mesh, false))
            return;
        GMesh& mesh = *mb->mesh;
        GFXBindMesh(device, mesh, false, normal_mapped);
        GFXInstanceWriter<ORMInstance> writer(device, instances);
        DrawInstances(
            writer, mb, me,
            [&](ORMInstance& record, const GFXORMBatchEntry& e) { FillMapObjectInstance(record, scene, *e.twin); },
            [&](uint32_t n) { DrawIndexedInstances(device, mesh, n); });
    });
}

// The textures of a key entry, as the permutation has them.
void BindKeyTextures(map_object_shared_fx& effect, int group, const GFXORMBatchEntry& key)
{
    // Set even when the key has no base texture, so that the previous key's texture does not carry
    // over. The others follow the bits of the group: 1 for the mask, 2 for the overlay, 4 for the
    // normal map. Group 5, for example, sets mask and normal map and leaves the stored overlay as
    // it was.
    effect.SetBaseTexture(View(key.base));
    if (group & 1)
        effect.SetPlayerMaskTexture(View(key.mask));
    if (group & 2)
        effect.SetOverlayTexture(View(key.overlay));
    if (group & 4)
        effect.SetNormalMapTexture(View(key.normal));
}

// Draws one kind of a permutation, with every pass of the technique walking the whole list. The
// fraction of the current step becomes seconds for the animation clock: 0.5 gives 0.5 * 0.25 =
// 0.125 s. The caller must have checked resources.mainInstances, which is dereferenced here
// without a test.
void DrawKind(dxdevice& device, int group, bool animated, const std::vector<GFXORMBatchEntry>& list,
              GFXMapScene& scene, bool transparent, GFXORM_shared_resources& resources,
              const GFXPermutationEffect& effect, float fraction)
{
    const bool normal = (group & 4) != 0;
    // Only the normal bit matters to the layout; mask and overlay change the technique but not the
    // vertex data. Group 6 with animated twins therefore takes mainLayoutAnimatedNormal.
    const GFXInputLayout& layout = animated ? (normal ? resources.mainLayoutAnimatedNormal : resources.mainLayoutAnimated)
                                            : (normal ? resources.mainLayoutStaticNormal : resources.mainLayoutStatic);
    if (layout)
        device.set_input_layout(*layout);
    std::vector<dxeffect_pass>* technique =
        effect.techniques[ORMPermutationIndex(animated, group & 1, group & 2, normal)];
    if (!technique)
        return;
    const GFXORMBatchEntry* begin = list.data();
    const GFXORMBatchEntry* end = begin + list.size();
    for (dxeffect_pass& pass : *technique) {
        // Writes into the effect's own pass object, which opaque and transparent draws share. It
        // is therefore repeated for each draw, and before apply_pass, or the states of the other
        // kind of draw would remain.
        SetBatchPassStates(pass, transparent, effect.effect);
        ForEachRun(begin, end, SameTextures, [&](const GFXORMBatchEntry* kb, const GFXORMBatchEntry* ke) {
            BindKeyTextures(effect.fx, group, *kb);
            if (animated)
                DrawAnimatedBatch(device, pass, effect.fx, normal, scene, fraction * step_seconds,
                                  *resources.mainInstances, kb, ke);
            else
                DrawStaticBatch(device, pass, normal, scene, *resources.mainInstances, kb, ke);
        });
    }
}

GFXORMBatchTable& TableOf(GFXObjectView view, GFXORMFrameBatches& batches)
{
    switch (view) {
    case GFXObjectView::BelowWater: return batches.belowWater;
    case GFXObjectView::Reflection: return batches.reflection;
    default: return batches.aboveWater;
    }
}

// The pointer is borrowed from the shared record and is null while the effects are not set up.
map_object_permutation_fx* EffectOf(GFXObjectView view, GFXORM_shared_resources& resources)
{
    switch (view) {
    case GFXObjectView::BelowWater: return resources.belowWaterEffect.get();
    case GFXObjectView::Reflection: return resources.reflectionEffect.get();
    default: return resources.aboveWaterEffect.get();
    }
}

} // namespace

// The same object is handed over twice, once per base class, with a pointer to its technique
// array. Nothing is copied, so the result must not outlive the effect.
GFXPermutationEffect PermutationEffect(map_object_permutation_fx& effect)
{
    return {effect, effect, effect.permutations};
}

void SetBatchPassStates(dxeffect_pass& pass, bool transparent, dxeffect& effect)
{
    // Made once: a name longer than the short-string room would allocate every draw.
    static const std::string depth_less = "depth_less", depth_less_nowrite = "depth_less_nowrite",
                             blend_enable = "blend_enable", blend_alpha_to_coverage = "blend_alpha_to_coverage";
    // A name missing from the effect's table leaves the pass with the state it already had; the
    // same holds for the blend state below.
    const auto depth = effect.depth_stencil_states.find(transparent ? depth_less_nowrite : depth_less);
    if (depth != effect.depth_stencil_states.end())
        pass.depth_stencil_state = depth->second;
    const auto blend = effect.blend_states.find(transparent ? blend_enable : blend_alpha_to_coverage);
    if (blend != effect.blend_states.end())
        pass.blend_state = blend->second;
}

// The group indexes the table directly and must lie in 0 to 7. Both lists share one instance
// buffer and one set of per-frame constants, so these are set once, ahead of the two kinds.
void DrawPermutation(dxdevice& device, int group, GFXORMBatchTable& table, GFXMapScene& scene, bool transparent,
                     GFXORM_shared_resources& resources, const GFXPermutationEffect& effect, float fraction)
{
    const auto& maps = table.groups[group];
    const std::vector<GFXORMBatchEntry>& statics =
        maps[static_cast<int>(transparent ? GFXORMPass::StaticTransparent : GFXORMPass::StaticOpaque)];
    const std::vector<GFXORMBatchEntry>& animated =
        maps[static_cast<int>(transparent ? GFXORMPass::AnimatedTransparent : GFXORMPass::AnimatedOpaque)];
    // Tested before any device call, so an empty permutation costs neither a constant buffer write
    // nor a state change.
    if ((statics.empty() && animated.empty()) || !resources.mainInstances)
        return;
    device.set_vertex_buffer(2, resources.mainInstances.get());
    effect.fx.UpdatePerFrame(scene, transparent);
    if (!animated.empty())
        DrawKind(device, group, true, animated, scene, transparent, resources, effect, fraction);
    if (!statics.empty())
        DrawKind(device, group, false, statics, scene, transparent, resources, effect, fraction);
}

// Draws the icons as instances of one unit mesh, scaled and coloured by their records. It uses
// slot 1 for the records, where the models use slot 2.
void DrawSphereIcons(dxdevice& device, const GFXORMBatchTable& table, GFXORM_shared_resources& resources,
                     const float render_matrix[4][4])
{
    if (table.sphereIcons.empty() || !resources.sphereEffect || !resources.sphereInstances)
        return;
    map_object_spheres_fx& effect = *resources.sphereEffect;
    GMesh* sphere = raster.resources.geosphere_static;
    if (!effect.map_object_spheres || !GFXMeshDrawable(sphere, false))
        return;
    if (effect.cb_per_frame) {
        // Copies 64 bytes, four rows of four 4-byte floats, and unmaps before any draw reads the
        // buffer.
        float* cb = device.map_constant_buffer(*effect.cb_per_frame);
        std::memcpy(cb, render_matrix, 64);
        device.unmap_buffer(*effect.cb_per_frame);
    }
    if (resources.sphereLayout)
        device.set_input_layout(*resources.sphereLayout);
    device.set_vertex_buffer(1, resources.sphereInstances.get());
    GFXBindMesh(device, *sphere, false, false);
    for (const dxeffect_pass& pass : *effect.map_object_spheres) {
        device.apply_pass(pass);
        GFXInstanceWriter<ORMSphereInstance> writer(device, *resources.sphereInstances);
        // With 1000 icons the loop draws 512 when the buffer fills, and the tail draws the other
        // 488. With exactly 512 the tail finds a count of zero and draws nothing. Close runs as
        // the argument of the draw, so the buffer is unmapped before the draw starts.
        for (GFXSphereIcon* icon : table.sphereIcons) {
            ORMSphereInstance& record = writer.Next();
            std::memcpy(record.instance_translation, icon->center, sizeof record.instance_translation);
            record.instance_scale[0] = record.instance_scale[1] = record.instance_scale[2] = icon->radius;
            std::memcpy(record.instance_color, icon->color, sizeof record.instance_color);
            if (writer.Full())
                DrawIndexedInstances(device, *sphere, writer.Close());
        }
        if (writer.Count() != 0)
            DrawIndexedInstances(device, *sphere, writer.Close());
    }
}

void DrawOpaqueView(GFXObjectView view, dxdevice& device, GFXORM_shared_resources& resources,
                    GFXORMFrameBatches& batches, GFXMapScene& scene, float fraction)
{
    map_object_permutation_fx* effect = EffectOf(view, resources);
    if (!effect)
        return;
    GFXORMBatchTable& table = TableOf(view, batches);
    // Without a shadow map a null reference is passed on, which unbinds the slot instead of
    // keeping an old target.
    GFXShadowMap* shadow = engine().shadow_map.get();
    DrawOpaqueTable(device, resources, table, PermutationEffect(*effect), shadow ? shadow->target : nullptr, scene,
                    fraction);
    if (view != GFXObjectView::Reflection)
        DrawSphereIcons(device, table, resources, scene.camera.viewProjection);
}

void DrawOpaqueTable(dxdevice& device, GFXORM_shared_resources& resources, GFXORMBatchTable& table,
                     const GFXPermutationEffect& effect, const std::shared_ptr<dxshader_resource>& shadow_map,
                     GFXMapScene& scene, float fraction)
{
    // Stored once for all eight permutations, since they share the effect; it reaches the device
    // with the first pass applied.
    effect.fx.SetShadowMap(shadow_map);
    for (int group : gfx_orm_draw_order)
        DrawPermutation(device, group, table, scene, false, resources, effect, fraction);
}

void DrawAboveWaterOpaque(GFXORMFrameBatches& batches, GFXMapScene& scene, float fraction)
{
    if (raster.device)
        DrawOpaqueView(GFXObjectView::AboveWater, *raster.device, gfx_orm_shared_resources(), batches, scene,
                       fraction);
}

void DrawBelowWaterOpaque(GFXORMFrameBatches& batches, GFXMapScene& scene, float fraction)
{
    if (raster.device)
        DrawOpaqueView(GFXObjectView::BelowWater, *raster.device, gfx_orm_shared_resources(), batches, scene,
                       fraction);
}

void DrawReflectionOpaque(GFXORMFrameBatches& batches, GFXMapScene& scene, float fraction)
{
    if (raster.device)
        DrawOpaqueView(GFXObjectView::Reflection, *raster.device, gfx_orm_shared_resources(), batches, scene,
                       fraction);
}

// The frame sequence's calls.
void DrawBelowWaterOpaque(GFXViewScene& scene, GFXORMFrameBatches& batches)
{
    gfx_frame_pass::Name("DrawBelowWaterOpaque");
    // The swapped argument order selects the overload above that takes the batches first, so this
    // does not call itself.
    DrawBelowWaterOpaque(batches, scene, scene.fraction);
}

void DrawReflectionOpaque(GFXViewScene& scene, GFXORMFrameBatches& batches)
{
    gfx_frame_pass::Name("DrawReflectionOpaque");
    DrawReflectionOpaque(batches, scene, scene.fraction);
}

void DrawAboveWaterOpaque(GFXViewScene& scene, GFXORMFrameBatches& batches)
{
    gfx_frame_pass::Name("DrawAboveWaterOpaque");
    DrawAboveWaterOpaque(batches, scene, scene.fraction);
}
