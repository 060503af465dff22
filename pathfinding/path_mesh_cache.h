// Walk meshes: the small triangle meshes of objects that units walk on
// (bridges, wall tops, ramps), read from "vyk" files or made by scripts, and
// the process-wide cache that shares them by normalised name.
//
// The cache never keeps a file mesh alive: it holds weak pointers and purges
// expired ones when its entry count reaches the purge limit (then twice the
// live count). Script-made meshes are also held strongly until exit.
//
// Threads: the cache has no lock; loads and creations run where templates are
// assigned and scripts run (the step thread, or the main thread while loading,
// never both at once). A mesh never changes once built.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/math_vector.h"
#include "util/stream.h"

using cpath_vec3 = stx::math::vector3<float>;

struct gpath_mesh_lift_edge {
    cpath_vec3 first, second;
};

struct gpath_mesh_real {
    std::vector<cpath_vec3> vertices;
    std::vector<uint16_t> indices;  // three per triangle, counter-clockwise from above
    cpath_vec3 bounds_min, bounds_max;
    float radius = 0.0f;
    float flat_radius = 0.0f;
    // Every triangle edge whose two ends lie at z <= 0, once per triangle.
    std::vector<gpath_mesh_lift_edge> lift_edges;
};

// Walk-mesh coordinates, in object units, lie within this of the origin.
constexpr float walk_mesh_coordinate_limit = 65536.0f;

// Fills an empty mesh from an open walk-mesh file. False when the tag is not
// "WALK", an index is at or above the vertex count or a vertex is not finite
// or beyond walk_mesh_coordinate_limit (each logged). A file shorter than its
// counts raises the reader's past_end_exception before anything is allocated
// for them.
bool ReadWalkMeshChunk(gpath_mesh_real& mesh, stx::abstract_reader& stream);

class gpath_mesh_cache {
public:
    // Four corners, each x, y, z.
    using numbers = std::array<float, 12>;

    // The mesh of "<name>.vyk" (name normalised), shared; empty when the file
    // does not open, is not a walk mesh or is damaged (a line in the log), and
    // nothing is cached then.
    static std::shared_ptr<gpath_mesh_real> load(const std::string& name);
    // A flat quadrilateral of triangles (0, 1, 3) and (1, 2, 3), kept until
    // exit; a live mesh already cached under the name is returned instead.
    // Empty (and logged) when a corner is not finite or out of range.
    static std::shared_ptr<gpath_mesh_real> create(const std::string& name, const numbers& corners);
    // Erases the entries whose mesh has gone.
    static void purge();
    // The corners of a script-made mesh kept under the name.
    static bool find(const std::string& name, numbers& corners);

    // Backslashes become slashes, everything else is lower-cased byte by byte.
    static std::string normalise(std::string name);

    static size_t entry_count();
    static size_t purge_limit();

private:
    struct state;
    static state& instance();
    static void purge_if_due(state& s);
    // The purge check, then the live mesh cached under the key, if any.
    static std::shared_ptr<gpath_mesh_real> begin_lookup(state& s, const std::string& key);
};
