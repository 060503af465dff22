// Bounds of meshes (shape choice, cache, animation) and the ray tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/animation.h"
#include "render/bounds_cache.h"
#include "render/mesh.h"
#include "render/tests/log_tail.h"
#include "tools/asset_writer.h"

namespace {

using lines = std::vector<std::string>;

// A static mesh with one triangle fan per group of points; every point is
// used unless listed after `used`.
void make_static(GMesh& mesh, const std::vector<std::array<float, 3>>& points, size_t used)
{
    // The second argument is the number of triangles. It equals `used` because one triangle starts
    // at each used point.
    mesh.Shape(static_cast<uint32_t>(points.size()), static_cast<uint32_t>(used), false);
    for (size_t i = 0; i < points.size(); ++i)
        std::copy(points[i].begin(), points[i].end(), mesh.static_vertices[uint32_t(i)].position);
    // Triangle t uses points t, t+1, t+2 (wrapping inside the used ones).
    for (uint32_t t = 0; t < used; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            mesh.indices[3 * t + k] = static_cast<uint16_t>((t + k) % used);
    // GetBounds works the bounds out, or takes them from the cache, while this is set, and clears
    // it afterwards.
    mesh.bounds_unsettled = true;
}

std::vector<std::array<float, 3>> ring(float radius, float z, int n)
{
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < n; ++i) {
        // Point 0 lies on the positive x axis, so its x is exactly the radius. With n a multiple
        // of 4 the ring also reaches the radius along both axes, up to rounding.
        const double a = 6.283185307179586 * i / n;
        points.push_back({float(radius * std::cos(a)), float(radius * std::sin(a)), z});
    }
    return points;
}

std::vector<std::array<float, 3>> join(std::initializer_list<std::vector<std::array<float, 3>>> parts)
{
    std::vector<std::array<float, 3>> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class Bounds : public ::testing::Test {
protected:
    // Computed bounds are stored in a cache shared by the whole process, under the mesh's name.
    // Without the reset a record from an earlier test could answer for a mesh of the same name,
    // and no "Calced bounds" line would be written.
    void SetUp() override { GraphicsBoundsCache::Reset(); log.take(); }
    log_tail log;
};

TEST_F(Bounds, TheSmallestOfFourVolumesIsTheShape)
{
    std::vector<std::array<float, 3>> cube, ball;
    for (const auto& v : assets::textured_cube().static_vertices)
        cube.push_back({v.position[0], v.position[1], v.position[2]});
    // Points at the origin are dropped here because make_static puts each of the first `used`
    // points into a triangle.
    for (const auto& v : assets::geo_sphere().static_vertices)
        if (v.position[0] || v.position[1] || v.position[2])
            ball.push_back({v.position[0], v.position[1], v.position[2]});
    // Half height 3 and radius 1. The capsule's volume is 4 pi + 4/3 pi, about 16.8, below the
    // cylinder's 6 pi, about 18.8, and the box's 24. The poles at z = 3 are the farthest points,
    // hence the radius of 3.
    const auto capsule = join({ring(1, -2, 16), ring(1, 0, 16), ring(1, 2, 16), {{0, 0, -3}, {0, 0, 3}}});
    // With no poles the rim itself is at z = 3, so the radius is sqrt(1 + 9). The upright cylinder
    // of about 18.8 is smaller than the box of 2 x 2 x 6 = 24 and far smaller than the sphere
    // around the rim.
    const auto column = join({ring(1, -3, 16), ring(1, 3, 16)});
    const struct {
        const char* name;
        std::vector<std::array<float, 3>> points;
        uint32_t kind;
        float radius, horizontal, max_z;
    } cases[] = {
        {"cube", cube, 0, std::sqrt(3.0f), std::sqrt(2.0f), 1},
        {"ball", ball, 1, 1, 1, 1},
        {"column", column, 2, std::sqrt(10.0f), 1, 3},
        {"capsule", capsule, 3, 3, 1, 3},
    };
    // Each case has its own mesh name, so the bounds stored by one case are never found by the
    // next.
    for (const auto& c : cases) {
        GMesh mesh;
        mesh.name = c.name;
        auto points = c.points;
        points.push_back({100, 100, 100}); // used by no triangle
        // The count comes from c.points, which lacks the far point just added. Were that point
        // counted, maximum[0] would be 100 instead of 1.
        make_static(mesh, points, c.points.size());
        const GBoundsRecord& r = mesh.GetBounds();
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_NEAR(r.radius, c.radius, 1e-5) << c.name;
        EXPECT_NEAR(r.horizontal_radius, c.horizontal, 1e-5) << c.name;
        EXPECT_NEAR(r.maximum[2], c.max_z, 1e-6) << c.name;
        EXPECT_NEAR(r.maximum[0], 1, 1e-6) << c.name << ": the unused vertex widens nothing";
        EXPECT_NEAR(r.centre[2], 0, 1e-6) << c.name;
        EXPECT_FALSE(mesh.bounds_unsettled);
        // Both lines are expected in this order: first the failed lookup by name, then the
        // calculation.
        EXPECT_EQ(log.lines(), (lines{"Could not find model \"" + std::string(c.name) + "\" by name",
                                      "Calced bounds for \"" + std::string(c.name) + "\" 0"}));
        log.take();
    }
}

TEST_F(Bounds, CachedBoundsWinAndComputedOnesAreStored)
{
    GBoundsRecord cached;
    cached.maximum[0] = 42;
    cached.kind = 2;
    // Stored before the mesh asks, with values the ring could not produce, so the result shows
    // where the bounds came from.
    GraphicsBoundsCache::SetStatic("cube", 5, cached);

    GMesh mesh;
    mesh.name = "cube";
    make_static(mesh, ring(1, 0, 8), 8);
    mesh.bounds.maximum[0] = 7; // as a file would give it
    EXPECT_EQ(mesh.GetBounds().maximum[0], 42.0f);
    EXPECT_EQ(mesh.GetBounds().kind, 2u);
    // A cache hit is silent; the two lines of a calculation would appear here if the bounds had
    // been worked out.
    EXPECT_TRUE(log.lines().empty());

    GMesh other;
    other.name = "other";
    make_static(other, ring(1, 0, 8), 8);
    other.GetBounds();
    GBoundsRecord stored;
    EXPECT_TRUE(GraphicsBoundsCache::FindStatic("other", stored));
    EXPECT_EQ(stored.maximum[0], 1.0f);
}

TEST_F(Bounds, NonFiniteBoundsAreLoggedAndKept)
{
    GMesh mesh;
    mesh.name = "spike";
    // All three points are used, so the infinite x reaches the maximum. It is returned as it is,
    // not replaced by zero.
    make_static(mesh, {{0, 0, 0}, {1, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}}, 3);
    EXPECT_TRUE(std::isinf(mesh.GetBounds().maximum[0]));
    const lines logged = log.lines();
    // The two usual lines come first, then the complaint and the box. The box line opens with the
    // minimum, which is still finite at (0, 0, 0).
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[2], "Bad bounds for \"spike\" 0");
    EXPECT_EQ(logged[3].substr(0, 9), "{0,0,0},{");
}

// A triangle on bone 0 (and a vertex on a bone the animation may lack); the
// animation moves bone 0 by (10 f, 0, 0) in frame f.
struct posed_fixture {
    GMesh mesh;
    GAnimation animation;
    // far_bone is the bone of vertex 2: with 0 the triangle can be posed in full, with 3 that
    // vertex cannot. Vertex 3 at (5, 5, 5) is in no triangle and would show up in the bounds if it
    // were counted.
    posed_fixture(uint8_t far_bone, uint32_t frames)
    {
        mesh.name = "soldier";
        mesh.Shape(4, 1, true);
        const float points[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 2}, {5, 5, 5}};
        for (uint32_t i = 0; i < 4; ++i) {
            std::copy(points[i], points[i] + 3, mesh.animated_vertices[i].position);
            mesh.animated_vertices[i].bone_weights[0] = 255;
        }
        mesh.animated_vertices[2].bone_ids[0] = far_bone;
        mesh.indices[0] = 0, mesh.indices[1] = 1, mesh.indices[2] = 2;
        animation.name = "march";
        animation.id = 9;
        animation.frame_count = frames;
        animation.duration = 0.25f * frames;
        animation.frame_duration = 0.25f;
        animation.mesh_bone_count = 1;
        // One matrix per frame is enough because the animation has one bone, so the frame number
        // is the index.
        animation.mesh_bone_matrices.reset(frames);
        for (uint32_t f = 0; f < frames; ++f) {
            animation.mesh_bone_matrices[f] = GMatrix34::identity();
            animation.mesh_bone_matrices[f].rows[0][3] = 10.0f * f;
        }
    }
};

