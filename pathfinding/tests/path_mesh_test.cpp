// Walk-mesh files, the mesh cache, instances and the quadtree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "pathfinding/path_grid.h"
#include "pathfinding/path_mesh_quadtree.h"
#include "pathfinding/tests/walk_mesh_file.h"
#include "testsupport/temp_dir.h"
#include "util/memfile.h"

namespace {

using walk_mesh_file::build;

// Builds walk-mesh files as byte strings and follows them through reading, the cache, placed
// instances and the quadtree. Reading settles winding, lift edges and limits; the cache shares one
// mesh per name and turns failed reads into null; an instance adds a transform and answers height,
// footprint and pick queries. The tree sorts instances into cells of 256 units and needs
// update_bounds after an insertion before it can find them. The cache is shared by the whole
// process, so its tests use names of their own and compare counts relative to each other.
bool read(const std::string& bytes, gpath_mesh_real& mesh)
{
    auto stream = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return ReadWalkMeshChunk(mesh, *stream);
}

std::vector<uint16_t> indices_of(const std::vector<walk_mesh_file::vertex>& v, std::vector<uint16_t> i)
{
    gpath_mesh_real mesh;
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and cannot stand in a
    // function that has one.
    EXPECT_TRUE(read(build(v, i), mesh));
    return mesh.indices;
}

TEST(WalkMeshFile, WindingAndLiftEdges)
{
    // The cross product of the first two edges is 0 * 0 - 10 * 10 = -100, clockwise, so the first
    // and last index trade places. The next triangle gives +100 and stays as it is.
    EXPECT_EQ(indices_of({{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}, {0, 1, 2}), (std::vector<uint16_t>{2, 1, 0}));
    EXPECT_EQ(indices_of({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(indices_of({{0, 0, 0}, {5, 5, 0}, {10, 10, 0}}, {0, 1, 2}), (std::vector<uint16_t>{2, 1, 0}))
        << "no area: swapped";

    // An edge counts as a lift when both of its ends are at z = 0 or below. The triangles are
    // already counterclockwise, so the vertex numbers stay valid, and the expected order is PQ,
    // RP, QR.
    struct row {
        const char* what;
        std::vector<walk_mesh_file::vertex> vertices;
        std::vector<std::pair<int, int>> edges;  // vertex numbers of each lift edge
    };
    const row rows[] = {
        {"all on the ground", {{0, 0, 0}, {10, 0, -1}, {0, 10, 0}}, {{0, 1}, {2, 0}, {1, 2}}},
        {"P and Q", {{0, 0, 0}, {10, 0, 0}, {0, 10, 5}}, {{0, 1}}},
        {"Q and R", {{0, 0, 5}, {10, 0, 0}, {0, 10, 0}}, {{1, 2}}},
        {"one low vertex", {{0, 0, 0}, {10, 0, 5}, {0, 10, 5}}, {}},
    };
    for (const row& r : rows) {
        gpath_mesh_real mesh;
        ASSERT_TRUE(read(build(r.vertices, {0, 1, 2}), mesh)) << r.what;
        ASSERT_EQ(mesh.lift_edges.size(), r.edges.size()) << r.what;
        for (size_t i = 0; i < r.edges.size(); ++i) {
            const auto& a = r.vertices[r.edges[i].first];
            const auto& b = r.vertices[r.edges[i].second];
            EXPECT_EQ(mesh.lift_edges[i].first.x, a.x) << r.what << " edge " << i;
            EXPECT_EQ(mesh.lift_edges[i].first.y, a.y) << r.what << " edge " << i;
            EXPECT_EQ(mesh.lift_edges[i].second.x, b.x) << r.what << " edge " << i;
            EXPECT_EQ(mesh.lift_edges[i].second.y, b.y) << r.what << " edge " << i;
        }
    }
}

TEST(WalkMeshFile, BadFiles)
{
    testsupport::temp_dir log_dir;
    testsupport::scoped_env appdata("BRX_APPDATA", log_dir.path().c_str());
    const std::vector<walk_mesh_file::vertex> tri{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    gpath_mesh_real mesh;
    EXPECT_FALSE(read(build(tri, {0, 1, 2}, "WALL"), mesh));
    gpath_mesh_real bad_index;
    // Three vertices allow the indices 0 to 2, so 3 is the first one out of range.
    EXPECT_FALSE(read(build(tri, {0, 1, 3}), bad_index));
    // Counts far beyond the file: the reader's exception, before any allocation.
    for (int64_t vertices : {int64_t{4}, int64_t{0xFFFFFFFF}}) {
        // A claim of one vertex too many must fail just like the largest 32-bit count.
        gpath_mesh_real mesh_short;
        EXPECT_THROW(read(build(tri, {0, 1, 2}, "WALK", vertices), mesh_short),
                     stx::abstract_reader::past_end_exception);
        EXPECT_TRUE(mesh_short.vertices.empty());
    }
    gpath_mesh_real too_many_triangles;
    // The -1 keeps the true vertex count, so the read gets past the vertices and fails on the
    // triangle count.
    EXPECT_THROW(read(build(tri, {0, 1, 2}, "WALK", -1, 0xFFFFFFFF), too_many_triangles),
                 stx::abstract_reader::past_end_exception);
    EXPECT_TRUE(too_many_triangles.indices.empty());
}

// A vertex no object has (NaN, infinite, beyond twice the widest map) would
// reach the lifts' cell conversions: the mesh is refused with one line.
TEST(WalkMeshFile, VerticesOutOfRangeRefuseTheMesh)
{
    testsupport::temp_dir log_dir;
    testsupport::scoped_env appdata("BRX_APPDATA", log_dir.path().c_str());
    const float nan = std::nanf("");
    const struct {
        const char* what;
        walk_mesh_file::vertex bad;
        bool accepted;
    } cases[] = {
        {"at the limit", {65536.0f, -65536.0f, 0}, true},
        {"ground vertex at 2e13", {2e13f, 0, 0}, false},
        {"just beyond the limit", {0, 65540.0f, 0}, false},
        {"deep below", {0, 0, -1e9f}, false},
        {"NaN", {nan, 0, 0}, false},
        {"infinite", {0, INFINITY, 0}, false},
    };
    for (const auto& c : cases) {
        // The tested vertex is number 2 and belongs to two of the three triangles. The same four
        // corners then go through create, which must draw the limit in the same place.
        const std::string bytes = build({{0, 0, 0}, {10, 0, 0}, c.bad, {0, 10, 0}}, {0, 1, 3, 1, 2, 3, 0, 2, 3});
        gpath_mesh_real mesh;
        EXPECT_EQ(read(bytes, mesh), c.accepted) << c.what;

        gpath_mesh_cache::numbers corners{0, 0, 0, 10, 0, 0, c.bad.x, c.bad.y, c.bad.z, 0, 10, 0};
        // Each case needs a name of its own, since create hands back the existing mesh for a name
        // it already knows.
        EXPECT_EQ(gpath_mesh_cache::create(std::string("script/") + c.what, corners) != nullptr, c.accepted)
            << c.what;
    }
    gpath_mesh_real bad_bounds;
    std::string bytes = build({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2});
    const float huge = 1e30f;
    std::memcpy(&bytes[12], &huge, 4); // the lower bound's x
    // The vertices are all in range here, so the stored bounds alone cause the refusal.
    EXPECT_FALSE(read(bytes, bad_bounds));
}

// Through the cache a damaged file is a failed load, never an exception out of
// the template property that names it.
TEST(WalkMeshCache, DamagedFilesLoadAsNoMesh)
{
    testsupport::temp_dir dir;
    // Declared after the directory and so destroyed before it: the process has left the directory
    // by the time it is cleaned up.
    testsupport::scoped_cwd cwd(dir.path());
    testsupport::scoped_env appdata("BRX_APPDATA", dir.path().c_str());
    const std::vector<walk_mesh_file::vertex> tri{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    // Three kinds of damage: data that ends after 50 bytes, a vertex count far beyond the data,
    // and a complete file with a vertex out of range. The first two make the reader throw, which
    // load has to catch.
    dir.write("walls/cut.vyk", walk_mesh_file::ramp().substr(0, 50));
    dir.write("walls/claims.vyk", build(tri, {0, 1, 2}, "WALK", 0xFFFFFFF0));
    dir.write("walls/far.vyk", build({{0, 0, 0}, {2e13f, 0, 0}, {0, 10, 0}}, {0, 1, 2}));
    for (const char* name : {"walls/cut", "walls/claims", "walls/far"}) {
        std::shared_ptr<gpath_mesh_real> mesh;
        EXPECT_NO_THROW(mesh = gpath_mesh_cache::load(name)) << name;
        EXPECT_FALSE(mesh) << name;
    }
}

TEST(WalkMeshCache, LoadsOnceByNormalisedNameAndRereadsAfterRelease)
{
    testsupport::temp_dir dir;
    testsupport::scoped_cwd cwd(dir.path());
    dir.write("walls/bridge.vyk", walk_mesh_file::ramp());

    // Backslashes and capitals are folded into one key, so both spellings give the same object and
    // not just an equal mesh. The extension is left to load.
    auto first = gpath_mesh_cache::load("Walls\\Bridge");
    ASSERT_TRUE(first);
    EXPECT_EQ(gpath_mesh_cache::load("walls/bridge"), first);

    // The cache holds no strong reference: dropping every holder frees the
    // mesh and the next load reads the file again.
    std::weak_ptr<gpath_mesh_real> weak = first;
    first.reset();
    EXPECT_TRUE(weak.expired());
    dir.write("walls/bridge.vyk", build({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}));
    auto again = gpath_mesh_cache::load("walls/bridge");
    ASSERT_TRUE(again);
    // The rewritten file holds a single triangle, so three vertices show that the mesh came from
    // the disk again.
    EXPECT_EQ(again->vertices.size(), 3u);

    EXPECT_FALSE(gpath_mesh_cache::load("walls/none"));
}

TEST(WalkMeshCache, ScriptMeshesAreKeptAndWinOverFiles)
{
    testsupport::temp_dir dir;
    testsupport::scoped_cwd cwd(dir.path());
    const gpath_mesh_cache::numbers corners{0, 0, 1, 10, 0, 2, 10, 10, 3, 0, 10, -4};
    // Keeping only a weak pointer proves that the cache itself owns a script mesh, unlike one read
    // from a file.
    std::weak_ptr<gpath_mesh_real> made = gpath_mesh_cache::create("Script\\Deck", corners);
    ASSERT_FALSE(made.expired()) << "kept until exit";
    const auto mesh = made.lock();
    // The four corners are split along the diagonal from corner 1 to corner 3.
    EXPECT_EQ(mesh->indices, (std::vector<uint16_t>{0, 1, 3, 1, 2, 3}));
    EXPECT_TRUE(mesh->lift_edges.empty());
    EXPECT_EQ(mesh->bounds_min.z, -4.0f);
    EXPECT_EQ(mesh->bounds_max.x, 10.0f);
    // The farthest corner from the origin is (10, 10, 3), giving 100 + 100 + 9; the flat radius
    // leaves out z.
    EXPECT_FLOAT_EQ(mesh->radius, std::sqrt(200.0f + 9.0f));
    EXPECT_FLOAT_EQ(mesh->flat_radius, std::sqrt(200.0f));

    gpath_mesh_cache::numbers other = corners;
    other[0] = 99;
    // The first creation wins: the changed corner is ignored, and find below still reports 0 and
    // not 99.
    EXPECT_EQ(gpath_mesh_cache::create("script/deck", other), mesh);
    dir.write("script/deck.vyk", walk_mesh_file::ramp());
    EXPECT_EQ(gpath_mesh_cache::load("SCRIPT/DECK"), mesh);
    gpath_mesh_cache::numbers found{};
    ASSERT_TRUE(gpath_mesh_cache::find("Script/Deck", found));
    EXPECT_EQ(found[0], 0.0f);
}

TEST(WalkMeshCache, PurgeKeepsLiveEntriesAndDoublesItsLimit)
{
    testsupport::temp_dir dir;
    testsupport::scoped_cwd cwd(dir.path());
    for (int i = 0; i < 40; ++i)
        dir.write("purge/m" + std::to_string(i) + ".vyk", walk_mesh_file::ramp());
    auto name = [](int i) { return "purge/m" + std::to_string(i); };

    std::vector<std::shared_ptr<gpath_mesh_real>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(gpath_mesh_cache::load(name(i)));
    // The returned pointer is dropped at once, which leaves three expired entries for purge to
    // remove.
    for (int i = 3; i < 6; ++i)
        gpath_mesh_cache::load(name(i));  // expires at once
    gpath_mesh_cache::purge();
    // Taken as a reference and not compared with 3, because script meshes from other tests stay in
    // the cache.
    const size_t live = gpath_mesh_cache::entry_count();
    EXPECT_EQ(gpath_mesh_cache::load(name(0)), held[0]);
    EXPECT_EQ(gpath_mesh_cache::entry_count(), live);

    // Held loads grow the cache until it reaches the limit; the load that
    // purges then sets the limit to twice the entries it left.
    int purges = 0;
    for (int i = 6; i < 40; ++i) {
        const size_t limit = gpath_mesh_cache::purge_limit();
        held.push_back(gpath_mesh_cache::load(name(i)));
        if (gpath_mesh_cache::purge_limit() != limit) {
            ++purges;
            // The purge runs before the new mesh is entered, hence the -1: if 20 entries are left,
            // the limit becomes 40 and the count then reads 21.
            EXPECT_EQ(gpath_mesh_cache::purge_limit(), 2 * (gpath_mesh_cache::entry_count() - 1));
        }
    }
    EXPECT_GE(purges, 1);
}

gpath_transform translation(float x, float y, float z = 0)
{
    // Three rows of four: the left part is the identity and the last column holds the offset.
    return {{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}};
}

std::shared_ptr<gpath_mesh_real> ramp_mesh()
{
    return walk_mesh_file::read(walk_mesh_file::ramp());
}

TEST(WalkMeshQuadtree, NodeCountsAndLeafTable)
{
    struct row {
        float width, height;
        int32_t across, down, nodes;
    };
    // Partial cells are dropped, so 700 / 256 gives 2 down. 341 is 1 + 4 + 16 + 64 + 256. With 18
    // across, halving leads to some nodes three cells wide, which need 32 more nodes of two cells
    // by one: 85 + 32 + 288 leaves = 405.
    const row rows[] = {
        {4096, 4096, 16, 16, 341}, {4608, 4096, 18, 16, 405}, {256, 256, 1, 1, 1},
        {512, 256, 2, 1, 3},       {300, 700, 1, 2, 3},
    };
    for (const row& r : rows) {
        gpath_mesh_quadtree tree;
        tree.build(r.width, r.height);
        EXPECT_EQ(tree.leaves_across, r.across);
        EXPECT_EQ(tree.leaves_down, r.down);
        EXPECT_EQ(tree.node_count, r.nodes) << r.width << " x " << r.height;
        for (const auto* leaf : tree.leaf_table)
            EXPECT_NE(leaf, nullptr);
    }
    gpath_mesh_quadtree wide;
    wide.build(4608, 4096);
    const auto* root = wide.root();
    // 18 columns and 16 rows are halved to 9 and 8. The end bound is exclusive, as child 3 starts
    // at the column where child 0 ends.
    EXPECT_EQ(root->children[0]->x1, 9);
    EXPECT_EQ(root->children[0]->y1, 8);
    EXPECT_EQ(root->children[3]->x0, 9);
}

TEST(WalkMeshQuadtree, InsertRemoveAndStaleBounds)
{
    gpath_mesh_quadtree tree;
    tree.build(1024, 1024);
    const auto mesh = ramp_mesh();
    auto at = [&](uint32_t id, float x, float y) {
        // The second transform undoes the first, world back to mesh.
        return std::make_shared<gpath_mesh_instance>(id, mesh, translation(x, y), translation(-x, -y), 0, 0);
    };
    const auto left = at(1, -10, 100);
    // Integer division takes -10 / 256 to column 0, so a slight overhang is accepted. -300 gives
    // column -1 and 1100 gives column 4 of 0 to 3, and both are refused.
    EXPECT_TRUE(tree.insert(left, -10 / 256, 100 / 256));
    EXPECT_FALSE(tree.insert(at(2, -300, 100), -300 / 256, 0));
    EXPECT_FALSE(tree.insert(at(3, 1100, 100), 1100 / 256, 0));

    // The lowest finite float, so that any surface beats it. It has to be set again before each
    // search, or the old height would compete with the new ones.
    float best = -3.4028235e38f;
    uint32_t id = 0;
    tree.surface_height(tree.root(), best, id, nullptr, 22, 104);
    EXPECT_EQ(id, 0u) << "bounds are stale until refreshed";
    tree.update_bounds(tree.root());
    tree.surface_height(tree.root(), best, id, nullptr, 22, 104);
    EXPECT_EQ(id, 1u);
    // World x = 22 is local x = 32, and the ramp rises by one unit in four, which makes 8.
    EXPECT_FLOAT_EQ(best, 8.0f);

    // Equal heights go to the larger ID, whatever the insertion order.
    const auto high_id = at(9, -10, 100), low_id = at(4, -10, 100);
    tree.insert(high_id, 0, 0);
    tree.insert(low_id, 0, 0);
    tree.update_bounds(tree.root());
    best = -3.4028235e38f;
    id = 0;
    tree.surface_height(tree.root(), best, id, nullptr, 22, 104);
    EXPECT_EQ(id, 9u);
    best = -3.4028235e38f;
    // Instances 1 and 4 remain at the same height once 9 is excluded, and the larger ID wins
    // again.
    tree.surface_height(tree.root(), best, id = 0, high_id.get(), 22, 104);
    EXPECT_EQ(id, 4u);

    bool erased = false;
    EXPECT_TRUE(tree.remove(high_id, 0, 0, &erased));
    EXPECT_TRUE(erased);
    // The return value only says that the cell exists; whether the instance was found there is
    // told by erased.
    EXPECT_TRUE(tree.remove(high_id, 0, 0, &erased));
    EXPECT_FALSE(erased);
    EXPECT_FALSE(tree.remove(high_id, -2, 0));
    best = -3.4028235e38f;
    tree.surface_height(tree.root(), best, id = 0, nullptr, 22, 104);
    EXPECT_EQ(id, 4u) << "a removed instance is gone at once";
}

TEST(WalkMeshInstance, SurfaceAndFootprint)
{
    const auto mesh = ramp_mesh();
    const gpath_mesh_instance ramp(5, mesh, translation(100, 100, 2), translation(-100, -100, -2), 0, 0);
    EXPECT_EQ(ramp.world_min.x, 100.0f);
    EXPECT_EQ(ramp.world_max.y, 132.0f);
    EXPECT_EQ(ramp.world_max.z, 18.0f);
    // Local x = 32 gives 8, and the instance stands 2 higher.
    EXPECT_FLOAT_EQ(ramp.surface_height(132, 104), 10.0f);
    // Local (32, 16) is the middle of the 64 x 32 ramp, on the diagonal both triangles share.
    // Neither counts a point on its edge as inside.
    EXPECT_TRUE(std::isnan(ramp.surface_height(132, 116))) << "on the shared edge";
    EXPECT_TRUE(std::isnan(ramp.surface_height(90, 104)));

    // Mirrored, every triangle turns clockwise: no surface at all.
    const gpath_transform mirror{{{-1, 0, 0, 200}, {0, 1, 0, 100}, {0, 0, 1, 0}}};
    const gpath_mesh_instance mirrored(6, mesh, mirror, mirror, 0, 0);
    // 200 - 168 is local x = 32 again, a point that has a height when the ramp is not mirrored.
    EXPECT_TRUE(std::isnan(mirrored.surface_height(168, 104)));

    cpath_grid upper;
    upper.init(1, 64, 64, 0);
    // A new grid has an empty clip, and the shape fills would write nothing without this.
    upper.set_clip(0, 0, 64, 64);
    ramp.rasterise_footprint(4, 0, 0, 100, 512, upper);  // only touches: nothing
    EXPECT_EQ(upper.get(14, 14), 0);
    // The rectangle only decides whether the mesh is drawn at all. Cell 14 starts at x = 112,
    // beyond 101, and is still written, because the grid's clip bounds the cells.
    ramp.rasterise_footprint(4, 0, 0, 101, 512, upper);
    EXPECT_EQ(upper.get(14, 14), 4);
    EXPECT_EQ(upper.get(11, 14), 0);
}

TEST(IntersectRayBoxTest, FacesInOrderAndMisses)
{
    const cpath_vec3 lo{0, 0, 0}, hi{10, 10, 10};
    cpath_vec3 p;
    ASSERT_TRUE(IntersectRayBox(lo, hi, {5, 5, 20}, {0, 0, -1}, p));
    // The result is the offset from the ray's origin, not a point in space: from z = 20 down to
    // the face at 0 is -20. The nearer face at z = 10 would have given -10.
    EXPECT_EQ(p.z, -20.0f) << "the z = min face comes first";
    ASSERT_TRUE(IntersectRayBox(lo, hi, {-5, 5, 5}, {1, 0, 0}, p));
    EXPECT_EQ(p.x, 5.0f);
    ASSERT_TRUE(IntersectRayBox(lo, hi, {5, 5, -5}, {0, 0, -1}, p)) << "behind the origin counts";
    EXPECT_FALSE(IntersectRayBox(lo, hi, {20, 20, 20}, {0, 0, -1}, p));
    EXPECT_FALSE(IntersectRayBox(hi, lo, {5, 5, 20}, {0, 0, -1}, p)) << "inverted";
    EXPECT_FALSE(IntersectRayBox(lo, hi, {0, 5, 20}, {0, 0, -1}, p)) << "on an edge: not strictly inside";
}

TEST(WalkMeshInstance, PickTakesTheNearestHitInFrontOfTheEye)
{
    auto mesh = std::make_shared<gpath_mesh_real>();
    mesh->vertices = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    mesh->indices = {0, 1, 3, 1, 2, 3};
    // Built by hand, without the reader, so the bounds have to be filled in here.
    mesh->bounds_min = {0, 0, 0};
    mesh->bounds_max = {10, 10, 0.5f};
    const gpath_mesh_instance deck(3, mesh, translation(0, 0, 4), translation(0, 0, -4), 0, 0);

    // Looking straight down from z = 100; the projection keeps x and y, so
    // screen points are world x and y, and triangles wind the other way.
    gpath_pick_camera camera;
    camera.view_projection = {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // The matrix negates x, so the ray's x = 3 appears at -3 on the screen.
    camera.screen_x = -3;
    camera.screen_y = 2;
    // With the last term this measures 100 - z, the depth below the eye. The deck at z = 4 is
    // therefore at 96.
    camera.eye_plane[2] = -1;
    camera.eye_plane[3] = 100;
    const gpath_ray ray{{3, 2, 100}, {0, 0, -1}};
    float best = 1e30f;
    cpath_vec3 hit;
    deck.pick(ray, camera, best, hit);
    EXPECT_FLOAT_EQ(best, 96.0f);
    EXPECT_FLOAT_EQ(hit.x, 3.0f);
    EXPECT_FLOAT_EQ(hit.z, 4.0f);

    // A best distance of 50 is already closer than the deck's 96, so pick must leave it alone.
    float nearer = 50.0f;
    deck.pick(ray, camera, nearer, hit);
    EXPECT_EQ(nearer, 50.0f);
}

} // namespace
