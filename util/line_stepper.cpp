#include "util/line_stepper.h"

#include <cstdlib>

namespace stx::math {

line_stepper::line_stepper(int x0_, int y0_, int x1_, int y1_)
    : x(x0_), y(y0_), x0(x0_), y0(y0_), x1(x1_), y1(y1_), dx(x1_ - x0_), dy(y1_ - y0_)
{
    x_major = std::abs(dx) > std::abs(dy);
    if (x_major) {
        direction = x0 < x1 ? 1 : -1;
    } else {
        direction = y0 < y1 ? 1 : -1;
        if (dy == 0)
            dy = 1;
    }
}

void line_stepper::advance(int units)
{
    if (x_major) {
        x += units;
        const int c = x - x0;
        y = dy * c / dx + y0;
        t = static_cast<float>(c) / static_cast<float>(dx);
    } else {
        y += units;
        const int c = y - y0;
        x = dx * c / dy + x0;
        t = static_cast<float>(c) / static_cast<float>(dy);
    }
}

} // namespace stx::math
