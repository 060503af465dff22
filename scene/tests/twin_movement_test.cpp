// The movements a twin is given per step (dropped when nothing moves or
// turns, reused while the exact kind stays) and the masked get-or-create
// that creatures use (kept while the kind matches, whatever the flags).
#include "scene/twin_movement.h"

#include "scene/map_scene.h"

#include "render/mesh.h"
#include "render/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// The two points differ only in y, 2 against 6, so component 1 alone tells a stored start from a
// stored end in the checks below.
const float here[3] = {1, 2, 3}, there[3] = {1, 6, 3};
const float east[3] = {1, 0, 0}, north[3] = {0, 1, 0};

// Each case starts from a fresh twin that already has a turning movement, so a dropped movement
// must be removed, and a straight one must replace an object of another kind.
TEST(TwinMovement, KindsAndDrops)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float lost[3] = {nan, 2, 3};
    const struct {
        const char* what;
        const float *from, *to, *from_forward, *to_forward; // null forwards: a straight movement
        const std::type_info* kind;                         // null: dropped
    } cases[] = {
        {"standing still", here, here, nullptr, nullptr, nullptr},
        {"a straight move", here, there, nullptr, nullptr, &typeid(GFXMapObjectMovement_Strait)},
        {"a NaN is never equal", lost, lost, nullptr, nullptr, &typeid(GFXMapObjectMovement_Strait)},
        {"standing and facing the same way", here, here, east, east, nullptr},
        {"moving without turning", here, there, east, east, &typeid(GFXMapObjectMovement_Strait)},
        {"turning on the spot", here, here, east, north, &typeid(GFXMapObjectMovement_StraitAndTurning)},
    };
    for (const auto& k : cases) {
        GFXModeledObject twin(1, nullptr, 100);
        // This leaves a target of y 2 behind. The cases that move to y 6 therefore fail at the
        // last check if the setter picks the right kind but keeps the old numbers.
        twin.SetStraitAndTurningMovement(there, here, north, east); // something to replace
        if (k.from_forward)
            twin.SetStraitAndTurningMovement(k.from, k.to, k.from_forward, k.to_forward);
        else
            twin.SetStraitMovement(k.from, k.to);
        // Dropped cases end here, because the type check further down dereferences the movement
        // and there is none.
        if (!k.kind) {
            EXPECT_EQ(twin.movement, nullptr) << k.what;
            continue;
        }
        ASSERT_NE(twin.movement, nullptr) << k.what;
        // Applied to a dereferenced polymorphic object, typeid gives the dynamic type. A turning
        // movement left in place for a straight move is therefore caught, although it derives from
        // the straight one.
        EXPECT_EQ(typeid(*twin.movement), *k.kind) << k.what;
        const auto& m = static_cast<const GFXMapObjectMovement_Strait&>(*twin.movement);
        // Component 1 is compared rather than 0 because the NaN case holds its NaN in x, and a NaN
        // would fail an equality check even when it was copied correctly.
        EXPECT_EQ(m.to[1], k.to[1]) << k.what;
    }
}

// The address of the first movement is the evidence. It must survive a second call of the same
// kind while the contents change, and must not survive a change of kind.
TEST(TwinMovement, TheSameKindIsReusedInPlace)
{
    GFXModeledObject twin(1, nullptr, 100);
    twin.SetStraitAndTurningMovement(here, there, east, north);
    const GFXMapObjectMovement* first = twin.movement.get();
    twin.SetStraitAndTurningMovement(there, here, north, east);
    EXPECT_EQ(twin.movement.get(), first);
    const auto& turn = static_cast<const GFXMapObjectMovement_StraitAndTurning&>(*twin.movement);
    // The second call swapped the ends, so the start is now y 6 and the final facing is east. The
    // same address with the old values would mean that the call had been ignored.
    EXPECT_EQ(turn.from[1], 6.0f);
    EXPECT_EQ(turn.toForward[0], 1.0f);
    twin.SetStraitMovement(here, there);
    EXPECT_NE(twin.movement.get(), first) << "a turning movement is not a straight one";
}

