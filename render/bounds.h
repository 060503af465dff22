// The bounds record of a model and its cached form.
#pragma once

#include <cstdint>

// 48 bytes, identical in memory and in the bounds cache file. Shape kinds:
// 0 box, 1 sphere, 2 vertical cylinder, 3 vertical capsule.
struct GBoundsRecord {
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};
    float centre[3] = {0, 0, 0};
    float radius = 0;            // largest distance from the centre
    float horizontal_radius = 0; // largest distance from the vertical through the centre
    uint32_t kind = 0;
};
static_assert(sizeof(GBoundsRecord) == 48);

// A cached record with the time stamps of the files it was computed from.
struct GraphicsBounds {
    uint64_t mesh_time_stamp = 0;
    uint64_t animation_time_stamp = 0; // 0 for static bounds
    GBoundsRecord body;
};
static_assert(sizeof(GraphicsBounds) == 64);
