/*
 * Draws map objects in two extra passes: as casters into the shadow map, and again with the
 * fog-of-war texture over them. Both write their per-frame constants, bind a shared buffer of
 * transform records to slot 1, and then go through the animated list before the static one. Within
 * a list, runs of equal animation, base texture or mesh become instanced draws through DrawTwins.
 * Textures set on an effect take hold at the next apply_pass, so that call comes after them and
 * before the draw. The overloads taking a view scene gather device, resources and settings for the
 * others.
 */
#include "view/object_shadow_fog.h"

#include <cstring>
#include <memory>
#include <string>

#include "app/records/engine.h"
#include "app/records/settings.h"
#include "render/animation.h"
#include "render/dxdevice.h"
#include "render/dxsurface.h"
#include "render/mesh.h"
#include "render/raster.h"
#include "render/texture.h"
#include "scenario/fog_of_war.h"
#include "scene/batch_tables.h"
#include "scene/map_scene.h"
#include "scene/render_twin.h"
#include "scene/shadow_light.h"
#include "view/frame_passes.h"
#include "view/object_batches.h"
#include "view/object_fx.h"
#include "view/shadow_map.h"
#include "view/view_scene.h"

namespace {

// One simulation step in seconds: the animation clock runs on within a step.
constexpr float step_seconds = 0.25f;

// Made once: the effects look their shaders up by name on every bind.
const std::string ps = "ps", ps_alpha_only = "ps_alpha_only", vs_animated = "vs_animated";

// A mesh a draw can take its buffers from; one still loading draws nothing.
bool Drawable(const GMesh* mesh, bool animated)
{
    // The last test keeps a mesh out of a list of the wrong kind, since BindMesh would then ask it
    // for vertices that do not match the bound layout.
    return mesh && mesh->is_loaded() && mesh->triangle_count != 0 && mesh->animated == animated;
}

// Call only after Drawable has accepted the mesh for the same kind. Slot 0 takes the vertices and
// leaves the instance records in slot 1 alone. Indices are 16-bit, so a mesh can address at most
// 65536 vertices.
void BindMesh(dxdevice& device, GMesh& mesh, bool animated)
{
    const std::shared_ptr<dxvertex_buffer_base> vertices =
        animated ? mesh.GetAnimatedVertexBuffer(device) : mesh.GetStaticVertexBuffer(device);
    device.set_vertex_buffer(0, vertices.get());
    const std::shared_ptr<dxindex_buffer> indices = mesh.GetIndexBuffer(device);
    device.context->IASetIndexBuffer(indices->buffer.get(), DXGI_FORMAT_R16_UINT, 0);
}

void FillTransform(ORMTransformInstance& out, const GFXMapScene& scene, const GFXModeledObject& twin, int32_t frame)
{
    // Written once, never read back: the record is mapped buffer memory.
    std::memcpy(out.instance_world_matrix, twin.world, sizeof out.instance_world_matrix);
    // Row 2, column 3 holds the height part of the translation. The sum is taken from the twin,
    // not from the record just written: a height of 100 with an offset of 20 stores 120.
    out.instance_world_matrix[2][3] = twin.world[2][3] + scene.HeightOffsetAt(twin.id);
    out.instance_animation_frame = frame;
}

// The twins of one mesh run as instanced draws of at most 512 through the
// transform buffer; the animation gives their frames (none: frame 0).
void DrawTwins(dxdevice& device, dxvertex_buffer_base& instances, GMesh& mesh, const GAnimation* animation,
               GFXMapScene& scene, float time_offset, const GFXORMBatchEntry* begin, const GFXORMBatchEntry* end)
{
    // The writer lives for one mesh run, so the records of two meshes never mix in a draw.
    GFXInstanceWriter<ORMTransformInstance> writer(device, instances);
    DrawInstances(
        writer, begin, end,
        [&](ORMTransformInstance& record, const GFXORMBatchEntry& e) {
            int32_t frame = 0;
            // The animation pointer also tells the kind of twin: the cast is valid only because
            // callers pass an animation for animated lists and null for static ones.
            if (animation) {
                const auto& twin = static_cast<const GFXModeledObject_Ani&>(*e.twin);
                frame = GFXAnimationFrame(*animation, twin.animationTime, twin.animationEnd, time_offset);
            }
            FillTransform(record, scene, *e.twin, frame);
        },
        [&](uint32_t n) {
            device.context->DrawIndexedInstanced(static_cast<UINT>(mesh.indices.size()), n, 0, 0, 0);
        });
}

const GFXORMBatchEntry* Begin(const std::vector<GFXORMBatchEntry>& list) { return list.data(); }
const GFXORMBatchEntry* End(const std::vector<GFXORMBatchEntry>& list) { return list.data() + list.size(); }

// Compares pointers, so neighbouring casters without a base texture fall into one run and share
// the empty texel.
bool SameBase(const GFXORMBatchEntry& a, const GFXORMBatchEntry& b) { return a.base == b.base; }

// The caster's alpha mask: its base texture, or the empty texel when it has
// none (or none loaded), whose alpha 0 casts no shadow.
std::shared_ptr<dxshader_resource> AlphaMask(const GFXORM_shared_resources& resources, GTexture* base)
{
    std::shared_ptr<dxshader_resource> view = GTexture::GetTextureOf(base);
    return view ? view : resources.emptyTexel;
}

// Copies the struct byte for byte, so its layout must match the shader's constant block and it
// must fit in the buffer. The unmap has to come before the draws that read the constants.
template <class Constants>
void WriteConstants(dxdevice& device, dxconstant_buffer_base& buffer, const Constants& c)
{
    float* out = device.map_constant_buffer(buffer);
    std::memcpy(out, &c, sizeof c);
    device.unmap_buffer(buffer);
}

} // namespace

