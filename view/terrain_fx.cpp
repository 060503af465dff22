#include "view/terrain_fx.h"

#include <cstring>

#include "platform/gl_context.h"
#include "render/builtin_effects.h"
#include "render/dxdevice.h"
#include "render/raster.h"
#include "render/texture.h"
#include "scene/terrain_vertices.h"
#include "util/trace.h"
#include "view/empty_texel.h"

namespace {

constexpr int needed_texture_units = 17;

} // namespace

terrain_fx::terrain_fx(dxdevice& device)
    : dxeffect("terrain", device, builtin_effect("terrain").first, builtin_effect("terrain").second),
      above_water(&get_technique("above_water")), below_water(&get_technique("below_water")),
      circle_cursor(&get_technique("circle_cursor")), fog_of_war(&get_technique("fog_of_war")),
      fog_of_war_alpha_only(&get_technique("fog_of_war_alpha_only")),
      reflection(&get_technique("reflection")), shadow(&get_technique("shadow")),
      water(&get_technique("water")), wireframe(&get_technique("wireframe")),
      cb_per_frame(get_constant_buffer("cb_per_frame")),
      fog_of_war_cb(get_constant_buffer("fog_of_war::cb")),
      cb_per_call(get_constant_buffer("cb_per_call"))
{
    // A software rasterizer filters anisotropically at about twelve times
    // the cost of trilinear filtering (1.4 s against 0.12 s for a 1920 x 1080
    // terrain on llvmpipe): there the layers are sampled trilinear.
    if (platform::gl_renderer().find("llvmpipe") != std::string::npos) {
        const dxcom<ID3D11SamplerState>& linear = sampler_states["samp_linear_wrap"];
        for (const char* shader : {"above_water::ps", "below_water::ps", "reflection::ps"}) {
            dxpixel_shader_record& record = pixel_shaders[shader];
            // Only slot 0 is swapped; a shader without samplers, or a missing linear sampler,
            // leaves the record as it was.
            if (!record.samplers.empty() && linear)
                record.samplers[0] = linear;
        }
    }
}

pathmap_fx::pathmap_fx(dxdevice& device)
    : dxeffect("pathmap", device, builtin_effect("pathmap").first, builtin_effect("pathmap").second),
      render(&get_technique("render")), cb_per_frame(get_constant_buffer("cb_per_frame"))
{
}

std::vector<uint16_t> TerrainChunkIndices()
{
    std::vector<uint16_t> indices;
    indices.reserve(gfx_chunk_indices);
    for (uint16_t r = 0; r < 16; ++r)
        for (uint16_t c = 0; c < 16; ++c) {
            // Rows are 17 vertices wide because 16 cells have 17 edges. For r = 2, c = 3, e is 37
            // and the triangles are 37, 38, 55 and 37, 55, 54. The last cell has e = 270 and
            // reaches 288, the last of the chunk's 289 vertices.
            const uint16_t e = static_cast<uint16_t>(17 * r + c);
            for (uint16_t i : {e, uint16_t(e + 1), uint16_t(e + 18), e, uint16_t(e + 18), uint16_t(e + 17)})
                indices.push_back(i);
        }
    return indices;
}

// The device is kept by reference, so it must outlive this object.
GFXTerrain_shared_resources::GFXTerrain_shared_resources(dxdevice& d) : device(d)
{
    effect = std::make_shared<terrain_fx>(d);
    const std::vector<uint16_t> indices = TerrainChunkIndices();
    chunk_indices = d.create_index_buffer(gfx_chunk_indices, indices.data());
    dxinput_elements elements;
    // The formats add up to 8 + 12 + 4 + 4 + 4 + 4 x 4 = 48 bytes, the size of one terrain vertex;
    // a change here has to go with one in the vertex data.
    elements.add("position", 0, DXGI_FORMAT_R16G16B16A16_SINT, 0, false, 0);
    elements.add("normal", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0);
    elements.add("inv_fog_range", 0, DXGI_FORMAT_R32_FLOAT, 0, false, 0);
    elements.add("inv_turbulance_range", 0, DXGI_FORMAT_R32_FLOAT, 0, false, 0);
    elements.add("water_color", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, false, 0);
    for (uint32_t k = 0; k < 4; ++k)
        elements.add("splatter", k, DXGI_FORMAT_R8G8B8A8_UNORM, 0, false, 0);
    // An input layout is checked against a vertex shader's input signature, so the effect has to
    // exist first, and the path map gets its own layout from the same elements.
    layout = d.create_input_layout(effect->above_water->front(), elements);
    pathmap_effect = std::make_shared<pathmap_fx>(d);
    pathmap_layout = d.create_input_layout(pathmap_effect->render->front(), elements);
    empty_layer = GFXEmptyTexel(d);
    // The largest finite float.
    const float farthest = 3.4028235e38f;
    no_shadow = GFXMakeTexel(d, DXGI_FORMAT_R32_FLOAT, &farthest);
}

