// The per-twin tests: the main view by shape kind with the draw distance
// and the water surface, the text view, the shadow light's frame and box,
// shadow casters, the reflection, and the picks (mesh ray, sphere icon,
// footprint, half egg, task target, frustum selection).
#include "render/mesh.h"
#include "scene/camera.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/pick_types.h"
#include "scene/shadow_light.h"
#include "scene/visibility.h"
#include "scene/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The initialiser runs before main, which is early enough for the test framework to call SetUp
// ahead of the first test. The framework owns the object, so nothing here deletes it.
const auto* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

// A box of +-10 with a horizontal radius of 5 and the given shape kind.
void KindMesh(GMesh& mesh, uint32_t kind)
{
    // This comes first because it sets the box and a sphere radius of 17.3, while the two lines
    // below add what it leaves alone. The horizontal radius of 5 is narrower than the box, so the
    // kinds give different answers at the same place.
    scene_test::ShapeMesh(mesh, 10);
    mesh.bounds.horizontal_radius = 5;
    mesh.bounds.kind = kind;
}

// Looking along +x from the origin, square screen, far 1000.
GFXCamera AlongX()
{
    GFXCamera camera;
    camera.nearPlane = 8;
    camera.farPlane = 1000;
    camera.fieldOfView = 60;
    // Called after the planes and the angle are set, since the frustum is derived from them. Equal
    // width and height make the side planes as steep as the top and bottom ones.
    camera.Update(1000, 1000);
    return camera;
}

// One height everywhere makes the result independent of which record a lookup reads. The scene
// shape takes a pointer to this vector, so the caller has to keep it alive as long as the scene.
std::vector<GFXWaterRecord> Water(int16_t height)
{
    std::vector<GFXWaterRecord> water(static_cast<size_t>(17 * 17 * 4));
    for (GFXWaterRecord& w : water)
        w.Height = height;
    return water;
}

GFXSceneShape Shape(const std::vector<GFXWaterRecord>* water)
{
    GFXSceneShape shape;
    shape.cells_across = 2;
    shape.cells_down = 1;
    shape.water = water;
    return shape;
}

TEST(MainView, DrawDistanceSphereAndShapeInTheirOrder)
{
    const GFXCamera camera = AlongX();
    const auto water = Water(-4095);
    GFXMapScene scene(Shape(&water));
    struct Case {
        const char* name;
        uint32_t kind;
        float x, y;
        float draw_distance;
        bool seen;
    };
    // The side plane at +y: 0.2774 x - 0.9608 y >= 0 (half-width tan(30) / 2
    // at distance 1). At (500, 160) the centre lies 15 outside it: the sphere
    // of radius 17.3 still touches, the box and the quads do not.
    const Case cases[] = {
        {"sphere in front", 1, 500, 0, 1000, true},
        {"exactly at the draw distance", 1, 500, 0, 500, true},
        {"just beyond the draw distance", 1, 500, 0, 499.9f, false},
        {"behind the eye", 1, -100, 0, 1000, false},
        {"beside the frustum", 1, 500, 400, 1000, false},
        {"a sphere that touches", 1, 500, 160, 1000, true},
        {"a box whose sphere touches", 0, 500, 160, 1000, false},
        {"a cylinder whose sphere touches", 2, 500, 160, 1000, false},
        {"a capsule whose sphere touches", 3, 500, 160, 1000, false},
        {"a box inside", 0, 500, 100, 1000, true},
        {"a cylinder inside", 2, 500, 100, 1000, true},
        {"a capsule inside", 3, 500, 100, 1000, true},
        {"an unknown kind", 4, 500, 0, 1000, false},
    };
    for (const Case& c : cases) {
        GMesh mesh;
        // At (500, 160) the box reaches 10 * (0.2774 + 0.9608) = 12.4 towards the side plane,
        // which is short of the 15 needed. At (500, 100) the centre is about 42.6 inside the
        // plane, so each shape passes.
        KindMesh(mesh, c.kind);
        GFXModeledObject twin(1, nullptr, c.draw_distance);
        twin.SetMesh(&mesh);
        scene_test::Stand(twin.world, c.x, c.y, 0);
        bool above = false, below = false;
        EXPECT_EQ(twin.TestMainView(camera, false, scene, above, below), c.seen) << c.name;
        if (c.seen) {
            EXPECT_TRUE(above && !below) << c.name << ": no water puts every twin above it";
        }
        // Skipping the frustum leaves the draw distance and the kind.
        const bool kept = std::sqrt(c.x * c.x + c.y * c.y) <= c.draw_distance && c.kind <= 3;
        // The second argument skips the frustum. The twin behind the eye, 100 away, and the one
        // beside the view, 640 away, now pass, because both lie within their draw distance of
        // 1000.
        EXPECT_EQ(twin.TestMainView(camera, true, scene, above, below), kept) << c.name;
        // The mesh is a local of this loop body, so the twin lets go of it before both are
        // destroyed.
        twin.SetMesh(nullptr);
    }
}

