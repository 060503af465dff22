#include "util/line_stepper.h"

#include <cstdlib>

namespace stx::math {

line_stepper::line_stepper(int x0_, int y0_, int x1_, int y1_)
    : x(x0_), y(y0_), x0(x0_), y0(y0_), x1(x1_), y1(y1_), dx(int64_t{x1_} - x0_), dy(int64_t{y1_} - y0_)
{
    x_major = std::llabs(dx) > std::llabs(dy);
    if (x_major) {
        direction = x0 < x1 ? 1 : -1;
    } else {
        direction = y0 < y1 ? 1 : -1;
        if (dy == 0)
            dy = 1;
    }
}

namespace {

// d * c / by, truncated toward zero, exactly: in 32 bits when that holds it
// (every line on a map, and the fastest), else in 64 or 128 bits.
int64_t scaled(int64_t d, int64_t c, int64_t by)
{
    auto within = [](int64_t v, int64_t limit) { return v > -limit && v < limit; };
    if (within(d, 32768) && within(c, 32768) && within(by, 32768))
        return static_cast<int32_t>(d) * static_cast<int32_t>(c) / static_cast<int32_t>(by);
    if (within(d, int64_t{1} << 31) && within(c, int64_t{1} << 31))
        return d * c / by;
    return static_cast<int64_t>(static_cast<__int128>(d) * c / by);
}

} // namespace

// The minor coordinate lies between its two ends while the walk is on the
// segment; past the end it is held to the int range.
void line_stepper::advance(int units)
{
    auto held = [](int64_t v) {
        return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    if (x_major) {
        x = held(int64_t{x} + units);
        const int64_t c = int64_t{x} - x0;
        y = held(scaled(dy, c, dx) + y0);
        t = static_cast<float>(c) / static_cast<float>(dx);
    } else {
        y = held(int64_t{y} + units);
        const int64_t c = int64_t{y} - y0;
        x = held(scaled(dx, c, dy) + x0);
        t = static_cast<float>(c) / static_cast<float>(dy);
    }
}

} // namespace stx::math
