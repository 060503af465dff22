// Writers of the engine's resource files: meshes ("vym", all four layouts),
// animations ("vya") and DDS textures. The test fixtures and the sample data
// are made with them; each returns the file's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/mesh.h"

namespace assets {

// Little-endian bytes.
class byte_writer {
public:
    byte_writer& u32(uint32_t v) { return raw(&v, 4); }
    byte_writer& u16(uint16_t v) { return raw(&v, 2); }
    byte_writer& u8(uint8_t v) { return raw(&v, 1); }
    byte_writer& f32(float v) { return raw(&v, 4); }
    byte_writer& floats(std::initializer_list<float> values);
    byte_writer& tag(const std::string& id) { return raw(id.data(), id.size()); }
    // 32-bit length and the bytes.
    byte_writer& name(const std::string& text);
    byte_writer& raw(const void* data, size_t n);
    std::string bytes;
};

// A mesh file. Static layouts use static_vertices, the box, the radii and the
// effect bones; "v003ANMB" uses animated_vertices; "v002ANMB" writes the
// position, normal and uv of animated_vertices with bone_values.
struct mesh_spec {
    std::string id = "v002STMB";
    std::vector<GMesh::GStaticVertex> static_vertices;
    std::vector<GMesh::GAnimatedVertex> animated_vertices;
    std::vector<float> bone_values;
    std::vector<uint16_t> indices;
    std::vector<GMesh::GEffectBone> effect_bones;
    float box_minimum[3] = {0, 0, 0};
    float box_maximum[3] = {0, 0, 0};
    float radius = 0;
    float horizontal_radius = 0;
    std::string chunks; // written after the arrays as they stand
};
std::string mesh_file(const mesh_spec& mesh);
// Sets the box and radii of a static spec from its vertices.
void fit_bounds(mesh_spec& mesh);

std::string walk_chunk();
std::string portrait_chunk(const GMesh::GPortraitCamera& camera);
std::string mesh_bone_names_chunk(const std::vector<std::pair<uint8_t, std::string>>& names);

// A rigid transform: unit quaternion (x, y, z, w), then a translation.
using transform = std::array<float, 7>;
constexpr transform identity_transform{0, 0, 0, 1, 0, 0, 0};

struct animation_spec {
    uint32_t frames = 1;
    float duration = 0.25f;
    float box_minimum[3] = {0, 0, 0};
    float box_maximum[3] = {0, 0, 0};
    float radius = 0;
    float horizontal_radius = 0;
    std::string chunks;
};
std::string animation_file(const animation_spec& animation);
// Transforms frame by frame, bone by bone within a frame.
std::string mesh_transforms_chunk(const std::vector<uint32_t>& bone_words,
                                  const std::vector<transform>& transforms);
std::string effect_transforms_chunk(uint32_t bones, const std::vector<transform>& transforms);
// tag "meshbnms" or "efctbnms".
std::string bone_names_chunk(const std::string& tag, const std::vector<std::pair<uint8_t, std::string>>& names);
std::string events_chunk(const std::vector<std::pair<uint32_t, float>>& events);
std::string effect_property_chunk(uint32_t id, const std::vector<uint32_t>& values,
                                  const std::vector<uint32_t>& frame_values);
std::string root_positions_chunk(const std::vector<std::array<float, 3>>& positions);

// Uncompressed R8G8B8A8 levels (level 0 first, each width x height x 4 bytes).
std::string dds_rgba(uint32_t width, uint32_t height, const std::vector<std::string>& levels);
// BC1 blocks (8 bytes per 4 x 4 block) of one level.
std::string dds_dxt1(uint32_t width, uint32_t height, const std::string& blocks);
// One 8-bit luminance level, rows width bytes long.
std::string dds_luminance(uint32_t width, uint32_t height, const std::string& pixels);

// The sample models.
mesh_spec geo_sphere();   // unit sphere through the 26 outer points of a 3 x 3 x 3 grid
mesh_spec textured_cube(); // the unit cube, four vertices per face
// A two-bone banner: a pole (bone 0) and a cloth (bone 1), "v003ANMB".
mesh_spec banner();
// Its waving animation, frames frames long, with bone names and events.
animation_spec banner_wave(uint32_t frames);

} // namespace assets
