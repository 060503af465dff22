// Formation moves on the path map: one centre route widened into a corridor,
// split into lanes by lateral fraction, and one world path per member that
// joins its lane, follows it and leaves it for the member's slot.
//
// Threads: the solve runs on the step thread. Inside cpathmap::solve_segments
// two threads build the side-1 and side-2 routes of every segment; they read
// the level grids and write only their own side's route field, while the
// calling thread writes the turn flags, planes and corner routes. Both are
// joined before a side route is read. No grid is written meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "pathfinding/gpathmap.h"

// One member of a formation move, in the caller's contiguous array. The
// placer lays out the slot and the normalised point; the solve fills the cells
// and the world path.
struct gpath_formation_slot {
    void* member = nullptr;  // the caller's creature; never read here
    float x = 0.0f, y = 0.0f;
    int32_t level = 0;
    // Per-member words that travel with the member when the placer swaps slots.
    cpath_level_cell current;
    cpath_level_cell start;
    float start_slot_x = 0.0f, start_slot_y = 0.0f;
    // The formation point within the formation's box, 0..1 each axis; y is the
    // member's lateral fraction across the corridor.
    float normal_x = 0.0f, normal_y = 0.0f;
    float point_x = 0.0f, point_y = 0.0f;
    float start_distance = 0.0f;
    float slot_x = 0.0f, slot_y = 0.0f;
    int32_t slot_level = 0;
    std::vector<gpath_point> path;
};

// The corridor across the centre route at one end of a segment.
struct cseg_corridor {
    cpath_cell side1, side2;  // corners
    float half_width1 = 0.0f, half_width2 = 0.0f;
    cpath_fpoint side;
};

// One leg of the centre route. A point P lies within the leg when
// start_normal . P >= start_offset and end_normal . P < end_offset.
struct cseg_info {
    cpath_point a, b;
    float length = 0.0f;
    cpath_fpoint direction;
    cpath_fpoint start_normal;
    float start_offset = -1000000.0f;
    cpath_fpoint end_normal;
    float end_offset = 1000000.0f;
    cseg_corridor start, end;
    bool turns_left = false;  // the next leg turns counter-clockwise
    cpath_route side1_route, side2_route, corner_route;
};
