// Cinematic camera tracks: the new track, paths of one, two and more keys
// with their step counts and durations, the smoothed path's keys, paths that
// go nowhere, the keys of a script list, sampling and the turn between two
// directions (also opposite and vertical ones).
#include "scene/camera.h"
#include "scene/camera_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Makes a key that looks along +x unless told otherwise. Time keeps the default of GCameraKey, so
// tests that need times set them afterwards. The default direction is a temporary that lives only
// for the call, hence the copy.
GCameraKey At(float x, float y = 0, float z = 0, float fov = 60, const float (&dir)[3] = {1, 0, 0})
{
    GCameraKey k;
    k.Position[0] = x;
    k.Position[1] = y;
    k.Position[2] = z;
    for (int i = 0; i < 3; ++i)
        k.Direction[i] = dir[i];
    k.FieldOfView = fov;
    return k;
}

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(CameraTrack, ANewTrackHasItsOneKey)
{
    const GCameraTrack t;
    ASSERT_EQ(t.Keys.size(), 1u);
    EXPECT_EQ(t.Keys[0].Position[2], 100.0f);
    EXPECT_NEAR(t.Keys[0].Direction[0], 1.0f / std::sqrt(3.0f), 1e-6f);
    EXPECT_NEAR(t.Keys[0].Direction[2], -1.0f / std::sqrt(3.0f), 1e-6f);
    EXPECT_EQ(t.Keys[0].FieldOfView, 75.0f);
    EXPECT_EQ(t.Step, 0u);
    EXPECT_EQ(t.StepCount, 0u);
    EXPECT_TRUE(t.Name.empty());
}

// A positive speed is distance per second and a negative one a duration in seconds, both at four
// steps a second with the fraction dropped: 100 at 30 is 13.3, so 13 steps and 3.25 seconds. Speed
// 0 keeps the count from before, -0.1 gives 0.4 and so no step, and the last case overflows a
// float and must stop at the largest count.
TEST(CameraTrack, TwoKeyPathsCountTheirSteps)
{
    struct {
        float distance, speed;
        uint32_t count_before, count;
        float seconds;
    } const cases[] = {
        {100, 100, 0, 4, 1.0f},   {100, -2.5f, 0, 10, 2.5f}, {7000, -2.5f, 0, 10, 2.5f},
        {100, 0, 6, 6, 1.5f},     {0, 100, 3, 0, 0.0f},      {100, 30, 0, 13, 3.25f},
        {100, -0.1f, 0, 0, 0.0f}, {1e30f, 1e-30f, 0, 0xFFFFFFFFu, 4294967295.0f * 0.25f},
    };
    for (const auto& c : cases) {
        GCameraTrack t;
        // Stale values, so that the checks below show what SetPath resets; only speed 0 may let
        // the old count through.
        t.StepCount = c.count_before;
        t.Step = 9;
        t.Name = "Wake";
        GCameraKey from = At(0);
        from.Time = 17; // a key left from an earlier path
        const float seconds = t.SetPath(c.speed, {from, At(c.distance)});
        EXPECT_EQ(t.StepCount, c.count) << c.distance << " at " << c.speed;
        EXPECT_EQ(seconds, c.seconds) << c.distance << " at " << c.speed;
        ASSERT_EQ(t.Keys.size(), 2u);
        EXPECT_EQ(t.Keys[0].Time, 0.0f) << "a path starts at its first key";
        // Key times are counted in steps, not seconds, so the last key lies at the step count.
        EXPECT_EQ(t.Keys[1].Time, static_cast<float>(c.count));
        EXPECT_EQ(t.Step, 0u);
        EXPECT_TRUE(t.Name.empty());
    }
}

TEST(CameraTrack, OneKeyOrNone)
{
    GCameraTrack t;
    t.StepCount = 5;
    t.Name = "Wake";
    EXPECT_EQ(t.SetPath(100, {}), 0.0f);
    EXPECT_EQ(t.StepCount, 5u) << "an empty list changes nothing";
    EXPECT_EQ(t.Name, "Wake");
    EXPECT_EQ(t.Keys[0].FieldOfView, 75.0f);
    // With two keys a speed of -3 would mean 12 steps; a single key has nothing to run along, so
    // the count is 0.
    EXPECT_EQ(t.SetPath(-3, {At(50)}), 0.0f);
    EXPECT_EQ(t.StepCount, 0u);
    ASSERT_EQ(t.Keys.size(), 1u);
    EXPECT_EQ(t.Keys[0].Position[0], 50.0f);
}