TEST(MainView, TheWaterSurfaceSplitsAboveFromBelow)
{
    const GFXCamera camera = AlongX();
    const auto water = Water(5);
    GFXMapScene scene(Shape(&water));
    struct Case {
        const char* name;
        uint32_t kind;
        float z;
        bool above, below;
    };
    const Case cases[] = {
        {"a box across the surface", 0, 0, true, true},
        {"a box over it", 0, 20, true, false},
        {"a box under it", 0, -20, false, true},
        {"a box touching it from above", 0, 15, true, false},
        {"a sphere reaches by its radius", 1, 20, true, true},
    };
    for (const Case& c : cases) {
        GMesh mesh;
        KindMesh(mesh, c.kind);
        GFXModeledObject twin(1, nullptr, 1000);
        twin.SetMesh(&mesh);
        scene_test::Stand(twin.world, 500, 0, c.z);
        bool above = false, below = false;
        // The two flags mean something only for a twin that passes, so a failure here ends the
        // test before they are read.
        ASSERT_TRUE(twin.TestMainView(camera, false, scene, above, below)) << c.name;
        EXPECT_EQ(above, c.above) << c.name;
        EXPECT_EQ(below, c.below) << c.name;
        twin.SetMesh(nullptr);
    }
}

// A text has a point instead of a shape, so it lies on one side of the water. Its distance must
// pass two limits: 1100 fails the camera's 1000 despite a draw distance of 5000, and 500 fails a
// draw distance of 400.
TEST(TextView, StrictlyInsideWithinBothDistancesAndNotHidden)
{
    GFXCamera camera = AlongX();
    const auto water = Water(5);
    GFXMapScene scene(Shape(&water));
    struct Case {
        const char* name;
        float position[3];
        float draw_distance;
        uint32_t flags;
        bool seen, above;
    };
    const Case cases[] = {
        {"in front over the water", {500, 0, 20}, 1000, 0, true, true},
        {"in front under the water", {500, 0, -20}, 1000, 0, true, false},
        {"beyond the far distance", {1100, 0, 20}, 5000, 0, false, false},
        {"beyond its draw distance", {500, 0, 20}, 400, 0, false, false},
        {"hidden", {500, 0, 20}, 1000, GFXMapObjectBase::Hidden, false, false},
        {"beside the frustum", {500, 400, 20}, 1000, 0, false, false},
    };
    for (const Case& c : cases) {
        GFXTextObject text(1, nullptr, c.draw_distance);
        std::copy(c.position, c.position + 3, text.position);
        text.flags = c.flags;
        bool above = false, below = false;
        EXPECT_EQ(text.TestTextView(camera, false, scene, above, below), c.seen) << c.name;
        if (c.seen) {
            EXPECT_EQ(above, c.above) << c.name;
        }
    }
    // The gather lends the camera the text range as its far distance.
    GFXTextObject far(1, nullptr, 5000);
    far.position[0] = 1100;
    bool above = false, below = false;
    // Only the field changes, with no new Update, so the planes still belong to the old range. The
    // call below skips the frustum, and the text at 1100 passes because the far distance is now
    // 2000.
    camera.farPlane = 2000;
    EXPECT_TRUE(far.TestTextView(camera, true, scene, above, below));
}

