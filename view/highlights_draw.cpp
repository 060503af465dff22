/*
 * Masks and then outlines highlighted twins with instanced draws of their own meshes.
 * DrawHighlights works out the one-pixel shifts and runs two phases, each over the animated and
 * then the static list. The list functions split a list into runs that share textures, mesh and,
 * for animated twins, animation, bind that state once per run and hand the run to DrawTwins.
 * DrawTwins turns each twin into one or four instance records. Both lists and both phases write to
 * the same instance buffer, so each run is drawn before the next one starts writing.
 */
#include "view/highlights_draw.h"

#include <cstring>
#include <memory>
#include <vector>

#include "render/animation.h"
#include "render/dxdevice.h"
#include "render/dxsurface.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "scene/map_scene.h"
#include "scene/render_twin.h"
#include "view/mesh_binding.h"
#include "view/object_batches.h"
#include "view/object_fx.h"

namespace {

// One simulation step in seconds: the animation clock runs on within a step.
constexpr float step_seconds = 0.25f;

// The size of colour target 0; (1, 1) when none is bound.
void BoundTargetSize(const dxdevice& device, int32_t& width, int32_t& height)
{
    // The fallback is written first, so an expired weak pointer leaves 1 x 1 just as an empty list
    // does.
    width = height = 1;
    if (device.bound_render_targets.empty())
        return;
    if (const std::shared_ptr<dxrender_target> target = device.bound_render_targets.front().lock()) {
        width = target->width;
        height = target->height;
    }
}

// What one phase writes into every instance of a twin.
struct Phase {
    // Also the index of the pass within both techniques, so an effect must keep its passes in this
    // order.
    int pass;                // 0: the stencil mask, 1: the outline
    int copies;              // instances per twin
    // Read only in the outline phase, which needs at least as many rows as copies. It points at an
    // array local to DrawHighlights, so a Phase must not outlive that call.
    const float (*shifts)[3];
    const float* selection;  // outline colour without a timed highlight
};

// The sizes come from the record's fields because the array parameters are really pointers, and
// sizeof on them would give a pointer's size. A field that grows therefore needs a larger source
// array too.
void FillInstance(ORMHighlightInstance& record, const float matrix[4][4], int32_t frame, const float shift[3],
                  const float color[4])
{
    std::memcpy(record.instance_render_matrix, matrix, sizeof record.instance_render_matrix);
    record.instance_animation_frame = frame;
    std::memcpy(record.instance_shift, shift, sizeof record.instance_shift);
    std::memcpy(record.instance_color, color, sizeof record.instance_color);
}

// The twins of [begin, end) (one mesh, one animation or none) as instances.
void DrawTwins(dxdevice& device, dxvertex_buffer_base& instances, const GMesh& mesh, const GFXMapScene& scene,
               const Phase& phase, const GAnimation* animation, float time_offset, const GFXORMBatchEntry* begin,
               const GFXORMBatchEntry* end)
{
    static const float no_shift[3] = {0.0f, 0.0f, 0.0f};
    static const float mask_color[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    // Every batch is drawn from instance 0, since a new batch starts again at the front of the
    // buffer.
    const auto draw = [&](uint32_t n) {
        device.context->DrawIndexedInstanced(static_cast<UINT>(mesh.indices.size()), n, 0, 0, 0);
    };
    GFXInstanceWriter<ORMHighlightInstance> writer(device, instances);
    for (const GFXORMBatchEntry* e = begin; e != end; ++e) {
        const GFXModeledObject& twin = *e->twin;
        // The height offset goes into a copy, as the twin is shared and const. Element [2][3] is
        // the z part of the translation.
        float world[3][4];
        std::memcpy(world, twin.world, sizeof world);
        world[2][3] += scene.HeightOffsetAt(twin.id);
        float matrix[4][4];
        CombineHighlightMatrix(scene.camera, world, matrix);
        int32_t frame = 0;
        if (animation) {
            // The cast is unchecked and relies on the animated list holding GFXModeledObject_Ani
            // twins only. The static list passes a null animation, so its twins keep frame 0.
            const auto& ani = static_cast<const GFXModeledObject_Ani&>(twin);
            frame = GFXAnimationFrame(*animation, ani.animationTime, ani.animationEnd, time_offset);
        }
        float color[4] = {phase.selection[0], phase.selection[1], phase.selection[2], 1.0f};
        // Only the outline phase looks for a timed highlight, as the mask has a fixed colour. A
        // match replaces all four components, alpha included.
        if (phase.pass == 1) {
            if (const GFXTimedHighlight* timed = scene.FindTimedHighlight(&twin))
                std::memcpy(color, timed->color, sizeof color);
        }
        // The copies of a twin share matrix and frame and differ only in shift. They may be split
        // between two draws: if the writer is full at 10 records, three twins in the outline phase
        // make 12 instances, drawn as 10 and then 2.
        for (int k = 0; k < phase.copies; ++k) {
            if (phase.pass == 0)
                FillInstance(writer.Next(), matrix, frame, no_shift, mask_color);
            else
                FillInstance(writer.Next(), matrix, frame, phase.shifts[k], color);
            if (writer.Full())
                draw(writer.Close());
        }
    }
    // Nothing is left over when the last record has just filled the buffer, and a draw of zero
    // instances is skipped.
    if (writer.Count() != 0)
        draw(writer.Close());
}

void DrawAnimatedList(dxdevice& device, map_object_highlights_fx& effect, GFXORM_shared_resources& resources,
                      const std::vector<GFXORMBatchEntry>& list, const GFXMapScene& scene, const Phase& phase,
                      float time_offset)
{
    if (list.empty() || !effect.map_object_highlights_animated ||
        effect.map_object_highlights_animated->size() <= static_cast<size_t>(phase.pass))
        return;
    const dxeffect_pass& pass = (*effect.map_object_highlights_animated)[phase.pass];
    if (resources.highlightLayoutAnimated)
        device.set_input_layout(*resources.highlightLayoutAnimated);
    // Slot 1 stays bound for the whole list because GFXBindMesh, called without normal mapping,
    // touches slot 0 only. Asking it for tangents would overwrite the instance buffer here.
    device.set_vertex_buffer(1, resources.highlightInstances.get());
    const GFXORMBatchEntry* begin = list.data();
    const GFXORMBatchEntry* end = begin + list.size();
    ForEachRun(begin, end, SameTextures, [&](const GFXORMBatchEntry* kb, const GFXORMBatchEntry* ke) {
        effect.set_ps_texture("ps", 0, GTexture::GetTextureOf(kb->base));
        ForEachRun(kb, ke, SameMesh, [&](const GFXORMBatchEntry* mb, const GFXORMBatchEntry* me) {
            // Returning leaves only this run's lambda, so the other meshes of the list are still
            // drawn.
            if (!GFXMeshDrawable(mb->mesh, true))
                return;
            GFXBindMesh(device, *mb->mesh, true);
            ForEachRun(mb, me, SameAnimation, [&](const GFXORMBatchEntry* ab, const GFXORMBatchEntry* ae) {
                GAnimation* animation = ab->animation;
                // Until its animation is loaded a twin gets neither mask nor outline, as both
                // phases pass through this test.
                if (!animation || !animation->is_loaded())
                    return;
                effect.set_vs_texture("vs_animated", animation->GetBoneTexture(device));
                // The bone texture changes with each animation run, so the pass is applied here,
                // after both textures are set. The static list has no such texture and applies its
                // pass once per texture run.
                device.apply_pass(pass);
                DrawTwins(device, *resources.highlightInstances, *mb->mesh, scene, phase, animation, time_offset,
                          ab, ae);
            });
        });
    });
}

void DrawStaticList(dxdevice& device, map_object_highlights_fx& effect, GFXORM_shared_resources& resources,
                    const std::vector<GFXORMBatchEntry>& list, const GFXMapScene& scene, const Phase& phase)
{
    if (list.empty() || !effect.map_object_highlights_static ||
        effect.map_object_highlights_static->size() <= static_cast<size_t>(phase.pass))
        return;
    const dxeffect_pass& pass = (*effect.map_object_highlights_static)[phase.pass];
    if (resources.highlightLayoutStatic)
        device.set_input_layout(*resources.highlightLayoutStatic);
    device.set_vertex_buffer(1, resources.highlightInstances.get());
    const GFXORMBatchEntry* begin = list.data();
    const GFXORMBatchEntry* end = begin + list.size();
    ForEachRun(begin, end, SameTextures, [&](const GFXORMBatchEntry* kb, const GFXORMBatchEntry* ke) {
        effect.set_ps_texture("ps", 0, GTexture::GetTextureOf(kb->base));
        device.apply_pass(pass);
        ForEachRun(kb, ke, SameMesh, [&](const GFXORMBatchEntry* mb, const GFXORMBatchEntry* me) {
            if (!GFXMeshDrawable(mb->mesh, false))
                return;
            GFXBindMesh(device, *mb->mesh, false);
            DrawTwins(device, *resources.highlightInstances, *mb->mesh, scene, phase, nullptr, 0.0f, mb, me);
        });
    });
}

} // namespace

// Column c of the result is the view-projection applied to column c of the world transform. With
// an unrotated world at (10, 20, 30), out[r][3] is m[r][0] * 10 + m[r][1] * 20 + m[r][2] * 30 +
// m[r][3]. The result is written while world is still being read, so the two must not overlap.
void CombineHighlightMatrix(const GFXCamera& camera, const float world[3][4], float out[4][4])
{
    const auto& m = camera.viewProjection;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = m[r][0] * world[0][c] + m[r][1] * world[1][c] + m[r][2] * world[2][c];
            // The implied fourth row is 0, 0, 0, 1, so the last view-projection column counts only
            // towards the translation.
            if (c == 3)
                sum += m[r][3];
            out[r][c] = sum;
        }
}

