// The camera: its projection, the planes in their order, the edge planes and
// the five culling tests on boxes inside, across and outside each plane, and
// the degenerate cases (a vertical forward, a far plane not beyond the near).
#include "scene/camera.h"
#include "util/vec3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vec3::Dot;

// Looking along +x from the origin, 90 degrees on a square buffer: the
// visible half-width at distance x is x / 2 (the doubled scales), screen
// right is +y and screen up is +z.
GFXCamera AlongX()
{
    GFXCamera c;
    c.fieldOfView = 90.0f;
    c.nearPlane = 8.0f;
    c.farPlane = 1000.0f;
    c.Update(100, 100);
    return c;
}

void Project(const GFXCamera& c, const float p[3], float out[3])
{
    float q[4];
    for (int r = 0; r < 4; ++r)
        q[r] = Dot(c.viewProjection[r], p) + c.viewProjection[r][3];
    for (int i = 0; i < 3; ++i)
        out[i] = q[i] / q[3];
}

TEST(Camera, ProjectionMapsTheViewWindowAndDepthRange)
{
    const GFXCamera c = AlongX();
    EXPECT_NEAR(c.yScale, 1.0f, 1e-6f);
    EXPECT_NEAR(c.xScale, 1.0f, 1e-6f);
    EXPECT_NEAR(c.side[1], 1.0f, 1e-6f);
    EXPECT_NEAR(c.up[2], 1.0f, 1e-6f);
    EXPECT_NEAR(c.spread, std::sqrt(0.5f), 1e-6f);
    struct {
        float point[3];
        float ndc[3];
    } const cases[] = {
        {{10, 5, 5}, {1, 1, 0.2016129f}},      // top right
        {{10, -5, -5}, {-1, -1, 0.2016129f}},  // bottom left
        {{8, 0, 0}, {0, 0, 0}},                 // the near plane
        {{1000, 0, 0}, {0, 0, 1}},              // the far plane
        {{1000, -500, 0}, {-1, 0, 1}},          // far left
    };
    for (const auto& k : cases) {
        float ndc[3];
        Project(c, k.point, ndc);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(ndc[i], k.ndc[i], 1e-5f) << k.point[0] << "," << k.point[1] << "," << k.point[2] << " axis " << i;
    }
    GFXCamera wide = c;
    wide.Update(200, 100);
    EXPECT_NEAR(wide.xScale, 0.5f, 1e-6f) << "height over width";
    const float tl[3] = {1, -0.5f, 0.5f};
    const float l = std::sqrt(Dot(tl, tl));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(c.cornerRays[GFXCamera::TopLeft][i], tl[i] / l, 1e-6f);
}

// One box per case with the plane that must reject it; the plane index
// checks the order of the planes.
TEST(Camera, BoxesInsideAcrossAndOutsideEachPlane)
{
    const GFXCamera c = AlongX();
    struct {
        const char* name;
        float lo[3], hi[3];
        int box;   // TestBox
        int plane; // the plane that has every corner outside, -1 none
    } const cases[] = {
        {"inside", {100, -10, -10}, {120, 10, 10}, 2, -1},
        {"outside left", {100, -80, -5}, {120, -70, 5}, 0, GFXCamera::Left},
        {"across left", {100, -60, -5}, {120, -40, 5}, 1, -1},
        {"outside top", {100, -5, 70}, {120, 5, 80}, 0, GFXCamera::Top},
        {"across top", {100, -5, 40}, {120, 5, 60}, 1, -1},
        {"outside right", {100, 70, -5}, {120, 80, 5}, 0, GFXCamera::Right},
        {"across right", {100, 40, -5}, {120, 60, 5}, 1, -1},
        {"outside bottom", {100, -5, -80}, {120, 5, -70}, 0, GFXCamera::Bottom},
        {"across bottom", {100, -5, -60}, {120, 5, -40}, 1, -1},
        {"outside far", {1010, -5, -5}, {1020, 5, 5}, 0, GFXCamera::Far},
        {"across far", {990, -5, -5}, {1010, 5, 5}, 1, -1},
        {"outside near", {2, -1, -1}, {6, 1, 1}, 0, GFXCamera::Near},
        {"across near", {6, -1, -1}, {10, 1, 1}, 1, -1},
        {"behind", {-120, -10, -10}, {-100, 10, 10}, 0, GFXCamera::Near},
        {"holds the eye", {-1, -1, -1}, {1, 1, 1}, 1, GFXCamera::Near},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        float centre[3], d[3];
        for (int i = 0; i < 3; ++i) {
            centre[i] = (k.lo[i] + k.hi[i]) * 0.5f;
            d[i] = k.hi[i] - k.lo[i];
        }
        const float radius = std::sqrt(Dot(d, d)) * 0.5f;
        EXPECT_EQ(c.TestBox(k.lo, k.hi, centre, radius), k.box);
        EXPECT_EQ(c.TestBoxCoarse(k.lo, k.hi), k.box != 0);
        EXPECT_EQ(c.TestBoxAndSphere(k.lo, k.hi, centre, radius), k.box != 0);
        float corners[8][3];
        for (int i = 0; i < 8; ++i) {
            corners[i][0] = (i & 1) ? k.hi[0] : k.lo[0];
            corners[i][1] = (i & 2) ? k.hi[1] : k.lo[1];
            corners[i][2] = (i & 4) ? k.hi[2] : k.lo[2];
        }
        EXPECT_EQ(c.TestPoints(corners, 8), k.plane < 0) << "no eye shortcut";
        if (k.plane >= 0) {
            for (const auto& p : corners)
                EXPECT_GT(c.planes[k.plane][3], Dot(c.planes[k.plane], p)) << "plane " << k.plane;
        }
    }
}

