/*
 * Reads four file layouts into one mesh form and derives tangents and GPU buffers from it on
 * demand. load picks the layout by its identifier, fills the arrays, checks the indices and then
 * reads optional chunks. The tangent code relies on that index check and does none of its own.
 * Tangents and buffers are made on first request and kept until unload, so later changes to the
 * arrays do not reach them.
 */
#include "render/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "render/file_reader.h"
#include "render/resource_gpu.h"
#include "render/shared_array_util.h"
#include "util/exception.h"
#include "util/log.h"

namespace {

// The static layouts carry bounds and effect bones. animated3 stores vertices as they lie in
// memory, while animated2 has an older vertex that is converted on load.
enum class layout { static2, static3, animated2, animated3 };

bool pick_layout(const std::string& id, layout& out)
{
    static const struct {
        const char* id;
        layout kind;
    } layouts[] = {{"v002STMB", layout::static2},
                   {"v0003STM", layout::static3},
                   {"v002ANMB", layout::animated2},
                   {"v003ANMB", layout::animated3}};
    for (const auto& l : layouts)
        if (id == l.id) {
            out = l.kind;
            return true;
        }
    return false;
}

// Whether the chunk loop reads another identifier at position p of a file of size s.
bool more_chunks(layout kind, uint64_t p, uint64_t s)
{
    // The layouts differ in how they treat the file's tail. With s = 100, p = 96 lets static3 and
    // animated2 read one more identifier but stops animated3; static2 goes on even at p = 98. The
    // 64-bit arguments keep p + 4 from wrapping.
    switch (kind) {
    case layout::static2: return p < s;
    case layout::static3:
    case layout::animated2: return p + 4 <= s;
    case layout::animated3: return p + 4 < s;
    }
    return false;
}

// In the other two layouts a walk chunk ends in the unknown-chunk exception.
bool allows_walk(layout kind)
{
    return kind == layout::static2 || kind == layout::animated2;
}

void read_bone_names(checked_reader& in)
{
    const uint32_t n = in.u32();
    // An entry takes at least 5 bytes, one byte and a 32-bit length, which bounds the loop by the
    // file's size. The names are skipped, not kept.
    in.require(n, 5);
    for (uint32_t i = 0; i < n; ++i) {
        in.u8();
        in.skip(in.u32());
    }
}

// The old animated vertex: one float bone value, the whole weight on it.
// Converted in pieces that grow as the bytes arrive, as checked_reader::array.
void read_converted_vertices(checked_reader& in, stx::shared_array<GMesh::GAnimatedVertex>& out, uint32_t count)
{
    in.require(count, 36);
    std::vector<GMesh::GAnimatedVertex> converted;
    for (uint32_t i = 0; i < count; ++i) {
        // Grows by at most 16384 vertices at a time: a count of 20000 resizes to 16384 and then to
        // 20000.
        if (i == converted.size())
            converted.resize(std::min<size_t>(count, converted.size() + 16384));
        float v[9];
        in.bytes(v, sizeof v);
        GMesh::GAnimatedVertex& a = converted[i];
        // Copies eight floats from position onwards, so these 32 bytes of GAnimatedVertex must
        // keep the file's order.
        std::memcpy(a.position, v, 8 * sizeof(float));
        // A file's NaN or out-of-range value would make the conversion undefined.
        float bone = v[8];
        // The negated test also catches NaN, which fails every comparison. NaN and -1 become 0,
        // 2.7 is cut to 2 and 300 ends as 255.
        if (!(bone >= 0.0f))
            bone = 0.0f;
        if (bone > 255.0f)
            bone = 255.0f;
        a.bone_ids[0] = static_cast<uint8_t>(bone);
        a.bone_weights[0] = 255;
    }
    resize_zeroed(out, count);
    if (count != 0)
        std::memcpy(static_cast<void*>(out.get()), converted.data(), count * sizeof(GMesh::GAnimatedVertex));
}

// Scales v to length 1, or sets it to the fallback x, y, z. A zero vector gives 0/0, which is NaN;
// testing the quotients instead of the length catches NaN components as well.
void normalise_or(float v[3], float x, float y, float z)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float n[3] = {v[0] / length, v[1] / length, v[2] / length};
    if (std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2])) {
        v[0] = n[0], v[1] = n[1], v[2] = n[2];
    } else {
        v[0] = x, v[1] = y, v[2] = z;
    }
}

