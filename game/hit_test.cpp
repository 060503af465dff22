#include "game/hit_test.h"

#include <cmath>

namespace {

float Sqrt(float v) { return static_cast<float>(std::sqrt(static_cast<double>(v))); }

// Steps of the volume test; a's horizontal part is given by the caller so the
// bounded form can use the segment's precomputed square.
bool VolumeHit(float& t, float r, float h, const float c[3], const float d[3], const float o[3], float m,
               float horizontal_square)
{
    const float k = r / h;
    const float dx = o[0] - c[0];
    const float dy = o[1] - c[1];
    const float dz = (o[2] - c[2]) * k;
    const float dzk = d[2] * k;
    const float a = horizontal_square + dzk * dzk;
    const float b = -2.0f * (d[0] * dx + d[1] * dy + dzk * dz);
    const float cc = dx * dx + dy * dy + dz * dz - r * r;
    const float disc = b * b - 4.0f * a * cc;
    if (disc < 0.0f)
        return false;
    float hit = (b - Sqrt(disc)) / (2.0f * a);
    if (hit >= 0.0f && hit < m && o[2] + hit * d[2] >= c[2]) {
        t = hit;
        return true;
    }
    // The flat bottom; a horizontal direction divides by zero and fails the tests.
    hit = (c[2] - o[2]) / d[2];
    if (hit >= 0.0f && hit < m) {
        const float y = dy + hit * d[1];
        const float x = dx + hit * d[0];
        if (y * y + x * x <= r * r) {
            t = hit;
            return true;
        }
    }
    return false;
}

// The box in its own frame: start, direction and the range of each axis.
struct BoxAxes {
    float start[3];
    float dir[3];
    float low[3];
    float high[3];
};

// Tries the face of one axis that looks against the direction; the other two
// axes must lie within their ranges at the crossing.
bool FaceHit(float& t, const BoxAxes& b, int axis, float m)
{
    const float d = b.dir[axis];
    float hit;
    if (d < 0.0f)
        hit = (b.high[axis] - b.start[axis]) / d;
    else if (d > 0.0f)
        hit = (b.low[axis] - b.start[axis]) / d;
    else
        return false;
    if (!(hit >= 0.0f && hit < m))
        return false;
    for (int other = 0; other < 3; ++other) {
        if (other == axis)
            continue;
        const float p = b.start[other] + hit * b.dir[other];
        if (!(b.low[other] <= p && p <= b.high[other]))
            return false;
    }
    t = hit;
    return true;
}

} // namespace

HitSegment MakeHitSegment(const float origin[3], const float end[3])
{
    HitSegment s;
    float delta[3];
    for (int i = 0; i < 3; ++i) {
        s.Origin[i] = origin[i];
        s.End[i] = end[i];
        s.BoundsMin[i] = origin[i] < end[i] ? origin[i] : end[i];
        s.BoundsMax[i] = origin[i] > end[i] ? origin[i] : end[i];
        delta[i] = end[i] - origin[i];
    }
    const float length = Sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            s.Direction[i] = delta[i] / length;
    s.HorizontalSquare = s.Direction[0] * s.Direction[0] + s.Direction[1] * s.Direction[1];
    s.Length = delta[0] * s.Direction[0] + delta[1] * s.Direction[1] + delta[2] * s.Direction[2];
    return s;
}

bool IntersectSegmentVolume(float& t, float r, float h, const float c[3], const float d[3], const float o[3], float m)
{
    return VolumeHit(t, r, h, c, d, o, m, d[0] * d[0] + d[1] * d[1]);
}

bool IntersectSegmentVolumeBounded(float& t, float r, float h, const float c[3], const HitSegment& s)
{
    if (c[0] - r > s.BoundsMax[0] || s.BoundsMin[0] > c[0] + r || c[1] - r > s.BoundsMax[1] ||
        s.BoundsMin[1] > c[1] + r || c[2] > s.BoundsMax[2] || s.BoundsMin[2] > c[2] + h)
        return false;
    return VolumeHit(t, r, h, c, s.Direction, s.Origin, s.Length, s.HorizontalSquare);
}

bool IntersectSegmentBox(float& t, float w, float l, float h, const float c[3], const float d[3], const float o[3],
                         const float e[3], float m, const float f[2], float offset_forward, float offset_side)
{
    const float s[2] = {-f[1], f[0]};
    auto local = [&](const float p[3], float out[3]) {
        const float x = p[0] - c[0];
        const float y = p[1] - c[1];
        out[0] = x * f[0] + y * f[1] - offset_forward;
        out[1] = x * s[0] + y * s[1] - offset_side;
        out[2] = p[2] - c[2];
    };
    BoxAxes b{};
    float stop[3];
    local(o, b.start);
    local(e, stop);
    b.dir[0] = d[0] * f[0] + d[1] * f[1];
    b.dir[1] = d[0] * s[0] + d[1] * s[1];
    b.dir[2] = d[2];
    const float low[3] = {-w, -l, 0.0f};
    const float high[3] = {w, l, h};
    for (int i = 0; i < 3; ++i) {
        b.low[i] = low[i];
        b.high[i] = high[i];
        // Both ends beyond the same face.
        if ((b.start[i] < low[i] && stop[i] <= low[i]) || (b.start[i] > high[i] && stop[i] >= high[i]))
            return false;
    }
    // Forward faces, side faces, then top and bottom: the first that passes is the entry.
    for (int axis = 0; axis < 3; ++axis)
        if (FaceHit(t, b, axis, m))
            return true;
    return false;
}