TEST(Camera, TestsThatTheSphereOrTheEyeDecide)
{
    const GFXCamera c = AlongX();
    // All corners outside the left plane, a sphere that reaches deep inside.
    const float lo[3] = {100, -80, -5}, hi[3] = {120, -70, 5}, centre[3] = {110, -75, 0};
    EXPECT_EQ(c.TestBox(lo, hi, centre, 500.0f), 0);
    EXPECT_FALSE(c.TestBoxAndSphere(lo, hi, centre, 500.0f));
    // A box inside whose given sphere misses: the sphere decides.
    const float in_lo[3] = {100, -10, -10}, in_hi[3] = {120, 10, 10}, away[3] = {-500, 0, 0};
    EXPECT_EQ(c.TestBox(in_lo, in_hi, away, 1.0f), 0);
    EXPECT_FALSE(c.TestBoxAndSphere(in_lo, in_hi, away, 1.0f));
    EXPECT_TRUE(c.TestBoxCoarse(in_lo, in_hi)) << "the coarse test has no sphere";
    // The eye inside: partly inside before any plane, whatever the sphere.
    const float eye_lo[3] = {-1, -1, -1}, eye_hi[3] = {1, 1, 1};
    EXPECT_EQ(c.TestBox(eye_lo, eye_hi, away, 0.0f), 1);
    EXPECT_TRUE(c.TestBoxAndSphere(eye_lo, eye_hi, away, 0.0f));
    // The eye on a box's upper face is not inside it.
    const float below[3] = {-1, -1, -2}, top_at_eye[3] = {1, 1, 0}, mid[3] = {0, 0, -1};
    EXPECT_EQ(c.TestBox(below, top_at_eye, mid, 1.8f), 0) << "behind the near plane";

    struct {
        float centre[3];
        float radius;
        bool seen;
    } const spheres[] = {
        {{100, 0, 0}, 1, true}, {{100, -80, 0}, 10, false}, {{100, -80, 0}, 40, true}, {{0, 0, 0}, 7, false},
        {{0, 0, 0}, 9, true},   {{1100, 0, 0}, 99, false},   {{1100, 0, 0}, 101, true},
    };
    for (const auto& s : spheres)
        EXPECT_EQ(c.TestSphere(s.centre, s.radius), s.seen) << s.centre[0] << "," << s.centre[1] << " r " << s.radius;

    // A wedge and a quad: out when one plane has them all outside.
    const float quad_out[4][3] = {{100, 60, 0}, {120, 70, 0}, {120, 70, 5}, {100, 60, 5}};
    const float quad_across[4][3] = {{100, 40, 0}, {120, 70, 0}, {120, 70, 5}, {100, 40, 5}};
    EXPECT_FALSE(c.TestPoints(quad_out, 4));
    EXPECT_TRUE(c.TestPoints(quad_across, 4));
    const float wedge[6][3] = {{100, 0, 0}, {110, 0, 0}, {100, 5, 0}, {100, 0, 5}, {110, 0, 5}, {100, 5, 5}};
    EXPECT_TRUE(c.TestPoints(wedge, 6));
}