// Adds each triangle's u and v directions to its three corners, then normalises the sums. out must
// start zeroed, and each index must be below count.
template <class Vertex>
void compute_tangents(const Vertex* vertices, const uint16_t* indices, uint32_t triangles,
                      GMesh::GTangentVectors* out, uint32_t count)
{
    for (uint32_t t = 0; t < triangles; ++t) {
        const Vertex& a = vertices[indices[3 * t]];
        const Vertex& b = vertices[indices[3 * t + 1]];
        const Vertex& c = vertices[indices[3 * t + 2]];
        float e1[3], e2[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = b.position[k] - a.position[k];
            e2[k] = c.position[k] - a.position[k];
        }
        const float du1 = b.uv[0] - a.uv[0], dv1 = b.uv[1] - a.uv[1];
        const float du2 = c.uv[0] - a.uv[0], dv2 = c.uv[1] - a.uv[1];
        // Determinant of the two uv edges, used to solve for the directions in which u and v grow.
        // With uv edges (1, 0) and (0, 1) it is -1, and tu comes out as e1, tv as e2. Zero means
        // that the uv corners lie on one line, and the default axes stay.
        const float d = du2 * dv1 - dv2 * du1;
        float tu[3] = {1, 0, 0}, tv[3] = {0, 1, 0};
        if (d != 0.0f) {
            for (int k = 0; k < 3; ++k) {
                tu[k] = (dv1 * e2[k] - dv2 * e1[k]) / d;
                tv[k] = (du2 * e1[k] - du1 * e2[k]) / d;
            }
            // Normalised per triangle, so a large triangle weighs no more than a small one in the
            // corner sums.
            normalise_or(tu, 1, 0, 0);
            normalise_or(tv, 0, 1, 0);
        }
        for (uint16_t corner : {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]})
            for (int k = 0; k < 3; ++k) {
                out[corner].tangent_u[k] += tu[k];
                out[corner].tangent_v[k] += tv[k];
            }
    }
    // A vertex that no triangle uses still has zero sums and gets the axes (1, 0, 0) and (0, 1,
    // 0).
    for (uint32_t i = 0; i < count; ++i) {
        normalise_or(out[i].tangent_u, 1, 0, 0);
        normalise_or(out[i].tangent_v, 0, 1, 0);
    }
}

} // namespace

GMesh::~GMesh()
{
    unload();
}

void GMesh::log_error(const char* text) const
{
    program_log() << "Mesh Load Error \"" << name << "\" " << text << std::endl;
}

// A wrong identifier or an index out of range is logged and returns false; counts too large for
// the file and unknown chunks throw instead.
bool GMesh::load(const std::shared_ptr<stx::abstract_reader>& stream)
{
    checked_reader in(*stream);
    layout kind;
    if (!pick_layout(in.fixed(8), kind)) {
        log_error("invalid file ID");
        return false;
    }
    const bool is_static = kind == layout::static2 || kind == layout::static3;
    animated = !is_static;
    vertex_count = in.u32();
    triangle_count = in.u32();
    if (is_static) {
        float box[8];
        in.bytes(box, sizeof box);
        for (int k = 0; k < 3; ++k) {
            bounds.minimum[k] = box[k];
            bounds.maximum[k] = box[3 + k];
            bounds.centre[k] = (box[k] + box[3 + k]) / 2;
        }
        bounds.radius = box[6];
        bounds.horizontal_radius = box[7];
        effect_bone_count = in.u32();
        bounds_unsettled = true;
    }
    // Has to precede the multiplication: at 6 bytes a triangle, a 32-bit file size allows at most
    // 715827882 triangles, and three times that still fits. Unchecked, 1431655766 triangles would
    // wrap to 2 indices.
    in.require(triangle_count, 6);
    in.array(indices, 3 * triangle_count);
    if (is_static) {
        in.array(static_vertices, vertex_count);
        in.array(effect_bones, effect_bone_count);
    } else if (kind == layout::animated3) {
        in.array(animated_vertices, vertex_count);
    } else {
        read_converted_vertices(in, animated_vertices, vertex_count);
    }
    // Every later reader indexes the vertex arrays with these.
    for (uint32_t i = 0; i < indices.size(); ++i)
        if (indices[i] >= vertex_count) {
            log_error("index out of range");
            unload();
            return false;
        }

    // Default eye point, one box length in front of the minimum on the second axis: for -10 to 30
    // it is 2 * -10 - 30 = -50. It must be set before the chunk loop, where a port chunk
    // overwrites the whole portrait.
    if (is_static) {
        portrait.eye[0] = bounds.centre[0];
        portrait.eye[1] = 2 * bounds.minimum[1] - bounds.maximum[1];
        portrait.eye[2] = bounds.centre[2];
    } else {
        portrait.eye[0] = 0;
        portrait.eye[1] = -500;
        portrait.eye[2] = 0;
    }

    while (more_chunks(kind, in.position(), in.size())) {
        // port is read straight into the struct, so its memory layout is the file format. In
        // static2 an unknown identifier is passed over, and reading goes on with the next four
        // bytes.
        const std::string chunk = in.fixed(4);
        if (chunk == "walk" && allows_walk(kind))
            in.skip(4);
        else if (chunk == "port")
            in.bytes(&portrait, sizeof portrait);
        else if (chunk == "bnms")
            read_bone_names(in);
        else if (kind != layout::static2)
            throw stx::critical_exception() << "unknown chunk";
    }
    return true;
}