// The last argument is the elevation in degrees. The arcsine of the downward part of the
// direction, times 180 / pi, turns the result back into an elevation, so input and output can be
// compared directly.
TEST(ShadowLight, TheSunsElevationIsSoftenedNearTheHorizons)
{
    GFXShadowLight low, flat, twenty, noon, past;
    low.SetFromMap(0.5f, 0, 0, -10);
    flat.SetFromMap(0.5f, 0, 0, 0);
    twenty.SetFromMap(0.5f, 0, 0, 20);
    noon.SetFromMap(0.5f, -1, 0, 90);
    past.SetFromMap(0.5f, 0, 0, 200);
    // The comparison is exact because both elevations are brought to 0 before any trigonometry, so
    // the same arithmetic runs on the same input.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(low.direction[i], flat.direction[i]) << "below the horizon counts as on it";
    EXPECT_NEAR(std::asin(-flat.direction[2]) * 57.29578f, 15.95f, 0.01f);
    EXPECT_NEAR(std::asin(-twenty.direction[2]) * 57.29578f, 20.0f, 1e-4f);
    EXPECT_NEAR(noon.direction[2], -1.0f, 1e-6f);
    // 200 is first held at 180, which mirrors 0, so the softened elevation is again 15.95 degrees.
    EXPECT_NEAR(std::asin(-past.direction[2]) * 57.29578f, 15.95f, 0.01f) << "beyond 180 counts as 180";
    EXPECT_EQ(noon.maxDistance, std::numeric_limits<float>::max()) << "0 or less is unlimited";
    EXPECT_EQ(flat.intensity, 0.5f);
    // The frame is orthonormal.
    const float dot = twenty.up[0] * twenty.direction[0] + twenty.up[1] * twenty.direction[1] +
                      twenty.up[2] * twenty.direction[2];
    // The elevation of 20 is used because the light is neither level nor vertical there, so a
    // wrong up vector would not be hidden by zero components.
    EXPECT_NEAR(dot, 0.0f, 1e-6f);
}

// Points are rejected when all of them lie beyond the same side. Two points at x -0.5 and 1.5 pass
// although neither is inside, since the shape between them may cross the box. The side towards the
// light is open: something at z -3 can still throw its shadow into the box.
TEST(ShadowLight, BoxTestsInTextureSpace)
{
    GFXShadowLight light; // the unit box: texture space is world space
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> points;
        bool passes;
    };
    const Case cases[] = {
        {"no points", {}, false},
        {"inside", {{0.5f, 0.5f, 0.5f}}, true},
        {"all left of the box", {{-0.5f, 0.5f, 0.5f}, {-0.1f, 0.2f, 0.5f}}, false},
        {"across the box", {{-0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}}, true},
        {"all above it", {{0.5f, 1.5f, 0.5f}, {0.2f, 1.1f, 0.5f}}, false},
        {"between the light and the box", {{0.5f, 0.5f, -3.0f}}, true},
        {"all beyond the box", {{0.5f, 0.5f, 1.5f}, {0.4f, 0.5f, 1.1f}}, false},
    };
    for (const Case& c : cases) {
        // The points are packed as consecutive floats and passed as an array of triples, with the
        // count in points, not floats. For the empty case the data pointer may be null, so the
        // count of 0 has to be enough.
        std::vector<float> flat;
        for (const auto& p : c.points)
            flat.insert(flat.end(), p.begin(), p.end());
        EXPECT_EQ(light.TestPoints(reinterpret_cast<const float(*)[3]>(flat.data()), static_cast<int>(c.points.size())),
                  c.passes)
            << c.name;
    }
    // Both names hold the same centre, 0.2 outside the face at x 1. The radius alone decides: 0.2
    // just reaches the face and 0.1 does not.
    const float touching[3] = {1.2f, 0.5f, 0.5f}, apart[3] = {1.2f, 0.5f, 0.5f};
    EXPECT_TRUE(light.TestSphere(touching, 0.2f));
    EXPECT_FALSE(light.TestSphere(apart, 0.1f));
}

