// The cell-level core of a map's path map: the two level grids, the connected
// areas, the portal graph and the tables of lifts and teleporters.
//
// Threads: rebuild_region, add_teleporter and destroy_teleporter run on the
// step thread, never during a search; the rebuild's flood threads write only
// the area grids. The tables and grids have no locks of their own.
//
// Invariants: every lift cell entry points at a lift of the lift table, and
// every teleporter end entry belongs to a teleporter of the teleporter table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "pathfinding/path_grid.h"
#include "pathfinding/path_point.h"
#include "pathfinding/pathmap_areas.h"
#include "pathfinding/pathmap_portals.h"
#include "pathfinding/pathmap_tables.h"
#include "pathfinding/portal_owner.h"

struct cseg_info;
struct cseg_corridor;

// A route through cells on one level.
using cpath_route = std::vector<cpath_cell>;
// The lanes of a formation corridor by lateral fraction.
using cpath_lanes = std::map<float, cpath_path>;

class cpathmap {
public:
    using new_lift_list = std::vector<std::pair<uint32_t, std::shared_ptr<cpath_lift>>>;

    int32_t width = 0, height = 0;  // cells, multiples of 64
    int32_t blocks_across = 0, blocks_down = 0;
    cpath_owner_test owner_test;
    cpath_grid level_grids[2];
    cpath_grid* grids = level_grids;  // grid for level l = grids + l
    cpathmap_areas areas;
    cpathmap_portals portals;
    cpath_lift_table lifts;
    cpath_lift_cell_table lift_cells;
    cpath_teleporter_table teleporters;
    cpath_teleporter_end_table teleporter_ends;

    cpathmap(int32_t width, int32_t height);
    cpathmap(const cpathmap&) = delete;
    cpathmap& operator=(const cpathmap&) = delete;

    // Rebuilds what derives from the level grids over [x0, x1) x [y0, y1): the
    // caller has already redrawn the footprints there.
    void rebuild_region(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        const new_lift_list& new_lifts, const std::set<uint32_t>& replaced_owners);

    // False, changing nothing, when an end lies outside the map or on a level
    // other than 0 and 1. The end cells are stamped by the next rebuild.
    bool add_teleporter(uint32_t owner_id, cpath_level_cell end_a, cpath_level_cell end_b,
                        uint32_t mask_low, uint32_t mask_high, int32_t wait);
    // Drops the owner's teleporters now; their area links stay until the next rebuild.
    void destroy_teleporter(uint32_t owner_id);

    // Cell searches (path_search.cpp). find_path gives 0 when no path was found,
    // 16777215 when the cell search hit its expansion cap (the path stays
    // empty), else the number of expanded cells (1 for a straight line).
    int32_t find_path(const cpath_level_cell& start, const cpath_level_cell& goal, uint8_t size_class,
                      uint32_t mask_low, uint32_t mask_high, int32_t argument, cpath_path& path) const;
    bool can_reach(const cpath_level_cell& a, const cpath_level_cell& b, int32_t size_class,
                   uint32_t mask_low, uint32_t mask_high, int32_t argument) const;
    bool find_nearest_passable(cpath_level_cell& cell, int32_t size_class, int32_t count) const;
    bool scan_column_reachable(const cpath_level_cell& a, cpath_level_cell& cell, int32_t size_class,
                               uint32_t mask_low, uint32_t mask_high, int32_t count,
                               int32_t column) const;
    bool scan_row_reachable(const cpath_level_cell& a, cpath_level_cell& cell, int32_t size_class,
                            uint32_t mask_low, uint32_t mask_high, int32_t count, int32_t row) const;

    // The bottleneck cells every shortest portal route passes, then the goal.
    using waypoint_list = std::vector<cpath_level_cell>;
    // One byte per macro block, non-zero where the cell search may go.
    using corridor = std::vector<uint8_t>;

    // Formation corridors (formation_path.cpp, formation_route.cpp).
    void solve_segments(int32_t size_class, cpath_path& route, cpath_lanes& lanes, float width) const;
    void solve_segments_worker(int32_t size_class, bool side1, std::vector<cseg_info>& segments) const;
    void measure_corridor(const cpath_point& p, cpath_fpoint side, float width, int32_t size_class,
                          cseg_corridor& out) const;
    // Walks start -> p -> q -> end and shortens the walk.
    void route_through(cpath_cell p, cpath_cell q, cpath_cell start, cpath_cell end, int32_t level,
                       int32_t size_class, cpath_route& route) const;
    void shorten_route(int32_t level, int32_t size_class, cpath_route& route) const;
    static void split_long_segments(cpath_path& path);
    static void ease_segment_widths(std::vector<cseg_info>& segments);

    // The availability test of the owners; until one is set no teleporter passes.
    void set_owner_test(cpath_owner_test test);

private:
    friend class cpath_cell_search;
    void search_portals(const cpath_level_cell& start, const cpath_level_cell& goal, int32_t size_class,
                        uint32_t mask_low, uint32_t mask_high, int32_t argument, corridor& blocks,
                        waypoint_list& waypoints) const;
    int32_t search_cells(const cpath_level_cell& start, int32_t size_class, uint32_t mask_low,
                         uint32_t mask_high, const corridor& blocks, const waypoint_list& waypoints,
                         cpath_path& path) const;
    bool inside(const cpath_level_cell& c) const;
    // Candidates from the cell outward along a row or a column; the owner
    // availability argument is non-zero.
    bool scan_reachable(const cpath_level_cell& a, cpath_level_cell& cell, int32_t size_class,
                        uint32_t mask_low, uint32_t mask_high, int32_t count, int32_t line,
                        bool along_row) const;
    void remove_lifts_of(uint32_t owner_id);
    void open_lifts(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void stamp_teleporter_ends();

    uint64_t next_serial_ = 0;
};
