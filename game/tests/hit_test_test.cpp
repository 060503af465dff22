// Segments against unit volumes and boxes: entry distances, the faces and
// bounds that refuse, and the strict maximum.
#include "game/hit_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A segment from o to e against a dome of base radius r and height h, standing on the base point c
// and closed below by a disc. When hit is true, t is the distance from o to the crossing;
// otherwise it is not compared.
struct VolumeCase {
    std::string name;
    float r, h;
    float c[3];
    float o[3], e[3];
    bool hit;
    float t;
};

TEST(HitTest, SegmentsAgainstTheVolume)
{
    // The dome counts from outside only, the bottom disc from both sides. That is why a segment
    // starting inside is found going down (from z 3 to the base, 3 units) but not going up. The
    // raised case checks that c shifts the whole volume: the top is at 20 + 8, so from 40 the
    // distance is 12.
    const std::vector<VolumeCase> cases = {
        {"straight down enters the top of the dome", 4, 8, {0, 0, 0}, {0, 0, 10}, {0, 0, -10}, true, 2},
        {"horizontal at base height is accepted", 4, 8, {0, 0, 0}, {-10, 0, 0}, {10, 0, 0}, true, 6},
        {"from inside downwards leaves through the bottom disc", 4, 8, {0, 0, 0}, {1, 0, 3}, {1, 0, -5}, true, 3},
        {"from inside upwards finds nothing", 4, 8, {0, 0, 0}, {1, 0, 3}, {1, 0, 20}, false, 0},
        {"from below through the bottom disc", 4, 8, {0, 0, 10}, {0, 0, 0}, {0, 0, 30}, true, 10},
        {"passes beside", 4, 8, {0, 0, 0}, {-10, 5, 2}, {10, 5, 2}, false, 0},
        {"ends short of the dome", 4, 8, {0, 0, 0}, {-10, 0, 0}, {-6.5f, 0, 0}, false, 0},
        {"bounds: the segment lies above", 4, 8, {0, 0, 0}, {-10, 0, 9}, {10, 0, 9}, false, 0},
        {"a raised base point", 4, 8, {50, 50, 20}, {50, 50, 40}, {50, 50, 0}, true, 12},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HitSegment s = MakeHitSegment(c.o, c.e);
        float t = -1.0f;
        EXPECT_EQ(IntersectSegmentVolumeBounded(t, c.r, c.h, c.c, s), c.hit);
        // Starting from -1 shows whether a miss has written to the output; callers may keep an
        // earlier value in it.
        if (c.hit)
            EXPECT_NEAR(t, c.t, 1e-5f);
        else
            EXPECT_EQ(t, -1.0f); // untouched
        float u = -1.0f;
        // The form without the bounds check must agree on these cases, both in the answer and in
        // the distance.
        EXPECT_EQ(IntersectSegmentVolume(u, c.r, c.h, c.c, s.Direction, s.Origin, s.Length), c.hit);
        EXPECT_EQ(u, t);
    }
}

TEST(HitTest, TheMaximumIsStrict)
{
    const float c[3] = {0, 0, 0}, o[3] = {-10, 0, 0}, d[3] = {1, 0, 0};
    float t = -1.0f;
    // The dome's edge is at x -4, six units from the origin at -10. A limit of exactly 6 refuses
    // it and a slightly larger one accepts it.
    EXPECT_FALSE(IntersectSegmentVolume(t, 4, 8, c, d, o, 6.0f));
    EXPECT_TRUE(IntersectSegmentVolume(t, 4, 8, c, d, o, 6.0001f));
    EXPECT_EQ(t, 6.0f);
    // A segment that ends exactly at the entry point: t equals the length.
    const float e[3] = {-6, 0, 0};
    float b = -1.0f;
    EXPECT_FALSE(IntersectSegmentVolumeBounded(b, 4, 8, c, MakeHitSegment(o, e)));
}

TEST(HitTest, ANegativeHeightIsUsedAsItStands)
{
    const float c[3] = {0, 0, 0};
    // The dome of height 8 above the base: found, once the bounds pass.
    const float o[3] = {0, 0, 10}, e[3] = {0, 0, -10};
    float t = -1.0f;
    // The sign drops out of the dome itself, so its top is still at z 8, two units below the
    // start. The bounds pass because the segment goes down to -10, below 0 - 8.
    EXPECT_TRUE(IntersectSegmentVolumeBounded(t, 4, -8, c, MakeHitSegment(o, e)));
    EXPECT_NEAR(t, 2.0f, 1e-5f);
    // A segment above the base that does not reach below c.z + H fails the bounds.
    const float high_o[3] = {0, 0, 10}, high_e[3] = {0, 0, 1};
    EXPECT_FALSE(IntersectSegmentVolumeBounded(t, 4, -8, c, MakeHitSegment(high_o, high_e)));
}

// The box is turned to face f and then moved by offset_forward along f and offset_side across it.
// As in VolumeCase, t is compared for hits only.
struct BoxCase {
    std::string name;
    float o[3], e[3];
    float f[2];
    float offset_forward, offset_side;
    bool hit;
    float t;
};