TEST(MaskedTwins, TheKindFollowsTheMeshAndTheMask)
{
    // Both meshes and the mask are static, so they outlive the twins that refer to them. Setting
    // the animated flag is all that separates the two meshes here.
    static GMesh plain, skinned;
    skinned.animated = true;
    static GTexture mask;
    const struct {
        const char* what;
        GMesh* mesh;
        GTexture* mask;
        bool animated, masked;
    } cases[] = {
        {"static", &plain, nullptr, false, false},
        {"static, masked", &plain, &mask, false, true},
        {"animated", &skinned, nullptr, true, false},
        {"animated, masked", &skinned, &mask, true, true},
    };
    // One holder serves all the cases, with the same buffer 0 and id 7. Neighbouring rows differ
    // in mesh kind, mask or both, so each row after the first asks for a kind that the twin left
    // by the row before does not have.
    GFXTwin<GFXModeledObject> twins;
    for (const auto& k : cases) {
        GFXModeledObject* twin = twins.GetOrCreateMasked(0, 7, nullptr, k.mesh, k.mask, 100);
        EXPECT_EQ(twin->IsAnimated(), k.animated) << k.what;
        EXPECT_EQ(twin->IsMasked(), k.masked) << k.what;
        // The flags are dirtied between the two calls. The second call must still return the same
        // twin, so neither flag may count in the match, and it must clear Hidden on the way.
        twin->flags |= GFXMapObjectBase::Creature | GFXMapObjectBase::Hidden;
        EXPECT_EQ(twins.GetOrCreateMasked(0, 7, nullptr, k.mesh, k.mask, 100), twin) << k.what << ": kept";
        EXPECT_FALSE(twin->flags & GFXMapObjectBase::Hidden) << k.what;
    }
    twins.Release();
}

// Interpolation at the two ends and half way, for each kind; the position
// column and the axes the movement owns.
struct Frame {
    // Three rows of four: columns 0 to 2 are the axes and column 3 is the position. The starting
    // 9s and the alpha of 0.5 are markers: no expected position contains a 9, so a component that
    // was not written shows up.
    float world[3][4];
    float alpha = 0.5f;
    Frame()
    {
        const float m[3][4] = {{2, 0, 0, 9}, {0, 2, 0, 9}, {0, 0, 2, 9}};
        std::copy(&m[0][0], &m[0][0] + 12, &world[0][0]);
    }
    std::vector<float> Position() const { return {world[0][3], world[1][3], world[2][3]}; }
    std::vector<float> Axis(int c) const { return {world[0][c], world[1][c], world[2][c]}; }
};

// The size check comes first because the loop indexes both vectors by the length of the first. A
// fatal failure here leaves this helper, not the test that called it.
void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4f) << what << " [" << i << "]";
}

