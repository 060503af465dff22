// Connected areas: per level and size class, every passable cell carries the id
// of the set of cells a unit of that class can walk to without lifts or
// teleporters. Areas are joined by links through at most two portal owners.
//
// Ids of one size class are shared by its two levels and run from 1 to 65535;
// 0 means no area. A rebuild moves the ids of the rebuilt rectangle into the
// reusable sets, re-floods the rectangle and relinks everything.
//
// Threads: spawn_flood_threads runs eight floods, one per area grid: the four
// size classes side by side, each flooding level 0 and then level 1, so that
// each class hands out its ids in one fixed order on every run.
// take_area_id holds one process-wide mutex. The queries take no lock and run
// only while no rebuild does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "pathfinding/path_grid.h"
#include "pathfinding/pathmap_tables.h"
#include "pathfinding/portal_owner.h"

// The ids of one level and size class, in sparse blocks of 16 x 16 cells made on
// the first non-zero write and kept while the grid lives.
class cpathmap_area_grid {
public:
    using block = std::array<uint16_t, 256>;

    std::shared_ptr<std::vector<std::shared_ptr<block>>> table;  // absent until needed
    int32_t entry_count = 0;
    int32_t blocks_across = 0, blocks_down = 0;

    void init(int32_t width, int32_t height);
    // The cell must lie in the map; absent blocks read 0.
    uint16_t area_at(int32_t x, int32_t y) const;
    void set_area(int32_t x, int32_t y, uint16_t id);
};

class cpathmap_areas {
public:
    // The owners a unit meets on the way from the first area to the second.
    using route = std::vector<std::weak_ptr<cpath_portal_owner>>;
    // Key (area A << 16) | area B.
    using link_table = std::multimap<uint32_t, route>;

    int32_t width = 0, height = 0;
    int32_t blocks_across = 0, blocks_down = 0;
    const cpath_grid* grids = nullptr;  // the two levels
    std::array<std::set<uint16_t>, 4> reusable_ids;
    std::array<uint16_t, 4> next_ids{1, 1, 1, 1};
    std::array<cpathmap_area_grid, 8> area_grids;  // level x 4 + size class - 1
    std::array<link_table, 4> links;
    cpath_owner_test owner_test;

    cpathmap_areas(int32_t width, int32_t height, const cpath_grid* grids, cpath_owner_test test);

    const cpathmap_area_grid& grid_of(int32_t size_class, int32_t level) const
    {
        return area_grids[level * 4 + size_class - 1];
    }

    // 0 outside the map, on a level other than 0 and 1, or for a size class
    // other than 1 to 4.
    uint16_t area_of(int32_t size_class, int32_t x, int32_t y, int32_t level) const;
    uint16_t area_of(int32_t size_class, const cpath_level_cell& c) const
    {
        return area_of(size_class, c.x, c.y, c.level);
    }

    bool connected(const cpath_level_cell& a, const cpath_level_cell& b, int32_t size_class,
                   uint32_t mask_low, uint32_t mask_high, int32_t argument) const;

    // Ring search around the cell for one of the area; replaces the cell on success.
    bool find_nearest_in_area(cpath_level_cell& cell, int32_t size_class, uint16_t id,
                              int32_t count) const;

    // The non-zero ids of the rectangle (clamped) on both levels become reusable.
    void reuse_ids(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // `alongside`, if given, runs as one more part beside the floods: it may
    // touch anything but the area grids and the id sets.
    void spawn_flood_threads(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             const std::function<void()>& alongside = {});
    void link_areas(const cpath_lift_table& lifts, const cpath_teleporter_table& teleporters);

    // The old id when it is reusable, else the smallest reusable one, else a new
    // one; 0 when the class has no free id left.
    uint16_t take_area_id(int32_t size_class, uint16_t old_id);

private:
    struct edge {
        uint16_t other;
        std::weak_ptr<cpath_portal_owner> owner;
    };
    using link_graph = std::map<uint16_t, std::vector<edge>>;

    void flood_worker(int32_t size_class, int32_t level, int32_t x0, int32_t y0, int32_t x1,
                      int32_t y1);
    void flood_fill(int32_t size_class, int32_t level, int32_t x, int32_t y, uint16_t id,
                    std::vector<bool>* visited);
    bool open_cell(int32_t size_class, int32_t level, int32_t x, int32_t y) const;
    uint16_t refill_ids(int32_t size_class);
    void collect_links(int32_t size_class, const link_graph& graph, uint16_t origin,
                       uint16_t current, std::vector<uint16_t>& visited, route& path);

    std::array<bool, 4> exhausted_{};  // guarded by the id mutex during a flood
};