// The bias depends on the map's resolution: a size of 2048 gives 3 / 2048, about 0.0015. A size of
// zero or less gives no bias and avoids the division.
ORMShadowPerFrame ShadowCasterConstants(const GFXShadowLight& light, int shadow_map_size)
{
    ORMShadowPerFrame c{};
    std::memcpy(c.render_matrix, light.clipRows, sizeof c.render_matrix);
    // Reverses the light's direction, so (0, 0, -1) is stored as (0, 0, 1).
    for (int i = 0; i < 3; ++i)
        c.shadow_vector[i] = -light.direction[i];
    // Three texels of depth bias.
    c.shadow_vector[3] = shadow_map_size > 0 ? 3.0f / static_cast<float>(shadow_map_size) : 0.0f;
    return c;
}

ORMFogPerFrame FogOfWarConstants(const GFXMapScene& scene, float intensity)
{
    // Zeroed first, because only the alpha of fog_color is set below; its other three channels
    // stay 0.
    ORMFogPerFrame c{};
    // The very rows the opaque pass projected with, so the depths agree.
    std::memcpy(c.render_matrix, scene.camera.viewProjection, sizeof c.render_matrix);
    // A cell is 512 units wide, and the scale turns world units into a 0 to 1 position across the
    // map. With 64 cells the width is 32768, so x = 16384 lands at 0.5. A map without cells gets
    // scale 0 instead of a division by zero.
    const float width = static_cast<float>(scene.cells_across) * 512.0f;
    const float height = static_cast<float>(scene.cells_down) * 512.0f;
    c.fog_of_war_scale[0] = width > 0.0f ? 1.0f / width : 0.0f;
    c.fog_of_war_scale[1] = height > 0.0f ? 1.0f / height : 0.0f;
    c.fog_color[3] = intensity;
    return c;
}