TEST(TwinMovement, StraightAndTurningAtZeroHalfAndOne)
{
    const float scale[3] = {2, 2, 2};
    GFXMapObjectMovement_StraitAndTurning turn;
    const float from[3] = {0, 0, 0}, to[3] = {10, 20, 4};
    std::copy(from, from + 3, turn.from);
    std::copy(to, to + 3, turn.to);
    std::copy(east, east + 3, turn.fromForward);
    std::copy(north, north + 3, turn.toForward);
    // This is the sine and cosine of 45 degrees. Half way from east to north the forward axis is
    // (h, h, 0), and the side axis, a quarter turn further on, is (-h, h, 0), both times the scale
    // of 2.
    const float h = 0.70710678f;
    const struct {
        float t;
        std::vector<float> position, forward, side;
    } cases[] = {
        {0.0f, {0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
        {0.5f, {5, 10, 2}, {2 * h, 2 * h, 0}, {-2 * h, 2 * h, 0}},
        {1.0f, {10, 20, 4}, {0, 2, 0}, {-2, 0, 0}},
        {2.0f, {20, 40, 8}, {-2, 0, 0}, {0, -2, 0}}, // no clamping inside the movement
    };
    for (const auto& k : cases) {
        Frame straight;
        // The qualified name bypasses virtual dispatch and runs the straight version on the
        // turning object's data. It must write the same position and leave the forward axis as the
        // frame had it.
        turn.GFXMapObjectMovement_Strait::Interpolate(k.t, scale, straight.world, straight.alpha);
        ExpectNear(straight.Position(), k.position, "straight position");
        ExpectNear(straight.Axis(0), {2, 0, 0}, "straight keeps the axes");
        Frame f;
        turn.Interpolate(k.t, scale, f.world, f.alpha);
        const std::string at = "turn at " + std::to_string(k.t);
        ExpectNear(f.Position(), k.position, at);
        ExpectNear(f.Axis(0), k.forward, at + " forward");
        ExpectNear(f.Axis(1), k.side, at + " side");
        ExpectNear(f.Axis(2), {0, 0, 2}, at + " up untouched");
        EXPECT_EQ(f.alpha, 0.5f) << at;
    }
}

TEST(TwinMovement, DirectionsNearlyEqualBlendAndOppositeOnesTurnAboutTheVertical)
{
    float out[3];
    // The two directions are about 0.81 degrees apart, with a dot product of 0.9999. Dividing by
    // the sine of so small an angle is ill conditioned. The normalised midpoint is (0.999975,
    // 0.00707, 0).
    const float a[3] = {1, 0, 0}, b[3] = {0.9999f, 0.0141418f, 0};
    GFXInterpolateDirection(a, b, 0.5f, out);
    ExpectNear({out[0], out[1], out[2]}, {0.99997500f, 0.00707097f, 0}, "blended");
    // Opposite directions have a zero cross product and so give no turning axis of their own. Half
    // way round the vertical, x is 0 and the length is 1; whether y is +1 or -1 is left open.
    const float west[3] = {-1, 0, 0};
    GFXInterpolateDirection(a, west, 0.5f, out);
    EXPECT_NEAR(out[2], 0.0f, 1e-6f) << "a half turn stays level";
    EXPECT_NEAR(std::hypot(out[0], out[1]), 1.0f, 1e-5f);
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    GFXInterpolateDirection(a, west, 1.0f, out);
    ExpectNear({out[0], out[1], out[2]}, {-1, 0, 0}, "the far end");
    // Here the vertical is parallel to both directions, so turning about it would move nothing.
    // The result must still be finite and level half way, with no demand on which way it tips.
    const float up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    GFXInterpolateDirection(up, down, 0.5f, out);
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]));
    EXPECT_NEAR(out[2], 0.0f, 1e-5f);
}

// Time runs in steps, four to a second, and stops at flightSteps. With 2.5 flight steps and t 1, s
// is 3: the position stays that of s 2.5, and alpha is 1 - 0.5 / 20 = 0.975. With -20 flight
// steps, s is 22 past the impact and alpha is held at 0.
TEST(TwinMovement, ArcsFlyFadeAfterImpactAndSurviveAVerticalShot)
{
    const float scale[3] = {1, 1, 1};
    GFXMapObjectMovement_Arc arc;
    const float v[3] = {40, 0, 20};
    std::copy(v, v + 3, arc.velocity);
    arc.gravity = 10;
    arc.stepsFlown = 2;
    const struct {
        float flight_steps, t;
        std::vector<float> position;
        float alpha;
    } cases[] = {
        // s = 2 + t steps, T = s / 4 seconds: x = 40 T, z = 20 T - 5 T^2
        {1000000.0f, 0.0f, {20, 0, 8.75f}, 0.5f},
        {1000000.0f, 0.5f, {25, 0, 10.546875f}, 0.5f},
        {1000000.0f, 1.0f, {30, 0, 12.1875f}, 0.5f},
        {2.5f, 0.5f, {25, 0, 10.546875f}, 1.0f},  // the impact step itself
        {2.5f, 1.0f, {25, 0, 10.546875f}, 0.975f}, // held at the impact point, fading
        {-20.0f, 0.0f, {-200, 0, -225}, 0.0f}, // twenty steps and more after impact
    };
    for (const auto& k : cases) {
        arc.flightSteps = k.flight_steps;
        Frame f;
        arc.Interpolate(k.t, scale, f.world, f.alpha);
        const std::string at = "arc " + std::to_string(k.flight_steps) + " at " + std::to_string(k.t);
        ExpectNear(f.Position(), k.position, at);
        EXPECT_NEAR(f.alpha, k.alpha, 1e-5f) << at;
        // The velocity lies in the xz plane, so the side axis must be +y. The frame began with
        // length 2 there, so a length of 1 shows that the arc wrote this axis with its own scale.
        ExpectNear(f.Axis(1), {0, 1, 0}, at + " side");
    }
    // With no horizontal velocity, a side axis built from the vertical and the flight direction
    // would be a zero vector, and normalising it would give NaN. After 2.5 steps the vertical
    // speed is 50 - 10 * 0.625 = 43.75, still upwards.
    const float straight_up[3] = {0, 0, 50};
    std::copy(straight_up, straight_up + 3, arc.velocity);
    arc.flightSteps = 1000000.0f;
    Frame f;
    arc.Interpolate(0.5f, scale, f.world, f.alpha);
    for (int c = 0; c < 3; ++c)
        for (float x : f.Axis(c))
            EXPECT_TRUE(std::isfinite(x)) << "a vertical shot keeps a finite frame";
    ExpectNear(f.Axis(0), {0, 0, 1}, "flying up");
}

