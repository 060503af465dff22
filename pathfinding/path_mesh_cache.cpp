/*
 * Turns "vyk" files or twelve script numbers into checked walk meshes and hands out shared ones by
 * normalised name. Both load and create ask begin_lookup first and build only on a miss. A mesh
 * enters the tables after its last check, so a failed build leaves nothing there. Weak entries
 * answer the lookups, while the strong table keeps script meshes alive and is the one find reads.
 */
#include "pathfinding/path_mesh_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "util/log.h"
#include "util/pack_manager.h"

namespace {

// Assembled least significant byte first, so the result does not depend on the host's byte order:
// bytes 1, 2, 0, 0 give 513.
uint32_t read_u32(stx::abstract_reader& in)
{
    uint8_t b[4];
    in.read(b, 4);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

float read_f32(stx::abstract_reader& in)
{
    const uint32_t bits = read_u32(in);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

cpath_vec3 read_vec3(stx::abstract_reader& in)
{
    // Separate declarators are evaluated left to right. As arguments of one function call the
    // three reads could run in another order and mix up the axes.
    const float x = read_f32(in), y = read_f32(in), z = read_f32(in);
    return {x, y, z};
}

// A walk mesh belongs to one object: a coordinate beyond twice the widest map
// (32 x 1008 units) is damage, and would reach the cell conversions of the lifts.
bool usable_coordinate(float v)
{
    return v >= -walk_mesh_coordinate_limit && v <= walk_mesh_coordinate_limit; // false for NaN
}

bool usable_vertex(const cpath_vec3& v)
{
    return usable_coordinate(v.x) && usable_coordinate(v.y) && usable_coordinate(v.z);
}

void refuse_vertex(const char* where, const cpath_vec3& v)
{
    program_log() << "walk mesh refused: " << where << " vertex (" << v.x << ", " << v.y << ", " << v.z
                  << ") is not finite or lies beyond " << walk_mesh_coordinate_limit << std::endl;
}

} // namespace

bool ReadWalkMeshChunk(gpath_mesh_real& mesh, stx::abstract_reader& in)
{
    char tag[4];
    in.read(tag, 4);
    if (std::memcmp(tag, "WALK", 4) != 0)
        return false;
    const uint32_t vertex_count = read_u32(in);
    const uint32_t triangle_count = read_u32(in);
    mesh.bounds_min = read_vec3(in);
    mesh.bounds_max = read_vec3(in);
    mesh.radius = read_f32(in);
    mesh.flat_radius = read_f32(in);
    for (const cpath_vec3& bound : {mesh.bounds_min, mesh.bounds_max})
        if (!usable_vertex(bound)) {
            refuse_vertex("bounds", bound);
            return false;
        }

    // The counts are content: nothing is allocated for more than the stream
    // claims to hold, and the arrays grow only as their bytes arrive, since a
    // pack member's claimed size may still lie.
    const int64_t left = static_cast<int64_t>(in.size()) - in.tell();
    // Six bytes per triangle (three 16-bit indices) and twelve per vertex, summed in 64 bits
    // because large counts would overflow 32-bit products. 10 triangles and 8 vertices need 60 +
    // 96 = 156 bytes.
    const int64_t needed = int64_t{triangle_count} * 6 + int64_t{vertex_count} * 12;
    if (needed > left)
        throw stx::abstract_reader::past_end_exception{};

    constexpr size_t piece = 4096;
    const size_t index_count = size_t{triangle_count} * 3;
    // Continues from the array's current size, so the mesh must arrive empty: old entries would
    // count as already read. 5000 triangles make 15000 indices, reached in steps of 4096, 8192,
    // 12288 and 15000.
    while (mesh.indices.size() < index_count) {
        const size_t from = mesh.indices.size();
        mesh.indices.resize(std::min(index_count, from + piece));
        for (size_t i = from; i < mesh.indices.size(); ++i) {
            uint8_t b[2];
            in.read(b, 2);
            const auto index = static_cast<uint16_t>(b[0] | b[1] << 8);
            // Indices precede the vertices in the file, so they are checked against the announced
            // count. The winding loop below subscripts the vertices with them unchecked.
            if (index >= vertex_count) {
                program_log() << "walk mesh refused: vertex index " << index << " of " << vertex_count
                              << " vertices" << std::endl;
                return false;
            }
            mesh.indices[i] = index;
        }
    }
    while (mesh.vertices.size() < vertex_count) {
        const size_t from = mesh.vertices.size();
        mesh.vertices.resize(std::min<size_t>(vertex_count, from + piece));
        for (size_t i = from; i < mesh.vertices.size(); ++i) {
            mesh.vertices[i] = read_vec3(in);
            if (!usable_vertex(mesh.vertices[i])) {
                refuse_vertex("file", mesh.vertices[i]);
                return false;
            }
        }
    }

    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        uint16_t* tri = &mesh.indices[t];
        {
            const cpath_vec3& p = mesh.vertices[tri[0]];
            const cpath_vec3& q = mesh.vertices[tri[1]];
            const cpath_vec3& r = mesh.vertices[tri[2]];
            // Negative when p, q, r run counter-clockwise seen from above. (0,0), (0,1), (1,0)
            // gives 1, so the outer two indices are swapped and the triangle becomes (1,0), (0,1),
            // (0,0), which gives -1.
            const float cross = (r.x - p.x) * (q.y - p.y) - (r.y - p.y) * (q.x - p.x);
            if (!(cross < 0.0f))
                std::swap(tri[0], tri[2]);
        }
        // Fetched again because the swap may have exchanged the first and last corner.
        const cpath_vec3& p = mesh.vertices[tri[0]];
        const cpath_vec3& q = mesh.vertices[tri[1]];
        const cpath_vec3& r = mesh.vertices[tri[2]];
        // Each edge is stored in winding direction, p to q, q to r or r to p, so the triangle lies
        // to its left.
        if (p.z <= 0.0f && q.z <= 0.0f)
            mesh.lift_edges.push_back({p, q});
        if (p.z <= 0.0f && r.z <= 0.0f)
            mesh.lift_edges.push_back({r, p});
        if (q.z <= 0.0f && r.z <= 0.0f)
            mesh.lift_edges.push_back({q, r});
    }
    return true;
}

struct gpath_mesh_cache::state {
    template <class T>
    using table = std::unordered_map<std::string, T>;