// Device coordinates span 2 units across the target, so one pixel is 2 / width by 2 / height:
// about 0.00104 by 0.00185 at 1920 x 1080. Sizes of zero or less count as 1, which keeps the
// division defined.
void HighlightShifts(int32_t width, int32_t height, float out[4][3])
{
    const float w = static_cast<float>(width > 0 ? width : 1), h = static_cast<float>(height > 0 ? height : 1);
    const float shifts[4][3] = {{-2.0f / w, 0, 0}, {2.0f / w, 0, 0}, {0, 2.0f / h, 0}, {0, -2.0f / h, 0}};
    std::memcpy(out, shifts, sizeof shifts);
}

void DrawHighlights(dxdevice& device, const GFXORMBatchTable& table, GFXORM_shared_resources& resources,
                    const GFXMapScene& scene, const float selection_color[3], float fraction)
{
    if ((table.animatedHighlights.empty() && table.staticHighlights.empty()) || !resources.highlightEffect ||
        !resources.highlightInstances)
        return;
    map_object_highlights_fx& effect = *resources.highlightEffect;
    // A fraction of 0.5 moves the animations on by 0.125 seconds.
    const float time_offset = fraction * step_seconds;
    int32_t width, height;
    BoundTargetSize(device, width, height);
    float shifts[4][3];
    HighlightShifts(width, height, shifts);
    // The mask of both lists is complete before the first outline is drawn. Finishing one list at
    // a time would let an animated twin's rim show over a static twin that had not been masked
    // yet.
    for (const Phase& phase : {Phase{0, 1, shifts, selection_color}, Phase{1, 4, shifts, selection_color}}) {
        DrawAnimatedList(device, effect, resources, table.animatedHighlights, scene, phase, time_offset);
        DrawStaticList(device, effect, resources, table.staticHighlights, scene, phase);
    }
}
