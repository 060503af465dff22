// Placeholder for the portal graph over macro blocks of 16 x 16 cells: the
// path map's rebuild and teleporters already call it at the points where the
// graph is kept up to date; the calls do nothing yet.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pathfinding/path_grid.h"
#include "pathfinding/portal_owner.h"

class cpathmap_portals {
public:
    int32_t width = 0, height = 0;
    int32_t blocks_across = 0, blocks_down = 0;
    const cpath_grid* grids = nullptr;

    cpathmap_portals(int32_t width, int32_t height, const cpath_grid* grids)
        : width(width), height(height), blocks_across(width / 16), blocks_down(height / 16),
          grids(grids)
    {
    }

    void rebuild_region(int32_t bx0, int32_t by0, int32_t bx1, int32_t by1,
                        const std::vector<std::pair<uint32_t, std::shared_ptr<cpath_lift>>>& new_lifts)
    {
    }
    void connect_block(int32_t size_class, int32_t column, int32_t row) {}
    void add_teleporter(const std::shared_ptr<cpath_teleporter>& teleporter) {}
};
