/*
 * Draws the ground in chunks that share one index buffer and one uploaded vertex buffer, for the
 * lit views, the shadow map, the fog of war and a circular cursor. A pass checks that the shared
 * resources belong to its device, writes its constants, binds the buffers through bind_terrain,
 * applies a technique and issues one indexed draw per chunk. The visible set supplies the vertices
 * and, except for the cursor, the chunk lists. The passes overwrite the same per-frame constant
 * buffer, so each must write its own values before drawing. The frame's forms at the end fetch the
 * device and scene values.
 */
#include "view/terrain_draw.h"

#include <algorithm>
#include <cstring>

#include "app/records/engine.h"
#include "app/records/settings.h"
#include "render/dxdevice.h"
#include "render/texture.h"
#include "scenario/fog_of_war.h"
#include "scene/terrain_vertices.h"
#include "scene/visibility.h"
#include "view/hdr_msaa.h"
#include "view/shadow_map.h"
#include "view/view_scene.h"

namespace {

const char* const lit_shaders[3] = {"above_water::ps", "below_water::ps", "reflection::ps"};

// Copies the whole of T, so T must match the layout of the buffer it is written to. Callers start
// from a zeroed structure, which leaves the fields a pass does not set at 0 rather than at an
// earlier pass's values.
template <class T>
void write_constants(dxdevice& device, dxconstant_buffer_base& buffer, const T& value)
{
    float* out = device.map_constant_buffer(buffer);
    std::memcpy(out, &value, sizeof(T));
    device.unmap_buffer(buffer);
}

// Rows beyond count keep what the output held, which lets a three-row transform be copied into a
// four-row matrix.
void copy_rows(const float (*rows)[4], int count, float (*out)[4])
{
    for (int r = 0; r < count; ++r)
        std::copy(rows[r], rows[r] + 4, out[r]);
}

// The vertices uploaded and the index buffer, vertex buffer and layout
// bound; none when there is nothing to draw with.
GFXTerrain_shared_resources* bind_terrain(dxdevice& device, const GFXVisibleSet& visible)
{
    // Callers have already tested these conditions to write their constants, so for them a null
    // result comes from an upload that gave no buffer. They must then draw nothing, because
    // neither buffers nor layout were bound.
    GFXTerrain_shared_resources* shared = terrain_shared_resources.get();
    if (!shared || &shared->device != &device || !visible.terrainVertices)
        return nullptr;
    std::shared_ptr<dxvertex_buffer_base> vertices = shared->Upload(visible.terrainVertices);
    if (!vertices)
        return nullptr;
    device.context->IASetIndexBuffer(shared->chunk_indices->buffer.get(), DXGI_FORMAT_R16_UINT, 0);
    device.set_vertex_buffer(0, vertices.get());
    device.set_input_layout(*shared->layout);
    return shared;
}

void draw_chunk(dxdevice& device, int32_t chunk)
{
    // The indices are the same for every chunk, and the base vertex picks the chunk: chunk 3
    // starts at vertex 3 x gfx_chunk_vertices. This relies on chunks being stored one after
    // another with equal vertex counts.
    device.context->DrawIndexed(gfx_chunk_indices, 0, static_cast<INT>(gfx_chunk_vertices * static_cast<uint32_t>(chunk)));
}

// The chunks of a set that the vertex buffer holds.
void draw_chunks(dxdevice& device, const GFXVisibleSet& visible, const std::vector<int32_t>& chunks)
{
    const uint32_t count = visible.terrainVertices->ChunkCount();
    for (int32_t chunk : chunks)
        if (chunk >= 0 && static_cast<uint32_t>(chunk) < count)
            draw_chunk(device, chunk);
}

// The reflection draws the ground mirrored in the frame's mean water level,
// as the objects' reflection programs mirror theirs: z becomes 2 level - z,
// folded into the projection so the programs stay shared. The mirror turns
// the winding over, which the technique's clockwise culling expects.
void MirrorRowsInLevel(float rows[4][4], float level)
{
    for (int r = 0; r < 4; ++r) {
        // The translation must be updated before the z column is negated, as it needs the old
        // value. For a row with z factor a and translation d, a(2 level - z) + d equals -a z + (d
        // + 2 level a). At level 10, a point at z 4 is thus drawn at 16.
        rows[r][3] += 2.0f * level * rows[r][2];
        rows[r][2] = -rows[r][2];
    }
}

} // namespace