TEST_F(Bounds, AnimatedBoundsCoverEveryFrameAndStayWithTheMesh)
{
    posed_fixture f(0, 3);
    const GBoundsRecord& r = f.mesh.GetAnimatedBounds(f.animation);
    EXPECT_EQ(r.minimum[0], 0.0f);
    // The triangle spans x 0 to 1 and is moved by 0, 10 and 20, so the box runs from 0 to 21 and
    // its centre is 10.5.
    EXPECT_EQ(r.maximum[0], 21.0f) << "box over every frame";
    EXPECT_EQ(r.maximum[2], 2.0f) << "the unused vertex is left out";
    EXPECT_EQ(r.centre[0], 10.5f);
    EXPECT_EQ(log.lines(), (lines{"Could not find model \"soldier\" by name",
                                  "Calced bounds for \"soldier\" 0 and \"march\" 0"}));
    // Comparing addresses shows that the second call hands back the same record, so a caller may
    // keep the reference.
    EXPECT_EQ(&f.mesh.GetAnimatedBounds(f.animation), &r);
    f.mesh.unload();
    EXPECT_EQ(&f.mesh.GetAnimatedBounds(f.animation), &r) << "kept across unloads";
    GBoundsRecord stored;
    EXPECT_TRUE(GraphicsBoundsCache::FindAnimated("soldier", "march", stored));
    EXPECT_FALSE(GraphicsBoundsCache::FindAnimated("soldier", "run", stored));

    posed_fixture lacking(3, 2); // vertex 2 names bone 1 of a one-bone animation
    // Under the name "soldier" the record stored above would be found, and its maximum z of 2
    // would hide the result for this mesh.
    lacking.mesh.name = "scout";  // not in the cache
    const GBoundsRecord& partial = lacking.mesh.GetAnimatedBounds(lacking.animation);
    // Only vertices 0 and 1 are left, both at z = 0; vertex 2 would have raised the maximum to 2.
    EXPECT_EQ(partial.maximum[2], 0.0f) << "a vertex that cannot be posed is passed over";

    // A static mesh ignores the animation and answers with its own bounds member.
    GMesh flat;
    make_static(flat, ring(1, 0, 4), 4);
    EXPECT_EQ(&flat.GetAnimatedBounds(f.animation), &flat.bounds);
}

