// Stand-in for the hit tests of the weapons until they are built: a segment
// against an upright cylinder (footprint boxes are tested the same way).
#pragma once

#include <cmath>

struct GSegment {
    float Start[3] = {0.0f, 0.0f, 0.0f};
    float End[3] = {0.0f, 0.0f, 0.0f};
};

// True when the segment meets the cylinder of that radius standing at
// (x, y, base) up to base + height; t is the segment parameter (0 to 1) where
// it enters the cylinder's circle.
inline bool IntersectSegmentVolumeBounded(const GSegment& s, float x, float y, float base, float radius, float height,
                                          float& t)
{
    const float dx = s.End[0] - s.Start[0];
    const float dy = s.End[1] - s.Start[1];
    const float ox = s.Start[0] - x;
    const float oy = s.Start[1] - y;
    const float a = dx * dx + dy * dy;
    const float c = ox * ox + oy * oy - radius * radius;
    float hit = 0.0f;
    if (c > 0.0f) {
        if (a == 0.0f)
            return false;
        const float b = ox * dx + oy * dy;
        const float disc = b * b - a * c;
        if (b >= 0.0f || disc < 0.0f)
            return false;
        hit = (-b - std::sqrt(disc)) / a;
        if (hit > 1.0f)
            return false;
    }
    const float z = s.Start[2] + (s.End[2] - s.Start[2]) * hit;
    if (z < base || z > base + height)
        return false;
    t = hit;
    return true;
}