// The child's position is the parent's interpolated position plus the offset: at t 0.5 that is
// 150, 10, 5. The scale of 3 reaches the axes but not the offset, or y would be 30.
TEST(TwinMovement, ChildrenFollowTheInterpolatedParent)
{
    GFXModeledObject parent(1, nullptr, 0);
    const float m[3][4] = {{1, 0, 0, 100}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    std::copy(&m[0][0], &m[0][0] + 12, &parent.world[0][0]);
    const float from[3] = {100, 0, 0}, to[3] = {200, 0, 0};
    parent.SetStraitMovement(from, to);
    GFXModeledObject child(1, nullptr, 0);
    const float offset[3] = {0, 10, 5}, up[3] = {0, 0, 1};
    child.SetChildMovement(&parent, 0, offset, east, up);
    const GFXMapObjectMovement* made = child.movement.get();
    child.SetChildMovement(&parent, 0, offset, east, up);
    EXPECT_EQ(child.movement.get(), made) << "reused in place";
    const float scale[3] = {3, 3, 3};
    for (const float t : {0.0f, 0.5f, 1.0f}) {
        Frame f;
        child.movement->Interpolate(t, scale, f.world, f.alpha);
        const std::string at = "child at " + std::to_string(t);
        ExpectNear(f.Position(), {100 + 100 * t, 10, 5}, at);
        ExpectNear(f.Axis(0), {3, 0, 0}, at);
        ExpectNear(f.Axis(2), {0, 0, 3}, at);
        EXPECT_EQ(f.alpha, 1.0f);
    }
    // The parent's pose at t was worked out without being stored. Otherwise the result would
    // depend on the order in which parent and child are drawn.
    EXPECT_EQ(parent.world[0][3], 100.0f) << "the parent itself is not moved";
}

// The bounds must hold the box at both ends of the step. The straight movement's start is left at
// its default, the origin, so a box of +-1 moved to x 50 spans -1 to 51.
TEST(TwinMovement, BoundsCoverTheWholeMove)
{
    const float box_min[3] = {-1, -1, -1}, box_max[3] = {1, 1, 1};
    const float world[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float scale[3] = {1, 1, 1};
    GFXListBounds b;
    b.Clear();
    GFXMapObjectMovement_Strait s;
    const float to[3] = {50, 0, 0};
    std::copy(to, to + 3, s.to);
    s.ExtendBounds(b, world, scale, box_min, box_max);
    EXPECT_EQ(std::vector<float>(b.boxMin, b.boxMin + 3), (std::vector<float>{-1, -1, -1}));
    EXPECT_EQ(std::vector<float>(b.boxMax, b.boxMax + 3), (std::vector<float>{51, 1, 1}));
    // Bounds accumulate, so without this the -1 and 51 of the straight move would hide the arc's
    // own range.
    b.Clear();
    GFXMapObjectMovement_Arc arc;
    arc.velocity[0] = 40;
    arc.stepsFlown = 1;
    arc.ExtendBounds(b, world, scale, box_min, box_max);
    // One step flown is 0.25 s, or x 10, and the end of the step is 0.5 s, or x 20. The box adds 1
    // on either side, which gives 9 to 21.
    EXPECT_EQ(b.boxMin[0], 9.0f) << "one step in";
    EXPECT_EQ(b.boxMax[0], 21.0f) << "two steps in";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float lost[3] = {nan, 0, 0};
    b.Grow(lost);
    EXPECT_EQ(b.boxMax[0], 21.0f) << "a point that is not finite is ignored";
}

} // namespace
