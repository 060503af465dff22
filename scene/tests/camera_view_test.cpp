// The view and the blend of a scene: the map view's reset, the scene's first
// view and the exchange at the swap, the view's camera (snap, clamp, moved
// flag, listener, screen directions, a vertical view), the blend's samples
// and fades and the frame's camera between them, and the timed vertical moves.
#include "scene/camera_track.h"
#include "scene/map_scene.h"
#include "scene/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Drives a scene's view and camera blend step by step and compares the camera, listener and map
// view they leave with numbers that can be worked out by hand. A map view's requests enter a scene
// through CopyFromMap, which also carries over the view of the other scene; UpdateCamera or Apply
// then turns the view or the blend into a camera and a listener. Order matters where a scene or
// map view is reused, because a step starts from the state the last one left. The line below
// registers the shared environment during static initialization, before main runs, and gtest then
// owns the object.
const auto* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

// The pitch follows the hover: 300 to 3000 maps linearly onto 35 to 50 degrees, so a hover of 1000
// gives 35 + 700 / 2700 x 15 = 38.89. The hover is clamped before that, so 5000 gives 50 and 10
// gives 35. The angle wraps instead of clamping: -30 becomes 330 and 400 becomes 40.
TEST(MapView, ResetTakesTheDefaultsIntoRange)
{
    struct {
        const char* what;
        float hover, angle;
        float want_hover, want_angle, want_pitch;
    } const cases[] = {
        {"defaults", 1000, 45, 1000, 45, 35 + 700.0f / 2700.0f * 15},
        {"angle below 0", 1000, -30, 1000, 330, 35 + 700.0f / 2700.0f * 15},
        {"angle past a turn", 1000, 400, 1000, 40, 35 + 700.0f / 2700.0f * 15},
        {"hover above the maximum", 5000, 45, 3000, 45, 50},
        {"hover below the minimum", 10, 45, 300, 45, 35},
    };
    for (const auto& c : cases) {
        GFXViewSettings s;
        s.ViewDefaultHover = c.hover;
        s.ViewDefaultAngle = c.angle;
        GMapView v;
        // Both fields get values that differ from the reset's, so the checks below can tell what
        // Reset clears (the ground position) from what it leaves alone (the bounds).
        v.TargetMaxX = 77;
        v.GroundX = 5;
        v.Reset(s);
        EXPECT_EQ(v.Hover, c.want_hover) << c.what;
        EXPECT_NEAR(v.Angle, c.want_angle, 1e-4f) << c.what;
        EXPECT_NEAR(v.Pitch, c.want_pitch, 1e-4f) << c.what;
        EXPECT_EQ(v.GroundX, 0.0f) << c.what;
        EXPECT_EQ(v.TargetMaxX, 77.0f) << "the bounds stay: " << c.what;
        // Reset raises all four request flags, so the next CopyFromMap takes over the whole view,
        // not just the parts a script has changed.
        EXPECT_TRUE(v.GroundSet && v.HoverSet && v.AngleSet && v.PitchSet) << c.what;
    }
}

TEST(MapView, TheFirstSwapAppliesTheResetView)
{
    GFXSceneShape shape; // the engine's default settings
    GFXMapScene drawn(shape), filled(shape);
    // A new scene starts at hover 512 without any map view: the pitch is 35 + 212 / 2700 x 15 =
    // 36.18 and the far plane runs from 1000 in the same proportion, 1000 + 212 / 2700 x 1000 =
    // 1078.52.
    EXPECT_EQ(drawn.view.hover, 512.0f);
    EXPECT_EQ(drawn.view.angle, 90.0f);
    EXPECT_NEAR(drawn.view.pitch, 35.0f + 212.0f / 2700.0f * 15.0f, 1e-4f);
    EXPECT_NEAR(drawn.view.farPlane, 1000.0f + 212.0f / 2700.0f * 1000.0f, 1e-3f);
    EXPECT_EQ(drawn.view.textObjectRange, 1000000.0f);
    EXPECT_TRUE(drawn.view.moved);
    EXPECT_EQ(drawn.camera_blend.farPlane, 2000.0f);

    GMapView box;
    box.TargetMaxX = 4096;
    box.TargetMaxY = 2048;
    box.Reset(shape.view);
    box.GroundX = 700; // a script's move before the swap
    GFXMapState state;
    state.view = &box;
    state.max_far_plane = 2500;
    filled.CopyFromMap(state, drawn);
    EXPECT_EQ(filled.view.hover, 1000.0f);
    EXPECT_EQ(filled.view.angle, 45.0f);
    EXPECT_NEAR(filled.view.pitch, 35.0f + 700.0f / 2700.0f * 15.0f, 1e-4f);
    // The hover is now 1000, for which the proportion above would give 1259.26. The value still
    // belongs to hover 512, so it came over with the drawn scene's view and was not worked out
    // again from the request.
    EXPECT_NEAR(filled.view.farPlane, 1078.5185f, 1e-3f) << "the far plane is the interface's, not the reset's";
    EXPECT_EQ(filled.view.target[0], 700.0f);
    EXPECT_EQ(filled.view.targetMax[0], 4096.0f);
    EXPECT_FALSE(box.GroundSet || box.HoverSet || box.AngleSet || box.PitchSet) << "requests go once";
    EXPECT_EQ(filled.camera_blend.farPlane, 2500.0f);

    // The user turns the drawn view; scripts read it back after the next swap.
    filled.view.angle = 10.0f;
    // The two scenes change roles here. No request flag is set any more, so the angle of 10 passes
    // from the filled view to the drawn one and is written back into the map view, instead of the
    // map view's old 45 overriding it.
    drawn.CopyFromMap(state, filled);
    EXPECT_EQ(drawn.view.angle, 10.0f);
    EXPECT_EQ(box.Angle, 10.0f);
    EXPECT_EQ(box.GroundX, 700.0f);
}

