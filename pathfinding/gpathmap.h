// The path map of one game map in world units: turns world points and unit
// radii into path cells and size classes for the cell core, owns the map's
// walk-mesh quadtree, registers walk meshes with their lifts and keeps the
// queue of regions that the map tick rebuilds one by one.
//
// A world coordinate v lies in cell trunc(v) / 8 (both truncating toward
// zero); a cell maps back to its low corner. A radius r is size class
// trunc(r / 8) clamped to 1 .. 4.
//
// Threads: used on the step thread (or the main thread while loading). Adding
// and removing walk meshes holds the walk-mesh mutex; other threads reading
// the quadtree hold it too. The region queue and the grids have no lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "pathfinding/path_mesh_quadtree.h"
#include "pathfinding/pathmap.h"

struct gpath_location {
    float x = 0.0f, y = 0.0f;
    int32_t level = 0;
};

// A point of a creature's path in world units.
struct gpath_point {
    float x = 0.0f, y = 0.0f;
    int32_t level = 0;
    int32_t kind = cpath_walk;
    uint32_t teleporter_owner = 0;  // 0 when none
    int32_t teleporter_wait = 0;    // steps
};

// One queued rebuild request: a world rectangle and what its rebuild adds and drops.
struct cpathmap_update_region {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    // In arrival order; several per owner id.
    cpathmap::new_lift_list new_lifts;
    std::set<uint32_t> replaced_owners;

    cpathmap_update_region() = default;
    cpathmap_update_region(float x0, float y0, float x1, float y1) : x0(x0), y0(y0), x1(x1), y1(y1) {}
    cpathmap_update_region(const cpath_vec3& low, const cpath_vec3& high)
        : x0(low.x), y0(low.y), x1(high.x), y1(high.y)
    {
    }
};

struct gpath_formation_slot;

class gpathmap {
public:
    // Lays out every member's slot and lateral fraction at the destination
    // once the centre route is known.
    class cset_formation {
    public:
        virtual void PlaceSlots(float x, float y, int32_t level, const cpath_path& route,
                                std::vector<gpath_formation_slot>& slots) = 0;
        virtual ~cset_formation() = default;
    };

    cpathmap core;
    gpath_mesh_quadtree quadtree;
    std::list<cpathmap_update_region> pending;

    gpathmap(float world_width, float world_height);
    gpathmap(const gpathmap&) = delete;
    gpathmap& operator=(const gpathmap&) = delete;

    static int32_t to_cell(float v);
    static cpath_level_cell to_cell(const gpath_location& p) { return {to_cell(p.x), to_cell(p.y), p.level}; }
    static int32_t size_class(float radius);

    // The level must be 0 or 1.
    bool is_passable(const gpath_location& p, float radius) const;
    bool can_reach(const gpath_location& a, const gpath_location& b, uint32_t mask_low,
                   uint32_t mask_high, int32_t argument, float radius) const;
    // Moves the point to the low corner of the found cell (not when it is the
    // start cell); the level never changes.
    bool find_nearest_passable(gpath_location& p, float radius, float distance) const;
    bool find_place_near(gpath_location& p, float radius, float target_x, float target_y,
                         int32_t target_level, float distance, float facing_x, float facing_y) const;
    bool find_straight_reachable(const gpath_location& from, gpath_location& target, float radius,
                                 uint32_t mask_low, uint32_t mask_high, float distance) const;
    // Corners in order around the quadrilateral.
    bool is_quad_open(const cpath_fpoint corners[4], int32_t level) const;

    // Level 1 only: the highest walk-mesh surface under the point, NaN when
    // none (the id then 0); other levels give NaN and leave the id alone.
    float walk_mesh_height(float x, float y, int32_t level, uint32_t& owner_id,
                           const std::weak_ptr<gpath_mesh_instance>& skip) const;
    float walk_mesh_height_at(const gpath_location& p, const std::weak_ptr<gpath_mesh_instance>& skip) const;

    std::shared_ptr<gpath_mesh_instance> add_walk_mesh_object(uint32_t object_id,
                                                              const gpath_transform& transform,
                                                              const gpath_transform& inverse,
                                                              uint32_t mask_low, uint32_t mask_high,
                                                              const std::shared_ptr<gpath_mesh_real>& mesh);
    void remove_walk_mesh_object(const std::weak_ptr<gpath_mesh_instance>& instance);

    bool create_teleporter(uint32_t owner_id, const gpath_location& a, const gpath_location& b,
                           uint32_t mask_low, uint32_t mask_high, int32_t wait);

    // Clamps the rectangle to the map, merges every overlapping pending region
    // in one pass and appends the result.
    void add_update_region(cpathmap_update_region region);

    void to_world_path(const cpath_path& path, std::vector<gpath_point>& out) const;

    // Formation moves (formation_path.cpp). Breadth and length are the extents
    // of the formation across and along the march, in world units.
    bool solve_formation_path(float x, float y, int32_t level, uint32_t mask_low, uint32_t mask_high,
                              float breadth, float length, cset_formation& placer,
                              std::vector<gpath_formation_slot>& members, float radius) const;
    bool group_start(int32_t size_class, std::vector<gpath_formation_slot>& members,
                     cpath_level_cell& start) const;
    void solve_group_simple(const cpath_level_cell& goal, int32_t size_class, uint32_t mask_low,
                            uint32_t mask_high, std::vector<gpath_formation_slot>& members) const;
    cpath_path join_lane_start(const cpath_level_cell& current, const cpath_level_cell& start,
                               const cpath_path& lane, int32_t size_class, uint32_t mask_low,
                               uint32_t mask_high) const;
    static void join_lane_end(const cpath_level_cell& goal, cpath_path& route);

    // The map tick's rebuild of the front region, split around the drawing of
    // footprints: the cell rectangle (left and top truncated, right and bottom
    // rounded up), then rebuild_front, which takes the region off the queue,
    // rebuilds it with its lifts and replaced owners and refreshes the bounds.
    cpath_rect front_cell_rect() const;
    void rebuild_front();

private:
    static void leaf_of(const gpath_mesh_instance& instance, int32_t& column, int32_t& row);
};
