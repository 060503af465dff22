// Placed walk meshes and the quadtree of a map that finds them: surface
// heights under a point, ground picks along a camera ray, and which meshes to
// draw into level 1 of the path map when a region is rebuilt.
//
// Node bounds are exact only after update_bounds: insertions and removals
// leave them stale, so a new instance reaching past its nodes' old bounds is
// missed until the next refresh, while a removed one is gone at once.
//
// A leaf keeps its instances ordered by object ID (then by creation), so the
// visit order never depends on addresses.
//
// Threads: insertion and removal run on the step thread under the walk-mesh
// mutex, which the render side holds while it picks; height queries on the
// step thread run without it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "pathfinding/path_mesh_cache.h"

class cpath_grid;

// Object space to world: x' = m[0][0] x + m[0][1] y + m[0][2] z + m[0][3], and
// likewise rows 1 (y') and 2 (z').
using gpath_transform = std::array<std::array<float, 4>, 3>;

struct gpath_ray {
    cpath_vec3 origin, direction;
};

// What a ground pick needs of the camera.
struct gpath_pick_camera {
    std::array<std::array<float, 4>, 4> view_projection{};
    float screen_x = 0.0f, screen_y = 0.0f;  // projected units
    float eye_plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// False for an inverted box; otherwise the first face the line through the
// origin meets (either way along it), as a point relative to the origin.
bool IntersectRayBox(const cpath_vec3& box_min, const cpath_vec3& box_max, const cpath_vec3& origin,
                     const cpath_vec3& direction, cpath_vec3& point);

class gpath_mesh_instance {
public:
    uint32_t object_id = 0;
    std::shared_ptr<gpath_mesh_real> mesh;
    gpath_transform transform{};
    gpath_transform inverse{};  // kept for the owner
    uint32_t mask_low = 0, mask_high = 0;
    cpath_vec3 world_min, world_max;
    uint64_t serial = 0;  // creation order, the tie after the object ID

    gpath_mesh_instance(uint32_t object_id, std::shared_ptr<gpath_mesh_real> mesh,
                        const gpath_transform& transform, const gpath_transform& inverse,
                        uint32_t mask_low, uint32_t mask_high);

    cpath_vec3 to_world(const cpath_vec3& v) const;
    // The height of the first counter-clockwise triangle strictly around
    // (x, y); NaN when none.
    float surface_height(float x, float y) const;
    // Draws the triangles into level 1 (cell units) when the world bounds
    // overlap the region strictly; the grid's clip rectangle limits it.
    void rasterise_footprint(uint8_t value, float x0, float y0, float x1, float y1,
                             cpath_grid& level1) const;
    void pick(const gpath_ray& ray, const gpath_pick_camera& camera, float& best_distance,
              cpath_vec3& hit) const;
};

struct gpath_instance_order {
    bool operator()(const std::shared_ptr<gpath_mesh_instance>& a,
                    const std::shared_ptr<gpath_mesh_instance>& b) const
    {
        return a->object_id != b->object_id ? a->object_id < b->object_id : a->serial < b->serial;
    }
};

struct gpath_mesh_quadtree_leaf {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // leaf cells
    cpath_vec3 bounds_min, bounds_max;
    std::array<gpath_mesh_quadtree_leaf*, 4> children{};  // low x low y, high x, high y, both high
    std::set<std::shared_ptr<gpath_mesh_instance>, gpath_instance_order> instances;

    gpath_mesh_quadtree_leaf();
    bool holds(int32_t column, int32_t row) const
    {
        return column >= x0 && column < x1 && row >= y0 && row < y1;
    }
};

class gpath_mesh_quadtree {
public:
    int32_t leaf_size = 256;
    std::shared_ptr<gpath_mesh_quadtree_leaf[]> nodes;
    int32_t node_count = 0;
    std::vector<gpath_mesh_quadtree_leaf*> leaf_table;  // across x row + column
    int32_t leaves_across = 0, leaves_down = 0;

    void build(float world_width, float world_height);
    gpath_mesh_quadtree_leaf* root() const { return node_count > 0 ? &nodes[0] : nullptr; }

    bool insert(const std::shared_ptr<gpath_mesh_instance>& instance, int32_t column, int32_t row);
    // True when the cell lies in the tree, also when the instance was not
    // there; erased tells whether it was.
    bool remove(const std::shared_ptr<gpath_mesh_instance>& instance, int32_t column, int32_t row,
                bool* erased = nullptr);
    void update_bounds(gpath_mesh_quadtree_leaf* node);

    // The highest surface under (x, y); equal heights go to the larger object ID.
    void surface_height(const gpath_mesh_quadtree_leaf* node, float& best, uint32_t& best_id,
                        const gpath_mesh_instance* skip, float x, float y) const;
    void pick(const gpath_mesh_quadtree_leaf* node, const gpath_ray& ray,
              const gpath_pick_camera& camera, float& best_distance, cpath_vec3& hit) const;
    // Every instance of the tree, leaves in node order.
    template <class Visit>
    void for_each_instance(Visit visit) const
    {
        for (int32_t i = 0; i < node_count; ++i)
            for (const auto& instance : nodes[i].instances)
                visit(*instance);
    }

private:
    int32_t count_nodes(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
    void split(gpath_mesh_quadtree_leaf* node, int32_t& next);
    gpath_mesh_quadtree_leaf* leaf_for(int32_t column, int32_t row) const;
};

// Guards the walk-mesh quadtrees of every map; created at start-up.
std::mutex& gpath_walk_mesh_mutex();