TEST(CameraTrack, ThreeKeysSmoothIntoFive)
{
    GCameraTrack t;
    const float seconds = t.SetPath(-2, {At(0, 0, 0, 40), At(24, 0, 0, 60), At(48, 0, 0, 80)});
    EXPECT_EQ(t.StepCount, 8u);
    EXPECT_EQ(seconds, 2.0f);
    ASSERT_EQ(t.Keys.size(), 5u);
    EXPECT_EQ(t.Keys.front().Position[0], 0.0f);
    EXPECT_EQ(t.Keys.front().Time, 0.0f);
    EXPECT_LT(t.Keys.back().Position[0], 48.0f);
    EXPECT_GT(t.Keys.back().Position[0], 40.0f) << "within a substep of the end";
    EXPECT_NEAR(t.Keys.back().Time, 8.0f, 1e-5f) << "times scaled to the count";
    // Strictly rising times leave each pair of neighbouring keys a span to blend over, with no
    // division by zero.
    for (size_t i = 1; i < t.Keys.size(); ++i) {
        EXPECT_GT(t.Keys[i].Time, t.Keys[i - 1].Time) << i;
        EXPECT_GT(t.Keys[i].Position[0], t.Keys[i - 1].Position[0]) << i;
        EXPECT_NEAR(Length(t.Keys[i].Direction), 1.0f, 1e-6f) << i;
    }
    // The first midpoint is at 12 with a field of view of 50. Half way there a straight blend
    // would give 6, so 4.5 shows that the position follows a curve, while 45 is exactly the
    // straight blend of 40 and 50.
    EXPECT_EQ(t.Keys[1].Position[0], 4.5f) << "the curve half way to the first midpoint";
    EXPECT_EQ(t.Keys[1].FieldOfView, 45.0f);

    // Speed 0 keeps the count; the path still runs over it.
    t.SetPath(0, {At(0), At(24), At(48)});
    EXPECT_EQ(t.StepCount, 8u);
    EXPECT_NEAR(t.Keys.back().Time, 8.0f, 1e-5f);
}

// The path has no length to spread its 4 steps over, so every key stays at time 0 instead of being
// divided by zero. The directions flip between down and up to bring in the opposite vertical turn
// as well. Time 1 then lies past all keys.
TEST(CameraTrack, APathThatGoesNowhereShowsItsLastKey)
{
    GCameraTrack t;
    const float down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
    t.SetPath(-1, {At(5, 5, 5, 60, down), At(5, 5, 5, 60, up), At(5, 5, 5, 60, down)});
    EXPECT_EQ(t.StepCount, 4u);
    for (const GCameraKey& k : t.Keys) {
        EXPECT_EQ(k.Time, 0.0f);
        EXPECT_TRUE(std::isfinite(k.Direction[0]) && std::isfinite(k.Direction[2]));
    }
    size_t cursor = 0;
    const GCameraKey k = t.Sample(1, cursor);
    EXPECT_EQ(k.Position[0], 5.0f);
    EXPECT_TRUE(std::isfinite(k.Direction[0]));
}

// The second key shares the first one's place, so its field of view of 30 must not turn up. Two
// keys remain and come out as two, where three distinct ones are smoothed into five.
TEST(CameraTrack, ScriptListKeys)
{
    GCameraTrack t;
    const float seconds = t.SetFromScriptList(-1, {At(0, 0, 0, 5), At(0, 0, 0, 30), At(100, 0, 0, 12)});
    EXPECT_EQ(seconds, 1.0f);
    ASSERT_EQ(t.Keys.size(), 2u) << "a key at the previous key's place is skipped";
    EXPECT_EQ(t.Keys[0].FieldOfView, 10.0f) << "5 becomes 10";
    EXPECT_EQ(t.Keys[1].FieldOfView, 12.0f);
    // Differs from the 4 steps that the call above left, so a recount would show.
    t.StepCount = 3;
    EXPECT_EQ(t.SetFromScriptList(100, {}), 0.0f) << "no pairs: the track stays";
    EXPECT_EQ(t.StepCount, 3u);
    EXPECT_EQ(t.Keys.size(), 2u);
}