// The camera is 500 up and looks down along (0.8, 0, -0.6), so its axis meets the ground at x 667.
// The twins at x 700 stand near the middle of the view that the box is fitted to.
TEST(ShadowCasters, TheFittedBoxCullsByKind)
{
    GFXCamera camera;
    camera.eye[2] = 500;
    const float f[3] = {0.8f, 0.0f, -0.6f};
    std::copy(f, f + 3, camera.forward);
    camera.farPlane = 1500;
    camera.Update(1000, 1000);
    GFXShadowLight light;
    light.SetFromMap(0.5f, 0, 30, 50);
    // The light's direction and the camera's planes must both be settled before this call, since
    // the box is fitted to that view along that direction.
    light.Fit(camera, 0, 100);
    struct Case {
        const char* name;
        uint32_t kind;
        float x, y, z;
        bool casts;
    };
    const Case cases[] = {
        {"a sphere in the box", 1, 700, 0, 20, true},
        {"a box in the box", 0, 700, 0, 20, true},
        {"a cylinder in the box", 2, 700, 0, 20, true},
        {"far beside the box", 1, 700, 5000, 20, false},
        {"beyond the draw distance", 1, 3000, 0, 20, false},
    };
    for (const Case& c : cases) {
        GMesh mesh;
        KindMesh(mesh, c.kind);
        GFXModeledObject twin(1, nullptr, 2000);
        twin.SetMesh(&mesh);
        scene_test::Stand(twin.world, c.x, c.y, c.z);
        // The eye is passed for the draw distance and the light for the box. At x 3000 the twin is
        // about 3038 from the eye, beyond its 2000.
        EXPECT_EQ(twin.TestShadowCaster(camera.eye, light), c.casts) << c.name;
        twin.SetMesh(nullptr);
    }
}

// The eye mirrored in the water at height 0 is (-300, 0, -300). Its line to a twin at (300, 0, 30)
// crosses the surface at x 245, inside the cell from 0 to 512. The submerged box has its top at
// -30, below the surface.
TEST(Reflection, TwinsInTheMirroredViewOfTheWater)
{
    GFXReflectionRegion region;
    region.eye[0] = -300;
    region.eye[2] = 300;
    region.AddWaterCell(0, -256, 512, 256, 0);
    const float forward[3] = {0.8f, 0.0f, -0.6f};
    // The region is closed after its water cells are in, because the mirrored view is bounded by
    // the water that was added.
    region.Finish(forward, 8);
    struct Case {
        const char* name;
        uint32_t kind;
        float x, z;
        uint32_t flags;
        bool reflected;
    };
    const Case cases[] = {
        {"a sphere over the water", 1, 300, 30, 0, true},
        {"a box over the water", 0, 300, 30, 0, true},
        {"a capsule over the water", 3, 300, 30, 0, true},
        {"no reflection", 1, 300, 30, GFXMapObjectBase::NoReflection, false},
        {"under the water", 0, 300, -40, 0, false},
    };
    for (const Case& c : cases) {
        GMesh mesh;
        KindMesh(mesh, c.kind);
        GFXModeledObject twin(1, nullptr, 5000);
        twin.SetMesh(&mesh);
        twin.flags = c.flags;
        scene_test::Stand(twin.world, c.x, 0, c.z);
        const float eye[3] = {-300, 0, 300};
        EXPECT_EQ(twin.TestReflection(eye, region), c.reflected) << c.name;
        twin.SetMesh(nullptr);
    }
}

