// The outward scans shared by the ring searches of the path map.
#pragma once

#include <cstdint>

namespace cpath_rings {

// Visits v, v + 1, v - 1, v + 2, v - 2, ... out to v + reach and v - reach
// until visit returns true.
template <class Visit>
bool scan_outward(int32_t v, int32_t reach, Visit visit)
{
    if (visit(v))
        return true;
    for (int32_t k = 1; k <= reach; ++k)
        if (visit(v + k) || visit(v - k))
            return true;
    return false;
}

// Square rings 1 to count - 1 around (x, y): the row above, the row below,
// the left column and the right column, each from the centre outward; a row
// or column outside the map is skipped whole. test(x, y) returns true to stop.
template <class Test>
bool search(int32_t x, int32_t y, int32_t count, int32_t width, int32_t height, Test test)
{
    for (int32_t i = 1; i < count; ++i) {
        for (int32_t row : {y - i, y + i})
            if (row >= 0 && row < height &&
                scan_outward(x, i, [&](int32_t cx) { return test(cx, row); }))
                return true;
        for (int32_t column : {x - i, x + i})
            if (column >= 0 && column < width &&
                scan_outward(y, i, [&](int32_t cy) { return test(column, cy); }))
                return true;
    }
    return false;
}

} // namespace cpath_rings
