/*
 * Fills the animated normal map and then draws the water surface that samples it. The two short
 * forms at the end name their pass, take the device from the stage and pass the shared targets on
 * to the longer forms. Those do the drawing from the shared water and terrain resources, and
 * return early when these are absent or belong to another device. The normal map must be drawn
 * before the surface in a frame, since the surface reads the same normal_target.
 */
#include "view/water_draw.h"

#include <algorithm>
#include <cstring>

#include "app/records/engine.h"
#include "render/dxdevice.h"
#include "render/texture.h"
#include "scene/terrain_vertices.h"
#include "scene/visibility.h"
#include "view/hdr_msaa.h"
#include "view/shadow_map.h"
#include "view/terrain_fx.h"
#include "view/view_scene.h"

namespace {

// Made once: bound by name every frame.
const std::string normals_ps = "ps";
const std::string water_ps = "water::ps";

// Copies sizeof(T) bytes whatever the mapped pointer's type, so T must be plain data laid out as
// the shader's buffer and the buffer must be at least that large.
template <class T>
void write_constants(dxdevice& device, dxconstant_buffer_base& buffer, const T& value)
{
    float* out = device.map_constant_buffer(buffer);
    std::memcpy(out, &value, sizeof(T));
    device.unmap_buffer(buffer);
}

} // namespace

void DrawWaterNormalMap(dxdevice& device, uint32_t step, float fraction)
{
    GFXWater_shared_resources* r = water_shared_resources.get();
    // The resources keep a reference to the device that made them; Direct3D objects cannot be used
    // on another device, so a mismatch draws nothing.
    if (!r || &r->device != &device)
        return;
    water_normals_fx& fx = *r->effect;
    device.set_render_target_without_depth(r->normal_target, dxviewport{});
    device.set_input_layout(*r->layout);
    device.set_vertex_buffer(0, r->quad.get());
    write_constants(device, *fx.cb_per_frame, WaterNormalConstants(step, fraction));
    fx.set_ps_texture(normals_ps, 0, GTexture::GetTextureOf(r->texture));
    for (const dxeffect_pass& pass : *fx.render) {
        device.apply_pass(pass);
        device.context->Draw(4, 0);
    }
}

void DrawWater(dxdevice& device, const GFXVisibleSet& visible, const float render_matrix[4][4], const float eye[3],
               const std::shared_ptr<dxshader_resource>& normals, const std::shared_ptr<dxshader_resource>& below,
               const std::shared_ptr<dxshader_resource>& reflection)
{
    GFXTerrain_shared_resources* shared = terrain_shared_resources.get();
    if (!shared || &shared->device != &device || !visible.terrainVertices)
        return;
    terrain_fx& fx = *shared->effect;
    // Zeroed first, so the fields not set below reach the shader as 0.
    terrain_per_frame c{};
    for (int row = 0; row < 4; ++row)
        std::copy(render_matrix[row], render_matrix[row] + 4, c.render_matrix[row]);
    std::copy(eye, eye + 3, c.camera_focal);
    write_constants(device, *fx.cb_per_frame, c);
    fx.set_ps_texture(water_ps, 0, normals);
    fx.set_ps_texture(water_ps, 1, below);
    fx.set_ps_texture(water_ps, 2, reflection);

    // A failed upload leaves here with the constants and textures already set but nothing drawn.
    std::shared_ptr<dxvertex_buffer_base> vertices = shared->Upload(visible.terrainVertices);
    if (!vertices)
        return;
    // The 16-bit indices count within one chunk; the base vertex of each draw moves them to the
    // right chunk.
    device.context->IASetIndexBuffer(shared->chunk_indices->buffer.get(), DXGI_FORMAT_R16_UINT, 0);
    device.set_vertex_buffer(0, vertices.get());
    device.set_input_layout(*shared->layout);
    device.apply_pass(fx.water->front());
    // The gather lists the water chunks in ascending order.
    const uint32_t count = visible.terrainVertices->ChunkCount();
    // Chunk 3, for example, draws from base vertex 3 * gfx_chunk_vertices. Numbers below 0 or from
    // count up are skipped, as they would read outside the uploaded vertices.
    for (int32_t chunk : visible.waterCells)
        if (chunk >= 0 && static_cast<uint32_t>(chunk) < count)
            device.context->DrawIndexed(gfx_chunk_indices, 0,
                                        static_cast<INT>(gfx_chunk_vertices * static_cast<uint32_t>(chunk)));
}

// ---- the frame's pass calls ----

void DrawWaterNormalMap(GFXViewScene&, unsigned step, float fraction)
{
    // Named before the device check, so the pass is named even when it draws nothing.
    gfx_frame_pass::Name("DrawWaterNormalMap");
    if (dxdevice* device = stage_output().device)
        DrawWaterNormalMap(*device, step, fraction);
}

void DrawWater(GFXViewScene& scene, const GFXVisibleSet& visible)
{
    gfx_frame_pass::Name("DrawWater");
    dxdevice* device = stage_output().device;
    if (!device)
        return;
    GFXShadowMap* map = engine().shadow_map.get();
    GFXWater_shared_resources* water = water_shared_resources.get();
    // A missing target is passed as null and does not stop the surface from being drawn.
    DrawWater(*device, visible, scene.camera.viewProjection, scene.camera.eye, water ? water->normal_target : nullptr,
              map ? map->spare_targets[GFXShadowMap::spare_below_water] : nullptr,
              map ? map->spare_targets[GFXShadowMap::spare_reflection] : nullptr);
}
