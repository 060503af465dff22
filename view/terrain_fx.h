// The terrain's shared render resources: the effect "terrain" with its nine
// techniques and three constant buffers, the one chunk index buffer (two
// triangles per cell of a 16 x 16-cell chunk, 1536 indices), the input
// layout of the 48-byte terrain vertex and the ground circle's texture; and
// the device copies of the maps' terrain vertices, which take only the cells
// the map marked dirty.
//
// Layer textures: the lit pixel shaders sample 16 layers and the shadow map
// on 17 texture units of their own. Every GL 4.5 driver this engine meets
// has more (llvmpipe 32); a device with fewer than 17 is refused at set-up
// with the log line "Terrain: the device samples N textures, the terrain
// needs 17" and the terrain is not drawn. A texture array would need every
// layer of one size and format, which the map's palette does not promise.
// A layer without a texture samples a 1 x 1 texel of (0, 0, 0, 0), as an
// empty slot reads in Direct3D: it never shows. The layers are
// filtered anisotropically ("samp_anisotropic_wrap"), but trilinear on a
// software rasterizer (llvmpipe), where anisotropy costs twelve times as much.
//
// Threads: the render thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "render/dxbuffer.h"
#include "render/dxeffect.h"

class dxdevice;
class dxtexture;
class GTexture;
struct GTerrainVertexBuffer;

inline constexpr uint32_t gfx_chunk_indices = 1536;
inline constexpr uint32_t gfx_chunk_vertices = 289;

// Container "terrain".
class terrain_fx : public dxeffect {
public:
    explicit terrain_fx(dxdevice& device);

    std::vector<dxeffect_pass>* above_water;
    std::vector<dxeffect_pass>* below_water;
    std::vector<dxeffect_pass>* circle_cursor;
    std::vector<dxeffect_pass>* fog_of_war;
    std::vector<dxeffect_pass>* fog_of_war_alpha_only;
    std::vector<dxeffect_pass>* reflection;
    std::vector<dxeffect_pass>* shadow;
    std::vector<dxeffect_pass>* water;
    std::vector<dxeffect_pass>* wireframe;
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
    std::shared_ptr<dxconstant_buffer_base> fog_of_war_cb;
    std::shared_ptr<dxconstant_buffer_base> cb_per_call;
};

// Container "pathmap": the path map laid over the ground. Made with the
// terrain's resources; no pass of the frame draws with it.
class pathmap_fx : public dxeffect {
public:
    explicit pathmap_fx(dxdevice& device);

    std::vector<dxeffect_pass>* render;
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
};

// "cb_per_frame" of the path map, 80 bytes.
struct pathmap_per_frame {
    float render_matrix[4][4];
    float inv_pathmap_dimension[2];
    float pad0[2];
};
static_assert(sizeof(pathmap_per_frame) == 80);

// "cb_per_frame", 496 bytes.
struct terrain_per_frame {
    float ambient_color[3];
    float pad0;
    float sun_color_independent[3];
    float pad1;
    float sun_color_dependent[3];
    float pad2;
    float sun_vector[3];
    float pad3;
    float camera_focal[3];
    float pad4;
    float render_matrix[4][4];
    float shadow_matrix[3][4];
    float distance_fog_matrix[4];
    float distance_fog_color[3];
    float cursor_radius;
    float cursor_center[2];
    float pad5[2];
    float texture_scale[16][4]; // element i in [i][0]
};
static_assert(sizeof(terrain_per_frame) == 496);

// "cb_per_call", 208 bytes.
struct terrain_per_call {
    float water_level;
    int32_t light_count;
    float pad0[2];
    float light_position[6][4];
    float light_color[6][4];
};
static_assert(sizeof(terrain_per_call) == 208);

// "fog_of_war::cb", 32 bytes.
struct terrain_fog_constants {
    float fog_of_war_scale[2];
    float pad0[2];
    float fog_color[4];
};
static_assert(sizeof(terrain_fog_constants) == 32);

// The 1536 chunk indices: for each row r and column c of the chunk's cells,
// with e = 17 r + c: e, e + 1, e + 18, e, e + 18, e + 17.
std::vector<uint16_t> TerrainChunkIndices();

struct GFXTerrain_shared_resources {
    // Makes every member but the circle texture.
    explicit GFXTerrain_shared_resources(dxdevice& device);

    // The device copy of a map's terrain vertices, made on first use, with
    // the dirty cells copied in and their marks cleared. Returns it.
    std::shared_ptr<dxvertex_buffer_base> Upload(const std::shared_ptr<GTerrainVertexBuffer>& vertices);
    // Cells copied by the uploads so far (for tests and timings).
    uint64_t uploaded_chunks = 0;

    dxdevice& device;
    std::shared_ptr<dxindex_buffer> chunk_indices;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> layout;
    std::shared_ptr<terrain_fx> effect;
    // The terrain vertex's elements against the path map's vertex shader.
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> pathmap_layout;
    std::shared_ptr<pathmap_fx> pathmap_effect;
    GTexture* circle_cursor = nullptr; // one counted use
    std::shared_ptr<dxtexture> empty_layer; // the device's empty texel (view/empty_texel.h)
    // Stands in for a missing shadow map: one texel beyond every depth.
    std::shared_ptr<dxtexture> no_shadow;

private:
    struct uploaded {
        std::weak_ptr<GTerrainVertexBuffer> source;
        std::shared_ptr<dxvertex_buffer_base> buffer;
    };
    // By the source's address; an entry whose source went is made anew.
    std::map<const GTerrainVertexBuffer*, uploaded> uploads_;
};

inline std::shared_ptr<GFXTerrain_shared_resources> terrain_shared_resources;

// Engine set-up and shut-down (named at the trace point "shared effects").
// Without a device, or on one with too few texture units (logged), the
// terrain stays undrawn.
void SetUp_TerrainEffects();
void SetUp_TerrainEffects(dxdevice& device);
// The circle texture given back, then the effect's resources dropped.
void Release_TerrainEffects();