// Builds a row whose dot product with (x, y, z, 1) is the fog amount: the distance along the
// camera's forward axis, less fogNear, over the fog range. With near 100 and far 500, a point 300
// ahead gives 0.5. The result is not clamped here, so nearer points give negative values and
// farther ones exceed 1.
void TerrainFogRow(const GFXCamera& camera, const GFXView& view, float row[4])
{
    const float range = view.fogFar - view.fogNear;
    // Written as a negated comparison so that a NaN range is caught along with zero and negative
    // ones. The zero row gives an amount of 0 everywhere and avoids the division.
    if (!(range > 0.0f)) {
        std::fill(row, row + 4, 0.0f);
        return;
    }
    const float* f = camera.forward;
    const float eye_f = camera.eye[0] * f[0] + camera.eye[1] * f[1] + camera.eye[2] * f[2];
    for (int i = 0; i < 3; ++i)
        row[i] = f[i] / range;
    row[3] = (-eye_f - view.fogNear) / range;
}

terrain_per_frame TerrainLitConstants(const GFXMapScene& scene)
{
    terrain_per_frame c{};
    const float s = scene.shadow_light.intensity;
    for (int i = 0; i < 3; ++i) {
        c.ambient_color[i] = scene.ambient_color[i];
        // The sun's colour is split into a part that shadows can remove and a part that they
        // cannot. An intensity of 0.75 gives three quarters and one quarter, and the two always
        // add up to the full colour.
        c.sun_color_dependent[i] = scene.sun_color[i] * s;
        c.sun_color_independent[i] = scene.sun_color[i] * (1.0f - s);
        c.sun_vector[i] = scene.sun_direction[i];
        c.camera_focal[i] = scene.camera.eye[i];
        c.distance_fog_color[i] = scene.view.fogColor[i];
    }
    copy_rows(scene.camera.viewProjection, 4, c.render_matrix);
    // Three rows suffice, as the shadow lookup takes no fourth row from the light.
    copy_rows(scene.shadow_light.textureRows, 3, c.shadow_matrix);
    TerrainFogRow(scene.camera, scene.view, c.distance_fog_matrix);
    // A stretch of 2 gives a scale of 1/64 per world unit. Only the first component of each
    // element is filled, the rest staying 0.
    for (int i = 0; i < gfx_splatter_layers; ++i)
        c.texture_scale[i][0] = 1.0f / (scene.splatter[i].stretch * 32.0f);
    return c;
}

void DrawTerrain(dxdevice& device, const GFXMapScene& scene, const GFXVisibleSet& visible,
                 GFXTerrainTechnique technique, const std::shared_ptr<dxshader_resource>& shadow_map)
{
    GFXTerrain_shared_resources* shared = terrain_shared_resources.get();
    if (!shared || &shared->device != &device || !visible.terrainVertices)
        return;
    terrain_fx& fx = *shared->effect;
    terrain_per_frame constants = TerrainLitConstants(scene);
    // Only this local copy is mirrored. The scene's camera matrix stays as it is for the other
    // passes.
    if (technique == GFXTerrainTechnique::reflection)
        MirrorRowsInLevel(constants.render_matrix, visible.reflection.level);
    write_constants(device, *fx.cb_per_frame, constants);

    for (int i = 0; i < gfx_splatter_layers; ++i) {
        // A layer without a texture to give gets the shared empty one, so each layer slot is
        // filled on every draw and cannot keep a texture from an earlier scene.
        std::shared_ptr<dxtexture> layer = GTexture::GetTextureOf(scene.splatter[i].texture);
        if (!layer)
            layer = shared->empty_layer;
        // Each texture goes to all three lit shaders, whichever technique is drawn, which keeps
        // the slots independent of the choice made below.
        for (const char* shader : lit_shaders)
            fx.set_ps_texture(shader, static_cast<uint32_t>(i), layer);
    }
    const std::shared_ptr<dxshader_resource> shadow = shadow_map ? shadow_map : shared->no_shadow;
    for (const char* shader : lit_shaders)
        fx.set_ps_texture(shader, 16, shadow);

    if (!bind_terrain(device, visible))
        return;
    // The cell list and the passes are chosen by the same tests, and must stay paired: the entries
    // carry the water height and lights gathered for that view.
    const std::vector<GFXTerrainCellEntry>& list = technique == GFXTerrainTechnique::above_water   ? visible.mainCells
                                                   : technique == GFXTerrainTechnique::below_water ? visible.belowWaterCells
                                                                                                   : visible.reflectionCells;
    const std::vector<dxeffect_pass>& passes = technique == GFXTerrainTechnique::above_water   ? *fx.above_water
                                               : technique == GFXTerrainTechnique::below_water ? *fx.below_water
                                                                                               : *fx.reflection;
    // The pass is applied once for the whole list. Inside the loop only the per-call constants and
    // the base vertex change.
    device.apply_pass(passes.front());
    const uint32_t chunks = visible.terrainVertices->ChunkCount();
    for (const GFXTerrainCellEntry& entry : list) {
        // An entry beyond the uploaded chunks would read vertices that are not in the buffer.
        if (entry.cell < 0 || static_cast<uint32_t>(entry.cell) >= chunks)
            continue;
        terrain_per_call call{};
        call.water_level = entry.waterHeight;
        // The clamp bounds the copy loop to the fixed light arrays, and a negative count becomes
        // 0. The clamped value is also the one the shader receives.
        call.light_count = std::clamp(entry.lightCount, 0, gfx_max_lights);
        for (int i = 0; i < call.light_count; ++i) {
            std::copy(entry.lights[i].position, entry.lights[i].position + 3, call.light_position[i]);
            std::copy(entry.lights[i].color, entry.lights[i].color + 3, call.light_color[i]);
        }
        write_constants(device, *fx.cb_per_call, call);
        draw_chunk(device, entry.cell);
    }
}