// Emptying tangents matters beyond memory, since ComputeTangents takes a filled array as done.
// Buffers already handed out live on with their holders.
void GMesh::unload()
{
    vertex_count = 0;
    triangle_count = 0;
    effect_bone_count = 0;
    bounds_unsettled = false;
    static_vertices.reset(0);
    animated_vertices.reset(0);
    tangents.reset(0);
    indices.reset(0);
    effect_bones.reset(0);
    static_vertex_buffer.reset();
    animated_vertex_buffer.reset();
    tangent_buffer.reset();
    index_buffer.reset();
}

// Sizes the arrays for a caller that fills them itself. All entries start as zero, and the vertex
// array of the other kind is emptied.
void GMesh::Shape(uint32_t vertices, uint32_t triangles, bool is_animated)
{
    vertex_count = vertices;
    triangle_count = triangles;
    animated = is_animated;
    resize_zeroed(indices, 3 * triangles);
    if (is_animated) {
        resize_zeroed(animated_vertices, vertices);
        static_vertices.reset(0);
    } else {
        resize_zeroed(static_vertices, vertices);
        animated_vertices.reset(0);
    }
}

// The device counts only in the call that creates the buffer. Callers choose between this and the
// animated variant by the animated flag, as the other kind's array is empty after load.
std::shared_ptr<dxvertex_buffer_base> GMesh::GetStaticVertexBuffer(dxdevice& device)
{
    if (!static_vertex_buffer)
        static_vertex_buffer = resource_gpu_layer().create_vertex_buffer(
            device, sizeof(GStaticVertex), static_vertices.size(), static_vertices.get());
    return static_vertex_buffer;
}

std::shared_ptr<dxvertex_buffer_base> GMesh::GetAnimatedVertexBuffer(dxdevice& device)
{
    if (!animated_vertex_buffer)
        animated_vertex_buffer = resource_gpu_layer().create_vertex_buffer(
            device, sizeof(GAnimatedVertex), animated_vertices.size(), animated_vertices.get());
    return animated_vertex_buffer;
}

std::shared_ptr<dxindex_buffer> GMesh::GetIndexBuffer(dxdevice& device)
{
    if (!index_buffer)
        index_buffer = resource_gpu_layer().create_index_buffer(device, indices.size(), indices.get());
    return index_buffer;
}

void GMesh::ComputeTangents()
{
    if (!tangents.empty())
        return;
    resize_zeroed(tangents, vertex_count);
    if (animated)
        compute_tangents(animated_vertices.get(), indices.get(), triangle_count, tangents.get(),
                         tangents.size());
    else
        compute_tangents(static_vertices.get(), indices.get(), triangle_count, tangents.get(),
                         tangents.size());
}

std::shared_ptr<dxvertex_buffer_base> GMesh::GetTangentBuffer(dxdevice& device)
{
    // Comes first because the buffer is filled from the tangents array.
    ComputeTangents();
    if (!tangent_buffer)
        tangent_buffer = resource_gpu_layer().create_vertex_buffer(device, sizeof(GTangentVectors),
                                                                   tangents.size(), tangents.get());
    return tangent_buffer;
}