    table<std::weak_ptr<gpath_mesh_real>> entries;
    size_t purge_limit = 0;
    table<std::shared_ptr<gpath_mesh_real>> kept;

    state()
    {
        entries.max_load_factor(1.0f);
        entries.rehash(8);
        kept.max_load_factor(1.0f);
        kept.rehash(8);
    }
};

gpath_mesh_cache::state& gpath_mesh_cache::instance()
{
    static state s;
    return s;
}

// Changes only ASCII capitals and backslashes, whatever the locale; other bytes pass through.
// "Props\Bridge" and "props/bridge" thus share one key.
std::string gpath_mesh_cache::normalise(std::string name)
{
    for (char& c : name) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// The new limit is taken after the purge, from the survivors: 5 live meshes give a limit of 10, so
// the next scan waits until the table has doubled. The initial limit of 0 makes the first lookup
// purge an empty table.
void gpath_mesh_cache::purge_if_due(state& s)
{
    if (s.entries.size() < s.purge_limit)
        return;
    purge();
    s.purge_limit = 2 * s.entries.size();
}

void gpath_mesh_cache::purge()
{
    std::erase_if(instance().entries, [](const auto& entry) { return entry.second.expired(); });
}

// An unknown key and an expired entry both give null. The caller then builds a new mesh and
// assigns it over the stale entry.
std::shared_ptr<gpath_mesh_real> gpath_mesh_cache::begin_lookup(state& s, const std::string& key)
{
    purge_if_due(s);
    const auto found = s.entries.find(key);
    return found == s.entries.end() ? nullptr : found->second.lock();
}

std::shared_ptr<gpath_mesh_real> gpath_mesh_cache::load(const std::string& name)
{
    state& s = instance();
    const std::string key = normalise(name);
    if (auto live = begin_lookup(s, key))
        return live;
    auto mesh = std::make_shared<gpath_mesh_real>();
    // A mesh left half filled by a refusal or an exception is dropped here. Since the failure is
    // not remembered, the next load of that name tries the file again.
    try {
        const std::shared_ptr<stx::abstract_reader> file = CPackManager::Open(key, "vyk");
        if (!file || !ReadWalkMeshChunk(*mesh, *file))
            return {};
    } catch (const std::exception& e) {
        program_log() << "walk mesh refused: \"" << key << ".vyk\" " << e.what() << std::endl;
        return {};
    }
    s.entries[key] = mesh;
    return mesh;
}

std::shared_ptr<gpath_mesh_real> gpath_mesh_cache::create(const std::string& name, const numbers& c)
{
    state& s = instance();
    const std::string key = normalise(name);
    if (auto live = begin_lookup(s, key))
        return live;

    auto mesh = std::make_shared<gpath_mesh_real>();
    for (int i = 0; i < 4; ++i) {
        mesh->vertices.push_back({c[3 * i], c[3 * i + 1], c[3 * i + 2]});
        if (!usable_vertex(mesh->vertices.back())) {
            refuse_vertex("script", mesh->vertices.back());
            return {};
        }
    }
    // The two triangles share the diagonal from corner 1 to corner 3, so the corners have to be
    // given in order around the quadrilateral.
    mesh->indices = {0, 1, 3, 1, 2, 3};
    mesh->bounds_min = mesh->bounds_max = mesh->vertices[0];
    for (const cpath_vec3& v : mesh->vertices) {
        mesh->bounds_min = {std::fmin(mesh->bounds_min.x, v.x), std::fmin(mesh->bounds_min.y, v.y),
                            std::fmin(mesh->bounds_min.z, v.z)};
        mesh->bounds_max = {std::fmax(mesh->bounds_max.x, v.x), std::fmax(mesh->bounds_max.y, v.y),
                            std::fmax(mesh->bounds_max.z, v.z)};
        // Both radii are measured from the object's origin, not from the middle of the mesh. A
        // corner at (3, 4, 12) gives a radius of 13 and a flat radius of 5.
        mesh->radius = std::fmax(mesh->radius, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
        mesh->flat_radius = std::fmax(mesh->flat_radius, std::sqrt(v.x * v.x + v.y * v.y));
    }
    // Set together with the weak entry, so a kept mesh is always found live by begin_lookup and
    // its name is never built a second time.
    s.kept[key] = mesh;
    s.entries[key] = mesh;
    return mesh;
}

// Sees only meshes that create built itself; a name whose live file mesh was returned instead is
// not found. On false the corners are left untouched. Four vertices can be read unchecked because
// create pushes exactly four.
bool gpath_mesh_cache::find(const std::string& name, numbers& corners)
{
    const state& s = instance();
    const auto found = s.kept.find(normalise(name));
    if (found == s.kept.end())
        return false;
    const auto& v = found->second->vertices;
    for (size_t i = 0; i < 4; ++i) {
        corners[3 * i] = v[i].x;
        corners[3 * i + 1] = v[i].y;
        corners[3 * i + 2] = v[i].z;
    }
    return true;
}

// Includes entries whose mesh has expired but has not been purged yet.
size_t gpath_mesh_cache::entry_count()
{
    return instance().entries.size();
}

size_t gpath_mesh_cache::purge_limit()
{
    return instance().purge_limit;
}
