// Cell paths as the searches give them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pathfinding/portal_owner.h"

enum cpath_point_kind : int32_t { cpath_walk = 0, cpath_lift_step = 1, cpath_teleport = 2 };

struct cpath_point {
    int32_t x = 0, y = 0, level = 0;
    int32_t kind = cpath_walk;
    std::shared_ptr<cpath_portal_owner> owner;  // the lift or teleporter used; empty for walks
};

// First point the start, last point the goal.
class cpath_path : public std::vector<cpath_point> {
public:
    struct direction {
        float x = 1.0f, y = 0.0f;
    };
    // Unit vectors from the first to the second point and from the second-to-last
    // to the last; (1, 0) for fewer than two points or two points on one cell.
    direction start_direction() const;
    direction end_direction() const;
};