const float identity_world[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

TEST(RayTests, NearestTriangleStrictlyInsideAndInFrontOfTheDepthPlane)
{
    GMesh mesh;
    // One triangle is asked for, and with `used` at 1 its three indices all wrap to 0. The next
    // line must set the real corners.
    make_static(mesh, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, 1);
    mesh.indices[0] = 0, mesh.indices[1] = 1, mesh.indices[2] = 2;
    const float down[3] = {0, 0, -1};
    const float view[4] = {0, 0, -1, 10};
    // A hit needs a positive plane value at the hit point and a distance no greater than best_in:
    // 10 against 10 still counts, 10 against 9.5 does not. In the cases that hit, the ray length
    // and the plane value are equal, so best_out fits either: with the lift of 2 both are 8.
    const struct {
        const char* name;
        float origin[3];
        float plane[4];
        float best_in;
        float lift; // world translation along z
        bool hit;
        float best_out;
    } cases[] = {
        {"centre", {0, 0, 10}, {0, 0, -1, 10}, 1000, 0, true, 10},
        {"through an edge", {0, -1, 10}, {0, 0, -1, 10}, 1000, 0, false, 1000},
        {"through a corner", {1, -1, 10}, {0, 0, -1, 10}, 1000, 0, false, 1000},
        {"outside", {2, 2, 10}, {0, 0, -1, 10}, 1000, 0, false, 1000},
        {"equal to the best", {0, 0, 10}, {0, 0, -1, 10}, 10, 0, true, 10},
        {"behind the best", {0, 0, 10}, {0, 0, -1, 10}, 9.5f, 0, false, 9.5f},
        {"at the plane's zero", {0, 0, 10}, {0, 0, 1, 0}, 1000, 0, false, 1000},
        {"behind the plane", {0, 0, 10}, {0, 0, 1, -5}, 1000, 0, false, 1000},
        {"moved up by the world", {0, 0, 10}, {0, 0, -1, 10}, 1000, 2, true, 8},
    };
    for (const auto& c : cases) {
        float world[3][4];
        std::copy(&identity_world[0][0], &identity_world[0][0] + 12, &world[0][0]);
        world[2][3] = c.lift;
        // best and hit are both read and written by the call, so each case starts them afresh. A
        // miss must leave best as it was.
        float best = c.best_in;
        bool hit = false;
        mesh.IntersectRay(world, c.origin, down, c.plane, best, hit);
        EXPECT_EQ(hit, c.hit) << c.name;
        EXPECT_FLOAT_EQ(best, c.best_out) << c.name;
    }
    float best = 1000;
    bool hit = false;
    // The ray runs inside the triangle's own plane, where the distance to that plane has no single
    // answer.
    const float across[3] = {1, 0, 0};
    const float origin[3] = {-5, 0, 0};
    mesh.IntersectRay(identity_world, origin, across, view, best, hit);
    EXPECT_FALSE(hit) << "parallel to the triangle";
}

TEST(RayTests, AnimatedMeshesArePosedAtTheTime)
{
    posed_fixture f(0, 3);
    const float down[3] = {0, 0, -1};
    const float plane[4] = {0, 0, -1, 10};
    const float origin[3] = {20.25f, 0.25f, 10};
    float best = 1000;
    bool hit = false;
    // Frames last 0.25, so time 0.1 falls in frame 0 and time 0.6 in frame 2, which is moved by
    // 20. There the ray meets the triangle at local (0.25, 0.25), where z is 0.5, so the distance
    // from z = 10 is 9.5.
    f.mesh.IntersectRayAnimated(f.animation, 0.1f, identity_world, origin, down, plane, best, hit);
    EXPECT_FALSE(hit) << "frame 0 lies at x 0..1";
    f.mesh.IntersectRayAnimated(f.animation, 0.6f, identity_world, origin, down, plane, best, hit);
    EXPECT_TRUE(hit) << "frame 2 lies at x 20..21";
    EXPECT_NEAR(best, 9.5f, 1e-5);

    // Here vertex 2 cannot be posed, and one such corner is enough to leave out the whole
    // triangle, though the ray would hit it in frame 0.
    posed_fixture lacking(3, 3);
    best = 1000;
    hit = false;
    const float at_first[3] = {0.25f, 0.25f, 10};
    lacking.mesh.IntersectRayAnimated(lacking.animation, 0, identity_world, at_first, down, plane, best, hit);
    EXPECT_FALSE(hit) << "a bone beyond the animation gives no hit";
    EXPECT_EQ(best, 1000.0f);
}

} // namespace
