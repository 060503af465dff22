// A mesh of the mesh manager: an indexed triangle mesh from a "vym" file,
// static (one rigid shape) or animated (every vertex follows up to four
// bones). Loading fills memory only; GPU buffers and tangents are made when
// the renderer first asks for them, on the render thread, without a lock
// (the caller holds a use, so the mesh is not unloaded meanwhile).
//
// Bounds (mesh_bounds.cpp) are settled under the two process-wide bounds
// locks of bounds_cache.h; the ray tests take no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "render/bounds.h"
#include "render/resource.h"

class dxdevice;
class dxvertex_buffer_base;
class dxindex_buffer;
class GAnimation;

class GMesh : public CResourceManaged {
public:
    struct GStaticVertex {
        float position[3];
        float normal[3];
        float uv[2];
    };
    struct GAnimatedVertex {
        float position[3]; // bind pose
        float normal[3];
        float uv[2];
        uint8_t bone_ids[4];     // three times the bone index
        uint8_t bone_weights[4]; // weight times 255
    };
    struct GTangentVectors {
        float tangent_u[3];
        float tangent_v[3];
    };
    struct GEffectBone {
        uint32_t values[6];
    };
    struct GPortraitCamera {
        float eye[3] = {0, 0, 0};
        float direction[3] = {0, 1, 0};
        float up[3] = {0, 0, 1};
        float field_of_view = 60;
    };

    ~GMesh() override;

    bool load(const std::shared_ptr<stx::abstract_reader>& stream) override;
    bool is_loaded() const override { return vertex_count != 0 || effect_bone_count != 0; }
    void unload() override;

    std::shared_ptr<dxvertex_buffer_base> GetStaticVertexBuffer(dxdevice& device);
    std::shared_ptr<dxvertex_buffer_base> GetAnimatedVertexBuffer(dxdevice& device);
    std::shared_ptr<dxindex_buffer> GetIndexBuffer(dxdevice& device);
    std::shared_ptr<dxvertex_buffer_base> GetTangentBuffer(dxdevice& device);
    // Fills the tangent array from the vertices when it is empty.
    void ComputeTangents();

    const GBoundsRecord& GetBounds();
    const GBoundsRecord& GetAnimatedBounds(const GAnimation& animation);
    void IntersectRay(const float world[3][4], const float origin[3], const float direction[3],
                      const float depth_plane[4], float& best_depth, bool& hit) const;
    void IntersectRayAnimated(const GAnimation& animation, float time, const float world[3][4],
                              const float origin[3], const float direction[3],
                              const float depth_plane[4], float& best_depth, bool& hit) const;

    // Sizes the arrays of a mesh made in code; the caller fills them.
    void Shape(uint32_t vertices, uint32_t triangles, bool is_animated);

    std::shared_ptr<dxvertex_buffer_base> static_vertex_buffer;
    std::shared_ptr<dxvertex_buffer_base> animated_vertex_buffer;
    std::shared_ptr<dxvertex_buffer_base> tangent_buffer;
    std::shared_ptr<dxindex_buffer> index_buffer;
    stx::shared_array<GStaticVertex> static_vertices;
    stx::shared_array<GAnimatedVertex> animated_vertices;
    stx::shared_array<GTangentVectors> tangents;
    stx::shared_array<uint16_t> indices;
    uint32_t vertex_count = 0;
    uint32_t triangle_count = 0;
    bool animated = false;
    uint32_t effect_bone_count = 0;
    stx::shared_array<GEffectBone> effect_bones;
    GPortraitCamera portrait;
    GBoundsRecord bounds;
    std::atomic<bool> bounds_unsettled{false}; // read before the bounds lock is taken
    std::unordered_map<int32_t, GBoundsRecord> animated_bounds; // by animation id
    // Level-of-detail chain, linked by the templates that use the mesh: the
    // coarser mesh replaces this one from its switch distance on.
    GMesh* lower_detail = nullptr;
    GMesh* higher_detail = nullptr;
    float switch_distance = 0.0f;

private:
    void log_error(const char* text) const;
};

static_assert(sizeof(GMesh::GStaticVertex) == 32);
static_assert(sizeof(GMesh::GAnimatedVertex) == 40);
static_assert(sizeof(GMesh::GTangentVectors) == 24);
static_assert(sizeof(GMesh::GEffectBone) == 24);
static_assert(sizeof(GMesh::GPortraitCamera) == 40);