// Draws the casters with depth seen from the light. It sets no render target or viewport itself,
// so the shadow map must already be bound by the caller.
void DrawShadowCasters(dxdevice& device, GFXORM_shared_resources& resources, GFXORMFrameBatches& batches,
                       GFXMapScene& scene, const GFXShadowLight& light, int shadow_map_size, float fraction)
{
    if (batches.animatedShadowCasters.empty() && batches.staticShadowCasters.empty())
        return;
    map_object_shadow_fx* fx = resources.shadowEffect.get();
    if (!fx || !fx->cb_per_frame || !resources.shadowInstances)
        return;
    // Written once, since both techniques read the same light constants.
    WriteConstants(device, *fx->cb_per_frame, ShadowCasterConstants(light, shadow_map_size));
    device.set_vertex_buffer(1, resources.shadowInstances.get());
    dxvertex_buffer_base& instances = *resources.shadowInstances;
    const float time_offset = fraction * step_seconds;

    const std::vector<GFXORMBatchEntry>& animated = batches.animatedShadowCasters;
    if (!animated.empty() && fx->map_object_shadow_animated) {
        if (resources.shadowLayoutAnimated)
            device.set_input_layout(*resources.shadowLayoutAnimated);
        // Animation is the outermost run, then base texture, then mesh. Each level stores its
        // texture in the effect, and the innermost applies the pass once both are in place.
        for (const dxeffect_pass& pass : *fx->map_object_shadow_animated)
            ForEachRun(Begin(animated), End(animated), SameAnimation,
                       [&](const GFXORMBatchEntry* ab, const GFXORMBatchEntry* ae) {
                           GAnimation* animation = ab->animation;
                           // Skips every caster of this animation until it has loaded, so those
                           // objects cast no shadow meanwhile.
                           if (!animation || !animation->is_loaded())
                               return;
                           fx->set_vs_texture(vs_animated, animation->GetBoneTexture(device));
                           ForEachRun(ab, ae, SameBase, [&](const GFXORMBatchEntry* tb, const GFXORMBatchEntry* te) {
                               fx->set_ps_texture(ps, 0, AlphaMask(resources, tb->base));
                               ForEachRun(tb, te, SameMesh, [&](const GFXORMBatchEntry* mb, const GFXORMBatchEntry* me) {
                                   if (!Drawable(mb->mesh, true))
                                       return;
                                   // Applied per mesh run, after the drawable test, so runs that
                                   // draw nothing cause no state change.
                                   device.apply_pass(pass);
                                   BindMesh(device, *mb->mesh, true);
                                   DrawTwins(device, instances, *mb->mesh, animation, scene, time_offset, mb, me);
                               });
                           });
                       });
        // Drops the effect's hold on the last bone texture, as is done for the base texture at the
        // end.
        fx->set_vs_texture(vs_animated, nullptr);
    }

    const std::vector<GFXORMBatchEntry>& statics = batches.staticShadowCasters;
    if (!statics.empty() && fx->map_object_shadow_static) {
        if (resources.shadowLayoutStatic)
            device.set_input_layout(*resources.shadowLayoutStatic);
        // Static casters have no bones to bind, so base texture is the outermost run here.
        for (const dxeffect_pass& pass : *fx->map_object_shadow_static)
            ForEachRun(Begin(statics), End(statics), SameBase,
                       [&](const GFXORMBatchEntry* tb, const GFXORMBatchEntry* te) {
                           fx->set_ps_texture(ps, 0, AlphaMask(resources, tb->base));
                           ForEachRun(tb, te, SameMesh, [&](const GFXORMBatchEntry* mb, const GFXORMBatchEntry* me) {
                               if (!Drawable(mb->mesh, false))
                                   return;
                               device.apply_pass(pass);
                               BindMesh(device, *mb->mesh, false);
                               // The null animation makes DrawTwins write frame 0 and ignore the
                               // time offset.
                               DrawTwins(device, instances, *mb->mesh, nullptr, scene, time_offset, mb, me);
                           });
                       });
    }
    // The base textures stay referenced by the effect otherwise.
    fx->set_ps_texture(ps, 0, nullptr);
}