// --- picks ---

GFXTemplateTraits PickTraits(const GMapObjectBaseTemplate* t)
{
    // Templates here are small integers cast to pointers: 0 is no unit, 1 a unit, 2 a bare
    // interactive one and 3 one picked by its half egg. The pointer is turned back into its number
    // and must not be dereferenced.
    GFXTemplateTraits traits;
    const auto code = reinterpret_cast<uintptr_t>(t);
    traits.unit = code != 0;
    traits.bareInteractive = code == 2 || code == 3;
    traits.halfEggPicking = code == 3;
    traits.collisionWidth = 2;
    traits.collisionLength = 20;
    traits.collisionOffset[0] = 10;
    traits.collisionQuickRadius = 30;
    traits.targetingBaseRadius = 4;
    traits.classBit = 3;
    traits.intersectHalfEgg = [](float& t, float, float, const float[3], const float[3], const float[3], float) {
        t = 50;
        return true;
    };
    return traits;
}

// The inverse of the cast in PickTraits. It also serves where templates are compared by address
// alone.
GMapObjectBaseTemplate* Template(uintptr_t code) { return reinterpret_cast<GMapObjectBaseTemplate*>(code); }

// A ray straight down from (x, y, 1000); depth = 1000 - z.
GFXPickRay Down(const GFXMapScene& scene, float x, float y)
{
    // The y direction keeps its default. The depth plane gives 1000 - z, which for this ray equals
    // the distance travelled. The ray also refers to the scene, so the scene must outlive it.
    GFXPickRay ray;
    ray.origin[0] = x;
    ray.origin[1] = y;
    ray.origin[2] = 1000;
    ray.direction[0] = 0;
    ray.direction[2] = -1;
    const float plane[4] = {0, 0, -1, 1000};
    std::copy(plane, plane + 4, ray.depthPlane);
    ray.scene = &scene;
    return ray;
}

// A hit must lie nearer than the depth passed in and then lowers it. A miss leaves the depth
// alone, so one depth can be carried through many twins and ends at the nearest.
TEST(Picks, MeshRaysAndSphereIcons)
{
    GFXMapScene scene(Shape(nullptr));
    GMesh plate; // a square at z 0 spanning +-10
    plate.Shape(4, 2, false);
    const float corners[4][3] = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    for (uint32_t i = 0; i < 4; ++i)
        std::copy(corners[i], corners[i] + 3, plate.static_vertices[i].position);
    // Two triangles share the diagonal from corner 0 to corner 2. The ray at (105, 95) is at (5,
    // -5) in the plate's own space and meets the first of them.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t i = 0; i < 6; ++i)
        plate.indices[i] = indices[i];
    // The vertices were written by hand, so the bounds have to be worked out again from them. The
    // plate's sphere then has a radius of 14.1, and the ray 12 from the centre passes the sphere
    // but misses the triangles.
    plate.bounds_unsettled = true;
    GFXModeledObject twin(1, nullptr, 5000);
    twin.SetMesh(&plate);
    scene_test::Stand(twin.world, 100, 100, 30);
    struct Case {
        const char* name;
        float x, y;
        float depth_in;
        bool hit;
        float depth_out;
    };
    const Case cases[] = {
        {"on the plate", 105, 95, 5000, true, 970},
        {"beside the plate, inside its sphere", 112, 100, 5000, false, 5000},
        {"far beside", 300, 100, 5000, false, 5000},
        {"behind a nearer hit", 105, 95, 900, false, 900},
    };
    for (const Case& c : cases) {
        // Each case works on its own copy, because a hit overwrites the depth. The plate at z 30
        // is 970 below the ray's origin, so an earlier hit at 900 keeps it out.
        float depth = c.depth_in;
        EXPECT_EQ(twin.RayHit(Down(scene, c.x, c.y), depth), c.hit) << c.name;
        EXPECT_FLOAT_EQ(depth, c.depth_out) << c.name;
    }
    twin.SetMesh(nullptr);

    GFXSphereIcon icon(2, nullptr, 0);
    icon.center[0] = icon.center[1] = 100;
    icon.center[2] = 50;
    icon.radius = 10;
    float depth = 5000;
    EXPECT_TRUE(icon.RayHit(Down(scene, 100, 100), depth));
    // The sphere spans z 40 to 60, and the ray from 1000 enters at 60.
    EXPECT_FLOAT_EQ(depth, 940) << "the nearer crossing";
    depth = 5000;
    EXPECT_FALSE(icon.RayHit(Down(scene, 111, 100), depth));
    icon.center[2] = 1100; // behind the ray's origin
    EXPECT_FALSE(icon.RayHit(Down(scene, 100, 100), depth));
}