TEST(HitTest, SegmentsAgainstTheBox)
{
    // Half width 8, half length 4, height 10, base at the origin.
    const float c[3] = {0, 0, 0};
    // The half width of 8 lies along f and the half length of 4 across it. From x -20 the box is
    // entered after 12 units; turned a quarter, after 16; moved forward by 3, at x -5 after 15. A
    // sideways offset of 5 leaves it between y 1 and 9, clear of the line. The case ending on the
    // face has a distance of 12 equal to its length, which the strict limit refuses.
    const std::vector<BoxCase> cases = {
        {"the forward face", {-20, 0, 5}, {20, 0, 5}, {1, 0}, 0, 0, true, 12},
        {"the back face, coming the other way", {20, 0, 5}, {-20, 0, 5}, {1, 0}, 0, 0, true, 12},
        {"a side face", {0, -20, 5}, {0, 20, 5}, {1, 0}, 0, 0, true, 16},
        {"the top", {0, 0, 30}, {0, 0, -30}, {1, 0}, 0, 0, true, 20},
        {"the bottom", {0, 0, -30}, {0, 0, 30}, {1, 0}, 0, 0, true, 30},
        {"turned a quarter: the side now faces x", {-20, 0, 5}, {20, 0, 5}, {0, 1}, 0, 0, true, 16},
        {"moved forward by the offset", {-20, 0, 5}, {20, 0, 5}, {1, 0}, 3, 0, true, 15},
        {"moved sideways off the line", {-20, 0, 5}, {20, 0, 5}, {1, 0}, 0, 5, false, 0},
        {"starts inside", {0, 0, 5}, {20, 0, 5}, {1, 0}, 0, 0, false, 0},
        {"end exactly on the face, origin beyond", {20, 0, 5}, {8, 0, 5}, {1, 0}, 0, 0, false, 0},
        {"both ends above", {-20, 0, 12}, {20, 0, 11}, {1, 0}, 0, 0, false, 0},
        {"over a corner", {-20, 10, 5}, {20, 10, 5}, {1, 0}, 0, 0, false, 0},
    };
    for (const BoxCase& b : cases) {
        SCOPED_TRACE(b.name);
        const HitSegment s = MakeHitSegment(b.o, b.e);
        float t = -1.0f;
        EXPECT_EQ(IntersectSegmentBox(t, 8, 4, 10, c, s.Direction, s.Origin, s.End, s.Length, b.f, b.offset_forward,
                                      b.offset_side),
                  b.hit);
        if (b.hit)
            EXPECT_NEAR(t, b.t, 1e-5f);
        else
            EXPECT_EQ(t, -1.0f);
    }
}

TEST(HitTest, ABoxWithANegativeHeightHasOnlyItsTopPlane)
{
    const float c[3] = {0, 0, 0}, f[2] = {1, 0};
    const float side_o[3] = {-20, 0, -2}, side_e[3] = {20, 0, -2};
    HitSegment s = MakeHitSegment(side_o, side_e);
    float t = -1.0f;
    // The segment runs at z -2, between the base at 0 and the top at -4, yet no side face is
    // found: a side needs a height above the base and below the top, and that span is empty here.
    EXPECT_FALSE(IntersectSegmentBox(t, 8, 8, -4, c, s.Direction, s.Origin, s.End, s.Length, f, 0, 0));
    const float down_o[3] = {0, 0, 10}, down_e[3] = {0, 0, -10};
    s = MakeHitSegment(down_o, down_e);
    EXPECT_TRUE(IntersectSegmentBox(t, 8, 8, -4, c, s.Direction, s.Origin, s.End, s.Length, f, 0, 0));
    // The distance is 10 + 4 to the top plane at z -4. The base plane at z 0 would have given 10,
    // so it is not reported.
    EXPECT_NEAR(t, 14.0f, 1e-5f);
}

TEST(HitTest, TheSegmentRecord)
{
    const float o[3] = {3, 10, -2}, e[3] = {0, 6, -2};
    const HitSegment s = MakeHitSegment(o, e);
    // The difference is (-3, -4, 0), length 5, so the direction is (-0.6, -0.8, 0).
    EXPECT_EQ(s.Length, 5.0f);
    EXPECT_FLOAT_EQ(s.Direction[0], -0.6f);
    EXPECT_FLOAT_EQ(s.Direction[1], -0.8f);
    EXPECT_EQ(s.Direction[2], 0.0f);
    // Taken from the unit direction, not from the raw difference: 0.36 + 0.64 = 1, where the
    // difference would give 25.
    EXPECT_FLOAT_EQ(s.HorizontalSquare, 1.0f);
    // The bounds are sorted for each axis, so the minimum may come from the end point and the
    // maximum from the origin.
    EXPECT_EQ(s.BoundsMin[0], 0.0f);
    EXPECT_EQ(s.BoundsMax[1], 10.0f);
    // Equal ends give length 0. The point lies inside the volume, one unit above its base, but no
    // distance is below a limit of 0, so nothing is hit.
    const HitSegment none = MakeHitSegment(o, o);
    EXPECT_EQ(none.Length, 0.0f);
    const float c[3] = {3, 10, -3};
    float t = -1.0f;
    EXPECT_FALSE(IntersectSegmentVolumeBounded(t, 4, 8, c, none));
}

} // namespace