// Darkens objects already drawn, using either the normal or the alpha-only techniques. The fog
// texture is required; without it nothing is written or drawn.
void DrawFogOfWarObjects(dxdevice& device, GFXORM_shared_resources& resources, GFXORMFrameBatches& batches,
                         GFXMapScene& scene, const std::shared_ptr<dxshader_resource>& fog_texture,
                         float intensity, bool alpha_only, float fraction)
{
    map_object_fow_fx* fx = resources.fowEffect.get();
    if (!fx || !fx->cb_per_frame || !fog_texture)
        return;
    // Constants and fog texture are set before the test for empty lists, so the effect holds this
    // call's values even when there is no object to draw. Moving that test up would leave older
    // values in place.
    WriteConstants(device, *fx->cb_per_frame, FogOfWarConstants(scene, intensity));
    // Both pixel shaders get the texture, so the bindings are right whichever techniques
    // alpha_only selects.
    fx->set_ps_texture(ps, 0, fog_texture);
    fx->set_ps_texture(ps_alpha_only, 0, fog_texture);
    if ((batches.animatedFogOfWar.empty() && batches.staticFogOfWar.empty()) || !resources.fowInstances)
        return;
    device.set_vertex_buffer(1, resources.fowInstances.get());
    dxvertex_buffer_base& instances = *resources.fowInstances;
    const float time_offset = fraction * step_seconds;

    const std::vector<GFXORMBatchEntry>& animated = batches.animatedFogOfWar;
    std::vector<dxeffect_pass>* animated_technique =
        alpha_only ? fx->map_object_fow_animated_alpha_only : fx->map_object_fow_animated;
    // A missing technique skips the animated objects only; the static ones below are still drawn.
    if (!animated.empty() && animated_technique) {
        if (resources.fowLayoutAnimated)
            device.set_input_layout(*resources.fowLayoutAnimated);
        for (const dxeffect_pass& pass : *animated_technique)
            ForEachRun(Begin(animated), End(animated), SameAnimation,
                       [&](const GFXORMBatchEntry* ab, const GFXORMBatchEntry* ae) {
                           GAnimation* animation = ab->animation;
                           if (!animation || !animation->is_loaded())
                               return;
                           fx->set_vs_texture(vs_animated, animation->GetBoneTexture(device));
                           // There is no level for the base texture as in the shadow pass: the
                           // pixel shaders are given the fog texture alone, so casters' masks play
                           // no part and runs are split by mesh only.
                           ForEachRun(ab, ae, SameMesh, [&](const GFXORMBatchEntry* mb, const GFXORMBatchEntry* me) {
                               if (!Drawable(mb->mesh, true))
                                   return;
                               device.apply_pass(pass);
                               BindMesh(device, *mb->mesh, true);
                               DrawTwins(device, instances, *mb->mesh, animation, scene, time_offset, mb, me);
                           });
                       });
        fx->set_vs_texture(vs_animated, nullptr);
    }

    const std::vector<GFXORMBatchEntry>& statics = batches.staticFogOfWar;
    std::vector<dxeffect_pass>* static_technique =
        alpha_only ? fx->map_object_fow_static_alpha_only : fx->map_object_fow_static;
    if (!statics.empty() && static_technique) {
        if (resources.fowLayoutStatic)
            device.set_input_layout(*resources.fowLayoutStatic);
        // With neither bones nor base textures to change, mesh is the only level left.
        for (const dxeffect_pass& pass : *static_technique)
            ForEachRun(Begin(statics), End(statics), SameMesh,
                       [&](const GFXORMBatchEntry* mb, const GFXORMBatchEntry* me) {
                           if (!Drawable(mb->mesh, false))
                               return;
                           device.apply_pass(pass);
                           BindMesh(device, *mb->mesh, false);
                           DrawTwins(device, instances, *mb->mesh, nullptr, scene, time_offset, mb, me);
                       });
    }
}

// The frame sequence's calls.
void DrawShadowCasters(GFXViewScene& scene, GFXORMFrameBatches& batches)
{
    gfx_frame_pass::Name("DrawShadowCasters");
    GFXShadowMap* map = engine().shadow_map.get();
    // The map supplies just its size here, for the depth bias; without a map there is nothing to
    // cast into and the pass is skipped.
    if (raster.device && map)
        DrawShadowCasters(*raster.device, gfx_orm_shared_resources(), batches, scene, scene.shadow_light, map->size,
                          scene.fraction);
}

void DrawFogOfWarObjects(GFXViewScene& scene, GFXORMFrameBatches& batches, bool alpha_only)
{
    gfx_frame_pass::Name(alpha_only ? "DrawFogOfWarObjects alpha" : "DrawFogOfWarObjects");
    // Checked first because both pointers are dereferenced in the call below. A null texture from
    // get_texture is caught by the callee.
    if (!raster.device || !scene.fog_of_war)
        return;
    DrawFogOfWarObjects(*raster.device, gfx_orm_shared_resources(), batches, scene,
                        scene.fog_of_war->get_texture(*raster.device), quendral_setting().FogofWarIntensity,
                        alpha_only, scene.fraction);
}