// A circle's radius is at least 8, so 7 away hits and 9 misses even when 2 is passed. The third
// ground component is a map level, not a height, and has to match the twin's level flag.
TEST(Picks, FootprintsOfCirclesAndRectanglesAtLeastEightUnits)
{
    GFXSceneShape shape = Shape(nullptr);
    shape.template_traits = PickTraits;
    GFXMapScene scene(shape);
    struct Case {
        const char* name;
        uintptr_t kind; // 0: no unit template
        uint32_t flags;
        float ground[3];
        float radius;
        bool hit;
    };
    // The twin stands at (100, 100) facing +y (its first axis).
    const Case cases[] = {
        {"inside a small circle's 8 units", 1, 0, {100, 107, 0}, 2, true},
        {"beyond them", 1, 0, {100, 109, 0}, 2, false},
        {"inside a larger radius", 1, 0, {100, 115, 0}, 16, true},
        {"not a unit template", 0, 0, {100, 101, 0}, 2, false},
        {"another level", 1, 0, {100, 101, 1}, 2, false},
        {"on level 1 with the twin", 1, GFXMapObjectBase::MapLevel1, {100, 101, 1}, 2, true},
        // Rectangle 10 ahead: half sizes max(2, 8) along the facing, 20 across.
        {"in the rectangle ahead", 1, GFXMapObjectBase::RectFootprint, {100, 117.9f, 0}, 0, true},
        {"past its front", 1, GFXMapObjectBase::RectFootprint, {100, 118.1f, 0}, 0, false},
        {"short of its back", 1, GFXMapObjectBase::RectFootprint, {100, 101.9f, 0}, 0, false},
        {"within 20 across", 1, GFXMapObjectBase::RectFootprint, {119.9f, 110, 0}, 0, true},
        {"past 20 across", 1, GFXMapObjectBase::RectFootprint, {120.1f, 110, 0}, 0, false},
    };
    for (const Case& c : cases) {
        GFXModeledObject twin(1, Template(c.kind), 5000);
        // The columns are the axes, so the first axis is (0, 1, 0) and the twin faces +y. The
        // rectangle's centre is then (100, 110), and it spans y 102 to 118 and x 80 to 120.
        const float m[3][4] = {{0, -1, 0, 100}, {1, 0, 0, 100}, {0, 0, 1, 0}};
        std::copy(&m[0][0], &m[0][0] + 12, &twin.world[0][0]);
        twin.flags = c.flags;
        float ground[3] = {c.ground[0], c.ground[1], c.ground[2]};
        float depth = 5000;
        EXPECT_EQ(twin.FootprintHit(Down(scene, ground[0], ground[1]), ground, c.radius, depth), c.hit) << c.name;
        if (c.hit) {
            // The depth comes from the terrain and not from the third ground component: the level
            // 1 case would otherwise give 999.
            EXPECT_EQ(depth, 1000.0f) << c.name << ": the ground point at the terrain's height 0";
        }
    }
}