TEST(MapView, AFarPlaneNotBeyondTheNearOneShowsTheZoomedOutOne)
{
    GFXSceneShape shape;
    GFXMapScene drawn(shape), filled(shape);
    GFXMapState state;
    // The near plane is 8, so 8 itself must also be refused: the far plane has to lie strictly
    // beyond it. NaN fails every ordered comparison, so a test written the other way round would
    // let it through. The loop checks the fallback of 2000 on both paths, the blend filled by
    // CopyFromMap and the view's own UpdateCamera.
    for (float far : {0.0f, 8.0f, -5.0f, std::nanf("")}) {
        state.max_far_plane = far;
        filled.CopyFromMap(state, drawn);
        EXPECT_EQ(filled.camera_blend.farPlane, 2000.0f) << far;
        filled.view.farPlane = far;
        GFXListener listener;
        filled.view.UpdateCamera(filled, filled.camera, 800, 600, listener);
        EXPECT_EQ(filled.camera.farPlane, 2000.0f) << far;
    }
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The angle gives the direction from the target to the eye. At 90 degrees and pitch 45 the offset
// of 100 splits into 70.71 along y and 70.71 upwards, so the eye stands at (300, 470.71, 70.71)
// and looks towards falling y. Up on the screen is therefore (0, -1) on the ground, and left is
// (-1, 0).
TEST(ViewCamera, EyeListenerAndScreenDirections)
{
    GFXMapScene scene(GFXSceneShape{}); // no terrain: the ray keeps the target
    GFXView& v = scene.view;
    v.target[0] = 300;
    v.target[1] = 400;
    v.hover = 100;
    v.angle = 90;
    v.pitch = 45;
    v.farPlane = 1500;
    GFXListener listener;
    v.UpdateCamera(scene, scene.camera, 1600, 900, listener);
    const GFXCamera& c = scene.camera;
    const float r = std::sqrt(0.5f);
    const float eye[3] = {300, 400 + 100 * r, 100 * r};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(c.eye[i], eye[i], 1e-3f) << i;
        // The listener stays 64 units from the target on the line towards the eye, whatever the
        // hover, while its orientation is copied from the camera.
        EXPECT_NEAR(listener.position[i], v.target[i] - 64.0f * c.forward[i], 1e-3f) << i;
        EXPECT_EQ(listener.front[i], c.forward[i]);
        EXPECT_EQ(listener.top[i], c.up[i]);
    }
    EXPECT_EQ(c.nearPlane, 8.0f);
    EXPECT_EQ(c.farPlane, 1500.0f);
    EXPECT_EQ(c.fieldOfView, 60.0f);
    EXPECT_NEAR(c.xScale, c.yScale * 900.0f / 1600.0f, 1e-6f);
    EXPECT_TRUE(v.moved);
    EXPECT_NEAR(v.screenUp[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v.screenUp[1], -1.0f, 1e-6f);
    EXPECT_NEAR(v.screenLeft[0], -1.0f, 1e-6f);
    EXPECT_NEAR(v.screenLeft[1], 0.0f, 1e-6f);

    v.UpdateCamera(scene, scene.camera, 1600, 900, listener);
    EXPECT_FALSE(v.moved) << "the same view again";
    v.hover = 200;
    v.UpdateCamera(scene, scene.camera, 1600, 900, listener);
    EXPECT_TRUE(v.moved);
}

// The steps build on each other, because the view remembers the target it last snapped. A target
// equal to the remembered one skips the clamp, so the tighter maximum of 500 takes effect only
// once x changes from 1024 to 1023.
TEST(ViewCamera, ATargetIsClampedOnlyWhenItMoved)
{
    GFXMapScene scene(GFXSceneShape{});
    GFXView& v = scene.view;
    GFXListener listener;
    v.target[0] = 2000;
    v.target[1] = -50;
    v.UpdateCamera(scene, scene.camera, 800, 600, listener);
    EXPECT_EQ(v.target[0], 1024.0f);
    EXPECT_EQ(v.target[1], 0.0f);
    v.targetMax[0] = 500;
    v.UpdateCamera(scene, scene.camera, 800, 600, listener);
    EXPECT_EQ(v.target[0], 1024.0f) << "equal to the snapped target: neither snapped nor clamped";
    v.target[0] = 1023;
    v.UpdateCamera(scene, scene.camera, 800, 600, listener);
    EXPECT_EQ(v.target[0], 500.0f);
    // Bounds the wrong way round: the minimum wins.
    v.targetMin[1] = 300;
    v.targetMax[1] = 100;
    v.target[1] = 200;
    v.UpdateCamera(scene, scene.camera, 800, 600, listener);
    EXPECT_EQ(v.target[1], 300.0f);
}

// Looking straight up or down, the forward direction is parallel to the vertical axis and their
// cross product is zero, so the side cannot come from it. It comes from the angle as (sin a, -cos
// a), for example (1, 0) at 90 degrees, and is the same for both pitches. Without that, the
// frustum planes would hold NaN.
TEST(ViewCamera, AVerticalViewTurnsWithItsAzimuth)
{
    GFXMapScene scene(GFXSceneShape{});
    GFXView& v = scene.view;
    GFXListener listener;
    v.target[0] = v.target[1] = 500;
    for (float pitch : {90.0f, -90.0f})
        for (float angle : {0.0f, 90.0f, 225.0f}) {
            v.pitch = pitch;
            v.angle = angle;
            v.UpdateCamera(scene, scene.camera, 800, 600, listener);
            const GFXCamera& c = scene.camera;
            const float a = angle * 0.017453292f;
            EXPECT_NEAR(c.side[0], std::sin(a), 1e-5f) << pitch << " " << angle;
            EXPECT_NEAR(c.side[1], -std::cos(a), 1e-5f) << pitch << " " << angle;
            for (const auto& p : c.planes)
                for (int i = 0; i < 4; ++i)
                    EXPECT_TRUE(std::isfinite(p[i])) << pitch << " " << angle;
            EXPECT_TRUE(std::isfinite(v.screenUp[0]) && std::isfinite(v.screenLeft[1]));
            EXPECT_NEAR(Dot(c.up, c.up), 1.0f, 1e-5f);
        }
}

GCameraKey Key(float x, float y, float z, float dx, float dy, float dz, float fov, float time)
{
    GCameraKey k;
    k.Position[0] = x;
    k.Position[1] = y;
    k.Position[2] = z;
    k.Direction[0] = dx;
    k.Direction[1] = dy;
    k.Direction[2] = dz;
    k.FieldOfView = fov;
    k.Time = time;
    return k;
}

// Step 1 of 4 lies a quarter of the way between the keys, so x is 100 and the field of view 40 +
// 40 / 4 = 50; the next step gives 200 and 60. A finished or still track yields its last key
// twice, which keeps the camera at rest between the samples.
TEST(CameraBlend, SamplesTheTrackAtTheStepAndTheNext)
{
    GCameraTrack track;
    track.Keys = {Key(0, 0, 0, 1, 0, 0, 40, 0), Key(400, 0, 0, 1, 0, 0, 80, 4)};
    struct {
        const char* what;
        uint32_t step, count;
        size_t keys;
        float a, b; // x of the two samples
    } const cases[] = {
        {"moving", 1, 4, 2, 100, 200},
        {"the last step", 3, 4, 2, 300, 400},
        {"the count reached", 4, 4, 2, 400, 400},
        {"still", 1, 0, 2, 400, 400},
        {"one key", 1, 4, 1, 0, 0},
    };
    for (const auto& c : cases) {
        GCameraTrack t = track;
        t.Keys.resize(c.keys);
        t.Step = c.step;
        t.StepCount = c.count;
        GFXCameraBlend blend;
        blend.Sample(t, 1234);
        EXPECT_EQ(blend.positions[0][0], c.a) << c.what;
        EXPECT_EQ(blend.positions[1][0], c.b) << c.what;
        EXPECT_EQ(blend.farPlane, 1234.0f);
    }
    GFXCameraBlend blend;
    track.Step = 1;
    track.StepCount = 4;
    blend.Sample(track, 1000);
    EXPECT_EQ(blend.fieldOfView[0], 50.0f);
    EXPECT_EQ(blend.fieldOfView[1], 60.0f);

    GFXCamera camera;
    GFXListener listener;
    blend.Apply(0.5f, camera, 800, 600, listener);
    EXPECT_EQ(camera.eye[0], 150.0f);
    EXPECT_EQ(camera.fieldOfView, 55.0f);
    EXPECT_EQ(camera.nearPlane, 8.0f);
    EXPECT_EQ(camera.farPlane, 1000.0f);
    EXPECT_EQ(listener.position[0], 150.0f) << "the listener sits at the eye";
    EXPECT_EQ(listener.top[2], camera.up[2]);
}

// Half way between (1, 0, 0) and (-1, 0, 0) the directions cancel to a zero vector, which has no
// length to normalize by. Apply falls back on the first sample, so the planes built from it stay
// finite.
TEST(CameraBlend, OppositeSamplesStayFinite)
{
    GFXCameraBlend blend;
    blend.directions[1][0] = -1.0f;
    GFXCamera camera;
    GFXListener listener;
    blend.Apply(0.5f, camera, 800, 600, listener);
    EXPECT_EQ(camera.forward[0], 1.0f) << "half way between opposite directions: the first";
    for (const auto& p : camera.planes)
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[3]));
}