std::shared_ptr<dxvertex_buffer_base> GFXTerrain_shared_resources::Upload(
    const std::shared_ptr<GTerrainVertexBuffer>& vertices)
{
    if (!vertices || vertices->vertex_count == 0)
        return nullptr;
    // A first lookup adds an empty entry, whose expired source fails the test below and so leads
    // to a new buffer.
    uploaded& entry = uploads_[vertices.get()];
    bool fresh = false;
    if (entry.source.lock() != vertices || !entry.buffer || entry.buffer->count != vertices->vertex_count) {
        // Another map at the same address, or the first upload: everything anew.
        entry.source = vertices;
        entry.buffer = device.create_vertex_buffer(GTerrainVertexBuffer::vertex_size, vertices->vertex_count, nullptr);
        // The new buffer starts without data, so every chunk is marked, even those an earlier copy
        // had already taken.
        for (uint32_t k = 0; k < vertices->ChunkCount(); ++k)
            vertices->MarkDirty(k);
        fresh = true;
        // Drop the copies of maps that are gone.
        for (auto it = uploads_.begin(); it != uploads_.end();)
            it = it->second.source.expired() ? uploads_.erase(it) : std::next(it);
    }
    if (vertices->dirty_count == 0)
        return entry.buffer;
    // A fresh buffer is written whole; else only the dirty cells, the rest kept.
    auto* out = static_cast<uint8_t*>(device.map_vertex_buffer(fresh, *entry.buffer));
    // 289 x 48 = 13872 bytes, so chunk 3 starts at byte 41616 in both the source and the copy.
    const size_t chunk_bytes = size_t(gfx_chunk_vertices) * GTerrainVertexBuffer::vertex_size;
    for (uint32_t k = 0; k < vertices->ChunkCount() && vertices->dirty_count > 0; ++k) {
        if (!vertices->dirty[k])
            continue;
        std::memcpy(out + k * chunk_bytes, vertices->bytes.data() + k * chunk_bytes, chunk_bytes);
        vertices->ClearDirty(k);
        ++uploaded_chunks;
    }
    device.unmap_buffer(*entry.buffer);
    return entry.buffer;
}

void SetUp_TerrainEffects()
{
    // The overload writes the trace itself, so each path logs it once.
    if (raster.device)
        SetUp_TerrainEffects(*raster.device);
    else
        stx::trace("shared effects", "SetUp_TerrainEffects");
}

void SetUp_TerrainEffects(dxdevice& device)
{
    stx::trace("shared effects", "SetUp_TerrainEffects");
    // Tested before anything is made: a refused device leaves the shared pointer unset, and
    // release then returns early.
    const int units = platform::gl_pixel_texture_units();
    if (units < needed_texture_units) {
        device.log << "Terrain: the device samples " << units << " textures, the terrain needs "
                   << needed_texture_units << std::endl;
        return;
    }
    terrain_shared_resources = std::make_shared<GFXTerrain_shared_resources>(device);
    terrain_shared_resources->circle_cursor = raster.TextureManager.Get("Resource/Other/CircleCursor");
}

void Release_TerrainEffects()
{
    stx::trace("shared effects", "Release_TerrainEffects");
    if (!terrain_shared_resources)
        return;
    // The texture is held by a plain pointer that the reset would not give back, so its use is
    // returned while the pointer can still be read.
    if (terrain_shared_resources->circle_cursor)
        raster.TextureManager.Release(terrain_shared_resources->circle_cursor);
    terrain_shared_resources.reset();
}
