// Builds the bytes of walk-mesh files for the tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pathfinding/path_mesh_cache.h"
#include "util/memfile.h"

namespace walk_mesh_file {

struct vertex {
    float x, y, z;
};

inline void put_u32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void put_f32(std::string& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_u32(out, bits);
}

// Bounds and radii are those of the vertices; counts as given unless
// vertex_count / triangle_count override them.
inline std::string build(const std::vector<vertex>& vertices, const std::vector<uint16_t>& indices,
                         const char* tag = "WALK", int64_t vertex_count = -1, int64_t triangle_count = -1)
{
    std::string out(tag, 4);
    put_u32(out, static_cast<uint32_t>(vertex_count >= 0 ? vertex_count : int64_t(vertices.size())));
    put_u32(out, static_cast<uint32_t>(triangle_count >= 0 ? triangle_count : int64_t(indices.size() / 3)));
    vertex lo = vertices.front(), hi = vertices.front();
    float radius = 0, flat = 0;
    for (const vertex& v : vertices) {
        lo = {std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
        hi = {std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
        radius = std::fmax(radius, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
        flat = std::fmax(flat, std::sqrt(v.x * v.x + v.y * v.y));
    }
    for (float f : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, radius, flat})
        put_f32(out, f);
    for (uint16_t i : indices)
        out += std::string{static_cast<char>(i & 0xFF), static_cast<char>(i >> 8)};
    for (const vertex& v : vertices)
        for (float f : {v.x, v.y, v.z})
            put_f32(out, f);
    return out;
}

// A ramp rising from the ground along x = 0 to height 16 at x = 64, 32 wide.
// The first triangle is written clockwise.
inline std::string ramp()
{
    return build({{0, 0, 0}, {0, 32, 0}, {64, 0, 16}, {64, 32, 16}}, {0, 1, 2, 1, 3, 2});
}

// The mesh read from file bytes; empty when the reader refuses them.
inline std::shared_ptr<gpath_mesh_real> read(const std::string& bytes)
{
    auto mesh = std::make_shared<gpath_mesh_real>();
    auto stream = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return ReadWalkMeshChunk(*mesh, *stream) ? mesh : nullptr;
}

} // namespace walk_mesh_file
