// A walk along the grid line between two integer points, one unit of the
// major axis at a time. The stepper never stops and never clamps: the caller
// ends the walk at the end point or when t reaches 1. Differences and the
// products of the walk are 64-bit, so ends anywhere in the int range work.
#pragma once

#include <cstdint>

namespace stx::math {

struct line_stepper {
    int x = 0, y = 0;  // current point
    float t = 0.0f;    // travelled fraction along the major axis
    int x0 = 0, y0 = 0;
    int x1 = 0, y1 = 0;
    int64_t dx = 0, dy = 0;  // the major one is 1 instead of 0 for a line of length 0
    bool x_major = false;
    int direction = 1;  // +1 or -1 along the major axis

    line_stepper(int x0, int y0, int x1, int y1);

    void step() { advance(direction); }
    void step_two() { advance(2 * direction); }

private:
    void advance(int units);
};

} // namespace stx::math
