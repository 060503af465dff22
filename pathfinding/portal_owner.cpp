/*
 * Derives a lift's line geometry from its two ends: a unit direction, the padded range the ends
 * span along it, and a perpendicular with the line's offset.
 */
#include "pathfinding/portal_owner.h"

#include <algorithm>
#include <cmath>

cpath_lift::cpath_lift(cpath_fpoint first_, cpath_fpoint second_, uint32_t mask_low_,
                       uint32_t mask_high_)
    : first(first_), second(second_), mask_low(mask_low_), mask_high(mask_high_)
{
    const float dx = second.x - first.x, dy = second.y - first.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    direction = length > 0.0f ? cpath_fpoint{dx / length, dy / length} : cpath_fpoint{1.0f, 0.0f};
    const float p0 = first.x * direction.x + first.y * direction.y;
    const float p1 = second.x * direction.x + second.y * direction.y;
    // Half a cell is added past each end: (2, 5) and (6, 5) give 1.5 to 6.5.
    projection_min = std::min(p0, p1) - 0.5f;
    projection_max = std::max(p0, p1) + 0.5f;
    normal = {direction.y, -direction.x};
    line_offset = first.x * normal.x + first.y * normal.y;
}