// A positive length fades in as step / length, a negative one fades out as 1 - step / |length|: -4
// at step 1 gives 0.75, then 0.5. The second sample stops at the end of the fade instead of
// running past it. A held fade is 1 in both samples whatever the length, and a length of 0 without
// a hold gives 0.
TEST(CameraBlend, FadeAmounts)
{
    struct {
        int32_t length, step;
        bool held;
        float a, b;
    } const cases[] = {
        {4, 1, false, 0.25f, 0.5f}, {-4, 1, false, 0.75f, 0.5f}, {4, 4, false, 1, 1}, {-4, 4, false, 0, 0},
        {0, 0, false, 0, 0},        {0, 0, true, 1, 1},          {-4, 1, true, 1, 1}, {4, 0, false, 0, 0.25f},
    };
    for (const auto& c : cases) {
        GCameraTrack track;
        track.FadeLength = c.length;
        track.FadeStep = c.step;
        track.FadeHeld = c.held;
        track.FadeColor[1] = 0.5f;
        GFXCameraBlend blend;
        blend.Sample(track, 2000);
        EXPECT_EQ(blend.fades[0], c.a) << c.length << " at " << c.step << (c.held ? " held" : "");
        EXPECT_EQ(blend.fades[1], c.b) << c.length << " at " << c.step << (c.held ? " held" : "");
        EXPECT_EQ(blend.fadeColor[1], 0.5f);
    }
    GFXCameraBlend blend;
    blend.fades[0] = 0.25f;
    blend.fades[1] = 0.5f;
    // Linear between the two samples: 0.25 + 0.5 x (0.5 - 0.25) = 0.375.
    EXPECT_EQ(blend.FadeAt(0.5f), 0.375f);
}

// The entry for id 7 holds a height of 30 and a divisor of 4, so half way through the frame the
// offset is 30 x 0.5 / 4 = 3.75. An id without an entry gets 0, so callers need not look it up
// first.
TEST(MapScene, HeightOffsetsFollowTheFramesFraction)
{
    GFXMapScene drawn(GFXSceneShape{}), filled(GFXSceneShape{});
    GFXMapState state;
    state.height_modifiers = {{7, 30.0f, 4}};
    filled.CopyFromMap(state, drawn);
    filled.vertical_move_factor = 0.5f;
    EXPECT_EQ(filled.HeightOffsetAt(7), 3.75f);
    EXPECT_EQ(filled.HeightOffsetAt(8), 0.0f) << "not in the table";
}

} // namespace