void DrawTerrainShadow(dxdevice& device, const GFXVisibleSet& visible, const GFXShadowLight& light)
{
    GFXTerrain_shared_resources* shared = terrain_shared_resources.get();
    if (!shared || &shared->device != &device || !visible.terrainVertices)
        return;
    terrain_fx& fx = *shared->effect;
    terrain_per_frame c{};
    // Only the light's first three clip rows are copied. The fourth becomes (0, 0, 0, 1), so w is
    // 1 for a ground point and the projection has no perspective division.
    copy_rows(light.clipRows, 3, c.render_matrix);
    c.render_matrix[3][3] = 1.0f;
    write_constants(device, *fx.cb_per_frame, c);
    if (!bind_terrain(device, visible))
        return;
    device.apply_pass(fx.shadow->front());
    draw_chunks(device, visible, visible.shadowCells);
}

void DrawTerrainFogOfWar(dxdevice& device, const GFXVisibleSet& visible, fog_of_war_t& fog,
                         const float render_matrix[4][4], bool alpha_only, float intensity)
{
    GFXTerrain_shared_resources* shared = terrain_shared_resources.get();
    if (!shared || &shared->device != &device || !visible.terrainVertices)
        return;
    terrain_fx& fx = *shared->effect;
    // The texture is fetched before the constants because its size sets the scale below.
    std::shared_ptr<dxrender_target> texture = fog.get_texture(device);
    terrain_per_frame c{};
    copy_rows(render_matrix, 4, c.render_matrix);
    write_constants(device, *fx.cb_per_frame, c);
    terrain_fog_constants f{};
    const float k = fog.cells_per_unit;
    // Turns world units into texture coordinates: with 0.5 cells per unit and a width of 256, x =
    // 256 gives 128 cells, or 0.5. A missing or empty texture gives scale 0 instead of a division
    // by zero.
    f.fog_of_war_scale[0] = texture && texture->width > 0 ? k / static_cast<float>(texture->width) : 0.0f;
    f.fog_of_war_scale[1] = texture && texture->height > 0 ? k / static_cast<float>(texture->height) : 0.0f;
    f.fog_color[3] = intensity;
    write_constants(device, *fx.fog_of_war_cb, f);
    // Both pixel shaders receive the texture, so the choice of technique below needs no binding of
    // its own.
    fx.set_ps_texture("fog_of_war::ps", 0, texture);
    fx.set_ps_texture("fog_of_war::ps_alpha_only", 0, texture);
    if (!bind_terrain(device, visible))
        return;
    device.apply_pass(alpha_only ? fx.fog_of_war_alpha_only->front() : fx.fog_of_war->front());
    draw_chunks(device, visible, visible.fogCells);
}