TEST(Camera, EdgePlanesHoldTheirCornerRayAndFaceForward)
{
    GFXCamera c;
    c.eye[0] = 100;
    c.eye[1] = 200;
    c.eye[2] = 300;
    const float f[3] = {0.3f, -0.5f, -0.81f};
    const float l = std::sqrt(Dot(f, f));
    for (int i = 0; i < 3; ++i)
        c.forward[i] = f[i] / l;
    c.Update(1920, 1080);
    for (int k = 0; k < 4; ++k) {
        const float* n = c.edgePlanes[k];
        EXPECT_NEAR(Dot(n, n), 1.0f, 1e-5f) << k;
        EXPECT_NEAR(Dot(n, c.cornerRays[k]), 0.0f, 1e-5f) << k;
        EXPECT_NEAR(Dot(n, c.eye), n[3], 1e-2f) << k;
        EXPECT_GE(Dot(n, c.forward), 0.0f) << k;
    }
    // Every plane passes its corner rays; a point along forward is inside all.
    float p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = c.eye[i] + 500.0f * c.forward[i];
    EXPECT_TRUE(c.TestSphere(p, 0.0f));
    EXPECT_NEAR(Dot(c.side, c.forward), 0.0f, 1e-6f);
    EXPECT_NEAR(c.side[2], 0.0f, 0.0f);
    EXPECT_NEAR(Dot(c.up, c.forward), 0.0f, 1e-6f);
}

TEST(Camera, ANarrowedDepthRangeIsTheCameraBuiltWithIt)
{
    GFXCamera narrowed = AlongX();
    narrowed.SetDepthRange(50.0f, 400.0f);
    GFXCamera built = AlongX();
    built.nearPlane = 50.0f;
    built.farPlane = 400.0f;
    built.Update(100, 100);
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(narrowed.viewProjection[r][i], built.viewProjection[r][i]) << r << " " << i;
    for (int p = 0; p < 6; ++p)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(narrowed.planes[p][i], built.planes[p][i]) << p << " " << i;
    narrowed.SetDepthRange(50.0f, 50.0f);
    EXPECT_EQ(narrowed.farPlane, 51.0f) << "a far plane never at the near one";
}

bool Finite(const GFXCamera& c)
{
    auto ok = [](const float* v, int n) {
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(v[i]))
                return false;
        return true;
    };
    return ok(c.side, 3) && ok(c.up, 3) && ok(&c.viewProjection[0][0], 16) && ok(&c.planes[0][0], 24) &&
           ok(&c.edgePlanes[0][0], 16) && ok(&c.cornerRays[0][0], 12) && std::isfinite(c.spread);
}

TEST(Camera, DegenerateFramesStayFinite)
{
    // Straight down: the side kept from before (made horizontal) turns the screen.
    GFXCamera down;
    down.forward[0] = down.forward[1] = 0.0f;
    down.forward[2] = -1.0f;
    down.side[0] = 0.6f;
    down.side[1] = -0.8f;
    down.side[2] = 0.0f;
    down.eye[2] = 1000.0f;
    down.Update(100, 100);
    EXPECT_TRUE(Finite(down));
    EXPECT_NEAR(down.side[0], 0.6f, 1e-6f);
    EXPECT_NEAR(down.side[1], -0.8f, 1e-6f);
    const float ground[3] = {0, 0, 0}, beside[3] = {0, 0, 1500};
    EXPECT_TRUE(down.TestSphere(ground, 0.0f));
    EXPECT_FALSE(down.TestSphere(beside, 0.0f));
    // Straight down with no side yet.
    GFXCamera fresh;
    fresh.forward[0] = 0.0f;
    fresh.forward[2] = -1.0f;
    fresh.side[0] = fresh.side[1] = 0.0f;
    fresh.Update(100, 100);
    EXPECT_TRUE(Finite(fresh));
    EXPECT_NEAR(fresh.side[1], 1.0f, 1e-6f);

    // A far plane at, below or not a number against the near plane.
    for (float far : {8.0f, 0.0f, std::nanf("")}) {
        GFXCamera c = AlongX();
        c.farPlane = far;
        c.Update(100, 100);
        EXPECT_TRUE(Finite(c)) << far;
        EXPECT_GT(c.farPlane, c.nearPlane) << far;
    }
    GFXCamera empty = AlongX();
    empty.Update(0, 0);
    EXPECT_TRUE(Finite(empty)) << "no back buffer";
}

} // namespace
