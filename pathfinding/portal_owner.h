// The portal owners of the path map: lifts join the two levels where a walk
// mesh meets the ground, teleporters join two cells anywhere. Owners are held
// by shared pointers in the path map's tables; portal records and area links
// keep weak pointers, which expire when the owner leaves its table.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pathfinding/path_grid.h"
#include "util/line_stepper.h"

// A cell on one level of the path map.
struct cpath_level_cell {
    int32_t x = 0, y = 0, level = 0;
};

// The owner availability test of a path map: (owner id, owner availability
// argument), answered by whoever holds the owners (the game's map, given as
// the context). Without a function no owner is available.
struct cpath_owner_test {
    bool (*test)(const void* context, uint32_t owner_id, int32_t argument) = nullptr;
    const void* context = nullptr;

    bool operator()(uint32_t owner_id, int32_t argument) const
    {
        return test != nullptr && test(context, owner_id, argument);
    }
};

// Every bit set in the unit's passage mask must be set in the owner's.
inline bool cpath_mask_allows(uint32_t owner_low, uint32_t owner_high, uint32_t unit_low,
                              uint32_t unit_high)
{
    return (unit_low & owner_low) == unit_low && (unit_high & owner_high) == unit_high;
}

class cpath_portal_owner {
public:
    // Area connectivity and the portal search: may this unit be routed through now?
    virtual bool usable(uint32_t mask_low, uint32_t mask_high, cpath_owner_test test,
                        int32_t argument) const = 0;
    // The cell search: the mask rule alone.
    virtual bool allows(uint32_t mask_low, uint32_t mask_high) const = 0;
    virtual ~cpath_portal_owner() = default;
};

class cpath_lift : public cpath_portal_owner {
public:
    cpath_fpoint first, second;  // cell units
    cpath_fpoint direction;      // unit vector from first to second; (1, 0) when they coincide
    float projection_min = 0.0f, projection_max = 0.0f;
    cpath_fpoint normal;
    float line_offset = 0.0f;
    uint32_t mask_low = 0, mask_high = 0;

    cpath_lift(cpath_fpoint first, cpath_fpoint second, uint32_t mask_low, uint32_t mask_high);

    bool usable(uint32_t low, uint32_t high, cpath_owner_test, int32_t) const override
    {
        return allows(low, high);
    }
    bool allows(uint32_t low, uint32_t high) const override
    {
        return cpath_mask_allows(mask_low, mask_high, low, high);
    }

    // Beyond the largest map in cells, with room to spare.
    static constexpr int32_t lift_cell_limit = 1 << 16;

    // Calls visit(x, y) for the cells of the segment from trunc(first) to
    // trunc(second), both included, one per unit of the major axis.
    template <class Visit>
    void for_each_segment_cell(Visit visit) const;

    cpath_fpoint midpoint() const
    {
        return {(first.x + second.x) * 0.5f, (first.y + second.y) * 0.5f};
    }
};

class cpath_teleporter : public cpath_portal_owner {
public:
    uint32_t owner_id = 0;
    cpath_level_cell end_a, end_b;
    int32_t end_clearance = 4;
    uint32_t mask_low = 0, mask_high = 0;
    int32_t wait = 0;  // simulation steps; read only by the world path points

    cpath_teleporter(uint32_t owner_id, cpath_level_cell end_a, cpath_level_cell end_b,
                     uint32_t mask_low, uint32_t mask_high, int32_t wait)
        : owner_id(owner_id), end_a(end_a), end_b(end_b), mask_low(mask_low),
          mask_high(mask_high), wait(wait)
    {
    }

    bool usable(uint32_t low, uint32_t high, cpath_owner_test test,
                int32_t argument) const override
    {
        return allows(low, high) && test(owner_id, argument);
    }
    bool allows(uint32_t low, uint32_t high) const override
    {
        return cpath_mask_allows(mask_low, mask_high, low, high);
    }
};

template <class Visit>
void cpath_lift::for_each_segment_cell(Visit visit) const
{
    // Ends are held within lift_cell_limit of the origin, so a lift from a
    // damaged mesh or placement walks a bounded number of cells.
    auto cell = [](float v) { return std::clamp(cpath_trunc(v), -lift_cell_limit, lift_cell_limit); };
    const int32_t x0 = cell(first.x), y0 = cell(first.y);
    const int32_t x1 = cell(second.x), y1 = cell(second.y);
    stx::math::line_stepper walk(x0, y0, x1, y1);
    const int32_t steps = walk.x_major ? (x1 > x0 ? x1 - x0 : x0 - x1)
                                       : (y1 > y0 ? y1 - y0 : y0 - y1);
    for (int32_t i = 0;; ++i) {
        visit(walk.x, walk.y);
        if (i == steps)
            break;
        walk.step();
    }
}