// Two masks share the class bit 3. A marked player's twin needs its bit set in the first mask, and
// an unmarked player's needs it clear in the second, so the same twin can be a target for one and
// not for the other.
TEST(Picks, TaskTargetsFollowTheSelectionsMasksAndHalfEggsTheirVolume)
{
    GFXSceneShape shape = Shape(nullptr);
    shape.template_traits = PickTraits;
    GFXMapScene scene(shape);
    GFXSelectionSummary summary;
    // The whole array is cleared first, so player 2 is the one marked entry and player 3 counts as
    // unmarked.
    for (bool& a : summary.Ally)
        a = false;
    summary.Ally[2] = true;
    summary.IncludeSubTypes = 1u << 3;
    summary.ExcludeSubTypes = 1u << 3;
    struct Case {
        const char* name;
        uintptr_t kind;
        uint32_t flags;
        int32_t player;
        float ground_x;
        bool hit;
    };
    const uint32_t targetable = GFXMapObjectBase::Targetable;
    const Case cases[] = {
        {"marked player, bit in the first mask", 1, targetable, 2, 125, true},
        {"not targetable", 1, 0, 2, 101, false},
        {"unmarked player, bit in the second mask", 1, targetable, 3, 101, false},
        {"the quick radius times the scale reaches 30", 1, targetable, 2, 131, false},
        {"a building's base radius is 4, at least 8", 2, targetable, 2, 107, true},
        {"beyond it", 2, targetable, 2, 109, false},
    };
    for (const Case& c : cases) {
        GFXModeledObject twin(1, Template(c.kind), 5000);
        scene_test::Stand(twin.world, 100, 100, 0);
        twin.flags = c.flags;
        twin.player = c.player;
        float ground[3] = {c.ground_x, 100, 0};
        float depth = 5000;
        // An ordinary unit is measured by its quick radius of 30, so 25 away hits and 31 misses.
        // The bare interactive kind uses its base radius of 4, raised to 8.
        EXPECT_EQ(twin.TestTaskTarget(summary, Down(scene, ground[0], ground[1]), ground, depth), c.hit) << c.name;
    }
    // Clearing the second mask is the one change that lets the unmarked player 3 through, at a
    // distance of 1 that had failed above.
    summary.ExcludeSubTypes = 0;
    GFXModeledObject other(1, Template(1), 5000);
    scene_test::Stand(other.world, 100, 100, 0);
    other.flags = targetable;
    other.player = 3;
    float ground[3] = {101, 100, 0};
    float depth = 5000;
    EXPECT_TRUE(other.TestTaskTarget(summary, Down(scene, 101, 100), ground, depth))
        << "unmarked players need the bit clear in the second mask";

    // Half eggs: the volume decides, the footprint is not asked.
    GFXModeledObject egg(1, Template(3), 5000);
    scene_test::Stand(egg.world, 100, 100, 0);
    // The ground point is 800 away on both axes, far outside any footprint used here, so a hit can
    // come from the volume alone.
    float far_ground[3] = {900, 900, 0};
    depth = 5000;
    EXPECT_TRUE(egg.PickTest(Down(scene, 900, 900), far_ground, 1, depth));
    EXPECT_EQ(depth, 50.0f) << "the volume's hit 50 along the ray";
    // An existing hit at 40 is nearer than the volume's 50, so the pick has to fail.
    depth = 40;
    EXPECT_FALSE(egg.PickTest(Down(scene, 900, 900), far_ground, 1, depth));
    // The twin has no mesh, so once the volume is ruled out nothing is left to hit.
    egg.flags = GFXMapObjectBase::MeshPickOnly;
    depth = 5000;
    EXPECT_FALSE(egg.PickTest(Down(scene, 900, 900), far_ground, 1, depth)) << "mesh picks only: the mesh decides";
}

