// Segment against unit collision volumes: the upper half of a spheroid
// standing on its base point, or an oriented box. Every value is a 32-bit
// float; only the square root is taken in double. The comparisons are exact
// (strict where a bound is strict) because projectile hits must come out the
// same on every machine of a match.
#pragma once

// A segment prepared once and tested against many volumes.
struct HitSegment {
    float Origin[3] = {0.0f, 0.0f, 0.0f};
    float End[3] = {0.0f, 0.0f, 0.0f};
    float BoundsMin[3] = {0.0f, 0.0f, 0.0f};
    float BoundsMax[3] = {0.0f, 0.0f, 0.0f};
    float Direction[3] = {0.0f, 0.0f, 0.0f};
    float HorizontalSquare = 0.0f;
    float Length = 0.0f;
};

// The record of the segment from origin to end; a segment of length 0 gets
// direction 0 and length 0, which no test accepts.
HitSegment MakeHitSegment(const float origin[3], const float end[3]);

// Upper half spheroid of horizontal radius r and height h on base point c,
// along direction d from origin o; accepts 0 <= t < m. Writes t only on a hit.
bool IntersectSegmentVolume(float& t, float r, float h, const float c[3], const float d[3], const float o[3], float m);
// The same after a bounds pre-test, with m the segment's length.
bool IntersectSegmentVolumeBounded(float& t, float r, float h, const float c[3], const HitSegment& segment);
// Box of half extents w (forward) and l (side) and height h on base point c,
// turned to forward f (x, y) and shifted by the offsets along its own axes.
bool IntersectSegmentBox(float& t, float w, float l, float h, const float c[3], const float d[3], const float o[3],
                         const float e[3], float m, const float f[2], float offset_forward, float offset_side);