void DrawCircleCursor(dxdevice& device, const GFXVisibleSet& visible, const float render_matrix[4][4],
                      int32_t chunks_across, int32_t chunks_down, float x, float y, float radius)
{
    // The negated test also turns away a NaN radius, which must not reach the integer casts below.
    if (!(radius > 0.0f))
        return;
    GFXTerrain_shared_resources* shared = terrain_shared_resources.get();
    if (!shared || &shared->device != &device || !visible.terrainVertices)
        return;
    // Truncation toward zero, as the chunk grid counts.
    const int32_t c0 = std::max(0, static_cast<int32_t>((x - radius) / 512.0f));
    // The upper bounds are exclusive, hence the + 1. With x = 1000 and radius 100, 900 / 512 gives
    // 1 and 1100 / 512 gives 2, so columns 1 and 2 are drawn. A circle past the far edge leaves
    // the range empty.
    const int32_t c1 = std::min(chunks_across, static_cast<int32_t>((x + radius) / 512.0f) + 1);
    const int32_t r0 = std::max(0, static_cast<int32_t>((y - radius) / 512.0f));
    const int32_t r1 = std::min(chunks_down, static_cast<int32_t>((y + radius) / 512.0f) + 1);
    terrain_fx& fx = *shared->effect;
    terrain_per_frame c{};
    copy_rows(render_matrix, 4, c.render_matrix);
    c.cursor_center[0] = x;
    c.cursor_center[1] = y;
    c.cursor_radius = radius;
    write_constants(device, *fx.cb_per_frame, c);
    if (!bind_terrain(device, visible))
        return;
    device.apply_pass(fx.circle_cursor->front());
    const uint32_t count = visible.terrainVertices->ChunkCount();
    for (int32_t row = r0; row < r1; ++row)
        for (int32_t column = c0; column < c1; ++column) {
            // Chunks are numbered row by row, so chunks_across must match the grid the vertices
            // were built with.
            const int32_t chunk = column + row * chunks_across;
            if (static_cast<uint32_t>(chunk) < count)
                draw_chunk(device, chunk);
        }
}

// ---- the frame's pass calls ----

void DrawTerrainShadow(GFXViewScene& scene, const GFXVisibleSet& visible, const GFXShadowLight& light)
{
    gfx_frame_pass::Name("DrawTerrainShadow");
    if (dxdevice* device = stage_output().device)
        DrawTerrainShadow(*device, visible, light);
}

void DrawTerrain(GFXViewScene& scene, const GFXVisibleSet& visible, GFXTerrainTechnique technique)
{
    gfx_frame_pass::Name(technique == GFXTerrainTechnique::above_water   ? "DrawTerrain above water"
                         : technique == GFXTerrainTechnique::below_water ? "DrawTerrain below water"
                                                                         : "DrawTerrain reflection");
    dxdevice* device = stage_output().device;
    if (!device)
        return;
    GFXShadowMap* map = engine().shadow_map.get();
    DrawTerrain(*device, scene, visible, technique, map ? map->target : nullptr);
}

void DrawCircleCursor(GFXViewScene& scene, const GFXGroundCircle& circle)
{
    gfx_frame_pass::Name("DrawCircleCursor");
    // The cursor has no visible set passed in, so it takes the one gathered in the scene for its
    // vertices.
    if (dxdevice* device = stage_output().device)
        DrawCircleCursor(*device, scene.gathering.visible, scene.camera.viewProjection, scene.cells_across,
                         scene.cells_down, circle.x, circle.y, circle.radius);
}

void DrawTerrainFogOfWar(GFXViewScene& scene, const GFXVisibleSet& visible, bool alpha_only)
{
    gfx_frame_pass::Name(alpha_only ? "DrawTerrainFogOfWar alpha" : "DrawTerrainFogOfWar");
    dxdevice* device = stage_output().device;
    // The fog object is optional in a scene and is dereferenced for the call, so its test guards
    // the draw along with the device's.
    if (device && scene.fog_of_war)
        DrawTerrainFogOfWar(*device, visible, *scene.fog_of_war, scene.camera.viewProjection, alpha_only,
                            quendral_setting().FogofWarIntensity);
}