TEST(CameraTrack, SamplingFindsThePairThatHoldsTheTime)
{
    GCameraTrack t;
    t.Keys = {At(0), At(10), At(30), At(60)};
    const float times[] = {2, 4, 6, 8};
    for (size_t i = 0; i < 4; ++i) {
        t.Keys[i].Time = times[i];
        t.Keys[i].FieldOfView = 10.0f * static_cast<float>(i + 1);
    }
    struct {
        // Time 7.5 is three quarters of the way from 6 to 8: 30 + 0.75 * 30 is 52.5. Time 1 lies
        // before the first key, and a miss on that side also gives the last key.
        float t, x, fov;
    } const cases[] = {{2, 0, 10}, {3, 5, 15}, {5, 20, 25}, {7.5f, 52.5f, 37.5f}, {8, 60, 40}, {1, 60, 40}};
    for (const auto& c : cases) {
        // A fresh cursor for each case, since the search starts from it and the last case goes
        // back in time.
        size_t cursor = 0;
        const GCameraKey k = t.Sample(c.t, cursor);
        EXPECT_EQ(k.Position[0], c.x) << c.t;
        EXPECT_EQ(k.FieldOfView, c.fov) << c.t;
    }
    // The cursor ends on the later key of the pair found: 5 lies between keys 1 and 2. It suits
    // times that only rise; whoever goes back must set it to 0 again, or gets the last key as in
    // the final check.
    size_t cursor = 0;
    t.Sample(5, cursor);
    EXPECT_EQ(cursor, 2u);
    EXPECT_EQ(t.Sample(6.5f, cursor).Position[0], 37.5f) << "the next search goes on from there";
    EXPECT_EQ(cursor, 3u);
    EXPECT_EQ(t.Sample(3, cursor).Position[0], 60.0f) << "from the key before the cursor: an earlier time misses";
}

TEST(CameraTrack, DirectionsTurnOnTheShortWay)
{
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, near_x[3] = {0.9999f, 0.0141414f, 0};
    float out[3];
    GCameraTrack::SlerpDirection(0.5f, x, y, out);
    EXPECT_NEAR(out[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(out[1], std::sqrt(0.5f), 1e-6f);
    // A third of a quarter turn is 30 degrees, cosine 0.866. A normalised blend would give 0.894,
    // so this tells an even turn from a blend, which the half-way case above cannot.
    GCameraTrack::SlerpDirection(1.0f / 3.0f, x, y, out);
    EXPECT_NEAR(out[0], std::cos(3.14159265f / 6.0f), 1e-6f);
    GCameraTrack::SlerpDirection(0.5f, x, near_x, out);
    EXPECT_NEAR(Length(out), 1.0f, 1e-6f) << "nearly equal: a normalised blend";
    EXPECT_GT(out[1], 0.0f);

    // Opposite directions do not define a plane to turn in, so the test accepts any: it asks only
    // for a unit vector square to the start at half way, and for the exact end. The vertical pair
    // covers a turn that cannot take its axis from z.
    struct {
        float a[3], b[3];
    } const opposite[] = {{{1, 0, 0}, {-1, 0, 0}}, {{0, 0, -1}, {0, 0, 1}}, {{0.6f, 0.8f, 0}, {-0.6f, -0.8f, 0}}};
    for (const auto& c : opposite) {
        GCameraTrack::SlerpDirection(0.5f, c.a, c.b, out);
        EXPECT_NEAR(Length(out), 1.0f, 1e-5f);
        EXPECT_NEAR(out[0] * c.a[0] + out[1] * c.a[1] + out[2] * c.a[2], 0.0f, 1e-5f) << "a quarter turn at half way";
        GCameraTrack::SlerpDirection(1.0f, c.a, c.b, out);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.b[i], 1e-5f);
    }
}

// The camera stands back from the ground point by Hover against its direction: the height is 20 +
// 200 * 0.5 = 120, and y is 100 + 173.2. Step and StepCount start nonzero to show that they are
// cleared.
TEST(CameraTrack, SetFromViewLooksAtTheGround)
{
    GMapView view;
    view.Angle = 90;
    view.Pitch = 30;
    view.Hover = 200;
    GCameraTrack t;
    t.Step = 4;
    t.StepCount = 9;
    const float ground[3] = {100, 100, 20};
    t.SetFromView(view, ground, 60);
    ASSERT_EQ(t.Keys.size(), 1u);
    const GCameraKey& k = t.Keys[0];
    EXPECT_NEAR(k.Direction[1], -std::cos(3.14159265f / 6.0f), 1e-6f);
    EXPECT_NEAR(k.Direction[2], -0.5f, 1e-6f);
    EXPECT_NEAR(k.Position[2], 120.0f, 1e-4f);
    EXPECT_NEAR(k.Position[1], 100.0f + 200.0f * std::cos(3.14159265f / 6.0f), 1e-3f);
    EXPECT_EQ(k.FieldOfView, 60.0f);
    EXPECT_EQ(t.Step, 0u);
    EXPECT_EQ(t.StepCount, 0u);
}

} // namespace