// A twin is taken when its foot or the top of its mesh box is inside all five planes. Both points
// stand on the twin's own x and y; only the height differs.
TEST(Picks, FrustumSelectionTakesTheFootOrTheTop)
{
    GFXSelectionFrustum frustum;
    // Sides leaning outwards with height: x - 0.25 z > 0 ... x + 0.25 z > 0 on the left, and so on.
    const float planes[5][4] = {
        {1, 0, 0.25f, 0}, {-1, 0, 0, -10}, {0, 1, 0, 0}, {0, -1, 0, -10}, {0, 0, -1, -100}};
    // The fourth number is compared with the dot product, not added to it: a point is inside when
    // the product is greater. So (-1, 0, 0, -10) means x below 10, and the last plane means z
    // below 100. At x -5 the foot fails the left plane, but the top at 40 gives -5 + 10 = 5 and
    // passes.
    std::copy(&planes[0][0], &planes[0][0] + 20, &frustum.planes[0][0]);
    GMesh tall;
    scene_test::ShapeMesh(tall, 5);
    // The box is lifted to stand on the ground, so the twin's origin is its foot and its top is 40
    // above.
    tall.bounds.minimum[2] = 0;
    tall.bounds.maximum[2] = 40;
    auto* archer = Template(1);
    struct Case {
        const char* name;
        float x;
        uint32_t flags;
        const GMapObjectBaseTemplate* filter;
        bool selected;
    };
    const uint32_t selectable = GFXMapObjectBase::Selectable;
    const Case cases[] = {
        {"foot inside", 5, selectable, nullptr, true},
        {"foot outside, top inside", -5, selectable, nullptr, true},
        {"both outside", -15, selectable, nullptr, false},
        {"not selectable", 5, 0, nullptr, false},
        {"of the filter's template", 5, selectable, archer, true},
        {"of another template", 5, selectable, Template(2), false},
    };
    for (const Case& c : cases) {
        GFXModeledObject twin(1, archer, 5000);
        twin.SetMesh(&tall);
        scene_test::Stand(twin.world, c.x, 5, 0);
        twin.flags = c.flags;
        EXPECT_EQ(twin.TestFrustumSelect(frustum, c.filter), c.selected) << c.name;
        twin.SetMesh(nullptr);
    }

    // The cell's search: the player's selectable twins whose creature flag is the mode.
    GFXMapScene scene(Shape(nullptr));
    scene.ResetCellBounds();
    struct Placed {
        int32_t player;
        uint32_t flags;
    };
    // Each row differs from a match in one respect. The third belongs to another player and the
    // fourth lacks the selectable flag, so neither may appear in either search.
    const Placed placed[] = {{1, selectable | GFXMapObjectBase::Creature}, {1, selectable}, {2, selectable},
                             {1, GFXMapObjectBase::Creature}};
    // The twins are held by pointer, so their addresses stay fixed while the vector grows, as the
    // cell's linked lists need. The vector is declared after the scene and is therefore destroyed
    // before it.
    std::vector<std::unique_ptr<GFXModeledObject>> twins;
    for (const Placed& p : placed) {
        twins.push_back(std::make_unique<GFXModeledObject>(1, archer, 5000));
        twins.back()->SetMesh(&tall);
        scene_test::Stand(twins.back()->world, 5, 5, 0);
        twins.back()->player = p.player;
        twins.back()->flags = p.flags;
        // The mesh, the position, the player and the flags are set before the twin is placed, so
        // the cell receives it complete.
        twins.back()->PlaceInSector(&scene, 5, 5);
    }
    std::vector<GFXMapObjectBase*> creatures, others;
    // The fourth argument must equal the creature flag instead of merely allowing it. The first
    // search leaves out the plain unit and the second leaves out the creature, though both stand
    // at the same spot.
    scene.Cell(0, 0)->SearchFrustum(1, frustum, nullptr, true, creatures);
    scene.Cell(0, 0)->SearchFrustum(1, frustum, nullptr, false, others);
    EXPECT_EQ(creatures, (std::vector<GFXMapObjectBase*>{twins[0].get()}));
    EXPECT_EQ(others, (std::vector<GFXMapObjectBase*>{twins[1].get()}));
    for (auto& t : twins)
        t->SetMesh(nullptr);
}

} // namespace
