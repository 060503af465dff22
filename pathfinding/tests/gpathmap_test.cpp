// The world-unit path map: cells and size classes, its queries, teleporters,
// walk-mesh registration and world paths.
#include <gtest/gtest.h>

#include <cmath>

#include "pathfinding/gpathmap.h"
#include "pathfinding/owner_availability.h"
#include "pathfinding/tests/walk_mesh_file.h"

namespace {

// Builds small maps in world units and checks how the queries turn them into cells of 8 units, so
// that 512 units make 64 cells. Obstacles are written straight into a level grid and followed by
// rebuild_region, while teleporters and walk meshes queue regions in pending, which rebuild_front
// works off. Queries that move a location do so in place and give the corner of the cell they
// chose. The exact coordinates therefore pin the search order as well as whether a place was
// found.
TEST(GPathMap, CellsAndSizeClasses)
{
    // The value becomes an int before it is divided by 8, and both steps drop the fraction towards
    // zero: -7.9 gives -7 and then cell 0, while -8 gives -1. NaN and 1e20 fit no int and are
    // expected to act as INT32_MIN in that division.
    struct cell_row {
        float v;
        int32_t cell;
    };
    for (const cell_row& r : {cell_row{-3, 0}, {-7.9f, 0}, {-8, -1}, {-9, -1}, {7.99f, 0}, {8, 1},
                              {100.5f, 12}, {NAN, INT32_MIN / 8}, {1e20f, INT32_MIN / 8}})
        EXPECT_EQ(gpathmap::to_cell(r.v), r.cell) << r.v;
    // The radius counts in whole steps of 8 units, held within 1 to 4: 31.9 gives 3, 1000 stops at
    // 4, and zero, negative and NaN radii end at 1.
    struct class_row {
        float radius;
        int32_t size_class;
    };
    for (const class_row& r : {class_row{0, 1}, {7.9f, 1}, {8, 1}, {16, 2}, {31.9f, 3}, {32, 4},
                               {1000, 4}, {-5, 1}, {NAN, 1}})
        EXPECT_EQ(gpathmap::size_class(r.radius), r.size_class) << r.radius;

    gpathmap map(512, 512);
    EXPECT_EQ(map.core.width, 64);
    EXPECT_TRUE(map.is_passable({-3, 5, 0}, 1));
    EXPECT_FALSE(map.is_passable({-9, 5, 0}, 1));
    EXPECT_FALSE(map.is_passable({20, 20, 1}, 1)) << "nothing on level 1 yet";
    EXPECT_FALSE(map.is_passable({20, 20, 2}, 1));
}

TEST(GPathMap, NearestPassableMovesToTheCellCorner)
{
    gpathmap map(512, 512);
    // Blocks columns and rows 10 and 11, the end bounds being exclusive. The write touches the
    // grid alone, so the rebuild has to follow it before the first query.
    map.core.level_grids[0].fill_rect(10, 10, 12, 12, 0);
    map.core.rebuild_region(0, 0, 64, 64, {}, {});
    gpath_location p{85.5f, 86.5f, 0};  // cell (10, 10)
    ASSERT_TRUE(map.find_nearest_passable(p, 1, 64));
    EXPECT_EQ(p.x, 80.0f);  // cell (10, 9): the row above comes first
    EXPECT_EQ(p.y, 72.0f);
    // A location that is already passable keeps its fraction; only a real move snaps to a corner.
    gpath_location open{300.5f, 301.25f, 0};
    ASSERT_TRUE(map.find_nearest_passable(open, 1, 64));
    EXPECT_EQ(open.x, 300.5f);
    EXPECT_EQ(open.y, 301.25f);
    gpath_location stuck{85.5f, 86.5f, 0};
    EXPECT_FALSE(map.find_nearest_passable(stuck, 1, 8)) << "one ring: the cell only";
    EXPECT_EQ(stuck.x, 85.5f);
}

TEST(GPathMap, PlaceNearAndStraightReachable)
{
    gpathmap map(512, 512);
    // Column 30, x from 240 to 248, is blocked in every row, so no walk leads from one half to the
    // other.
    map.core.level_grids[0].fill_rect(30, 0, 31, 64, 0);  // two halves
    map.core.rebuild_region(0, 0, 64, 64, {}, {});

    gpath_location same{100, 100, 0};
    EXPECT_TRUE(map.find_place_near(same, 4, 160, 100, 0, 8, 200, 100));
    EXPECT_EQ(same.x, 100.0f);
    gpath_location near{236, 100, 0};  // cell 29, beside the wall
    EXPECT_FALSE(map.find_place_near(near, 4, 300, 100, 0, 15, 300, 100)) << "below 16 units";
    EXPECT_TRUE(map.find_place_near(near, 4, 300, 100, 0, 100, 300, 100));
    EXPECT_EQ(near.x, 248.0f);  // cell (31, 10): ring 2, the row above, exactly 45 degrees
    EXPECT_EQ(near.y, 80.0f);
    // Start, target and reach equal those of the call that succeeded. Only the last pair differs:
    // it turns the direction towards x = 100, away from the target's half.
    gpath_location backwards{236, 100, 0};
    EXPECT_FALSE(map.find_place_near(backwards, 4, 300, 100, 0, 100, 100, 100))
        << "the target's area lies behind the facing direction";

    // x = 300 is column 37 and the nearest column of the start's half is 29, eight away, so a
    // single ring cannot reach it and the target stays as it was.
    gpath_location target{300, 100, 0};
    EXPECT_FALSE(map.find_straight_reachable({100, 100, 0}, target, 4, 0, 0, 16)) << "one ring";
    EXPECT_EQ(target.x, 300.0f);
    gpath_location here{200, 100, 0};
    EXPECT_TRUE(map.find_straight_reachable({100, 100, 0}, here, 4, 0, 0, 1024));
    EXPECT_EQ(here.x, 200.0f);
    gpath_location over{252, 100, 0};  // cell 31, just across
    ASSERT_TRUE(map.find_straight_reachable({100, 100, 0}, over, 4, 0, 0, 1024));
    EXPECT_EQ(over.x, 232.0f);  // cell (29, 10): ring 2, the row above, from the middle out
    EXPECT_EQ(over.y, 80.0f);
}

TEST(GPathMap, QuadOpen)
{
    gpathmap map(512, 512);
    map.core.level_grids[0].fill_rect(20, 20, 21, 21, 0);
    // Corners are in world units. The blocked cell (20, 20) spans 160 to 168 both ways, inside the
    // second quad although none of its corners touches the cell.
    struct row {
        cpath_fpoint q[4];
        int32_t level;
        bool open;
    };
    const row rows[] = {
        {{{100, 100}, {140, 100}, {140, 140}, {100, 140}}, 0, true},
        {{{150, 150}, {170, 150}, {170, 170}, {150, 170}}, 0, false},  // covers cell (20, 20)
        {{{100, 100}, {140, 100}, {140, 140}, {100, 140}}, 1, false},  // level 1 is closed
        {{{500, 100}, {530, 100}, {530, 120}, {500, 120}}, 0, false},  // past the right edge
        {{{100, 100}, {140, 100}, {140, 140}, {100, 140}}, 3, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(map.is_quad_open(r.q, r.level), r.open) << r.q[0].x << "," << r.q[0].y;
}

TEST(GPathMap, TeleportersQueueTheirEndsAndGiveWorldPaths)
{
    gpathmap map(1024, 512);
    // Accepts every owner, so that ownership cannot keep the search away from the teleporter.
    map.core.set_owner_test({[](const void*, uint32_t, int32_t) { return true; }});
    map.core.level_grids[0].fill_rect(64, 0, 65, 64, 0);
    map.pending.clear();
    EXPECT_FALSE(map.create_teleporter(7, {160, 160, 0}, {2000, 40, 0}, 0, 0, 8));
    EXPECT_EQ(map.pending.size(), 2u) << "queued even when refused";
    EXPECT_EQ(map.pending.back().x1, 1024.0f) << "clamped";
    map.pending.clear();
    ASSERT_TRUE(map.create_teleporter(7, {160, 160, 0}, {800, 320, 0}, 0, 0, 8));
    // The whole-map region absorbs the two queued ends, which leaves one entry, and a single
    // rebuild_front then covers both the wall and the teleporter.
    map.add_update_region({0, 0, 1024, 512});
    ASSERT_EQ(map.pending.size(), 1u);
    map.rebuild_front();

    cpath_path path;
    // Columns 10 and 110 lie on either side of the solid wall at column 64, so the teleporter is
    // the only way across.
    ASSERT_GT(map.core.find_path({10, 10, 0}, {110, 50, 0}, 1, 0, 0, 0, path), 0);
    std::vector<gpath_point> world;
    map.to_world_path(path, world);
    ASSERT_EQ(world.size(), path.size());
    size_t jumps = 0;
    for (size_t i = 0; i < world.size(); ++i) {
        EXPECT_EQ(world[i].x, static_cast<float>(path[i].x * 8));
        EXPECT_EQ(world[i].kind, path[i].kind);
        // The teleport point stands at the exit, x = 800 or cell 100, and carries the owner and
        // wait given at creation; walking points have owner 0.
        if (world[i].kind == cpath_teleport) {
            ++jumps;
            EXPECT_EQ(world[i].teleporter_owner, 7u);
            EXPECT_EQ(world[i].teleporter_wait, 8);
            EXPECT_EQ(world[i].x, 800.0f);
        } else {
            EXPECT_EQ(world[i].teleporter_owner, 0u);
        }
    }
    EXPECT_EQ(jumps, 1u);
}

std::shared_ptr<gpath_mesh_real> ramp()
{
    return walk_mesh_file::read(walk_mesh_file::ramp());
}

TEST(GPathMap, WalkMeshRegistration)
{
    gpathmap map(512, 512);
    const gpath_transform at{{{1, 0, 0, 100}, {0, 1, 0, 200}, {0, 0, 1, 0}}};
    EXPECT_FALSE(map.add_walk_mesh_object(1, at, at, 0, 0, nullptr));
    auto instance = map.add_walk_mesh_object(1, at, at, 3, 0, ramp());
    ASSERT_TRUE(instance);
    ASSERT_EQ(map.pending.size(), 1u);
    const cpathmap_update_region& added = map.pending.front();
    EXPECT_EQ(added.x0, 100.0f);
    EXPECT_EQ(added.y1, 232.0f);
    ASSERT_EQ(added.new_lifts.size(), 1u);
    // The ramp's ground edge runs along local x = 0 for 32 units. Placed at (100, 200), it gives x
    // = 100 / 8 = 12.5 and y from 232 / 8 = 29 down to 200 / 8 = 25.
    const cpath_lift& lift = *added.new_lifts[0].second;
    EXPECT_EQ(added.new_lifts[0].first, 1u);
    EXPECT_EQ(lift.first.x, 12.5f);  // cell units, in the order of the fixed winding
    EXPECT_EQ(lift.first.y, 29.0f);
    EXPECT_EQ(lift.second.y, 25.0f);
    EXPECT_EQ(lift.mask_low, 3u);

    uint32_t id = 77;
    EXPECT_TRUE(std::isnan(map.walk_mesh_height(140, 210, 0, id, {})));
    EXPECT_EQ(id, 77u) << "other levels leave the id alone";
    map.rebuild_front();
    EXPECT_FLOAT_EQ(map.walk_mesh_height(140, 210, 1, id, {}), 10.0f);
    EXPECT_EQ(id, 1u);
    // With the only mesh excluded, level 1 has no surface here. The miss sets the id to 0, whereas
    // the level 0 query left it untouched.
    EXPECT_TRUE(std::isnan(map.walk_mesh_height(140, 210, 1, id, instance)));
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(std::isnan(map.walk_mesh_height_at({40, 40, 1}, {})));

    // Removal queues the bounds with the object as replaced owner, once.
    map.remove_walk_mesh_object(instance);
    ASSERT_EQ(map.pending.size(), 1u);
    EXPECT_EQ(map.pending.front().replaced_owners, std::set<uint32_t>{1});
    map.pending.clear();
    map.remove_walk_mesh_object(instance);
    EXPECT_TRUE(map.pending.empty()) << "no longer in the tree";
    map.remove_walk_mesh_object(std::weak_ptr<gpath_mesh_instance>());
    EXPECT_TRUE(map.pending.empty());
}

// Placement and scale come from scripts: a lift whose ends land far off the
// map (or at NaN) would walk billions of cells; it is left out, the rest of
// the mesh is placed and the rebuild ends.
TEST(GPathMap, LiftsFarOffTheMapAreLeftOut)
{
    struct placement {
        const char* what;
        gpath_transform transform;
        size_t lifts;
    };
    const float nan = std::nanf("");
    const placement cases[] = {
        {"on the map", {{{1, 0, 0, 100}, {0, 1, 0, 200}, {0, 0, 1, 0}}}, 1},
        {"scaled far out", {{{1e12f, 0, 0, 100}, {0, 1e12f, 0, 200}, {0, 0, 1, 0}}}, 0},
        {"turned by NaN", {{{nan, 0, 0, 100}, {0, 1, 0, 200}, {0, 0, 1, 0}}}, 0},
    };
    for (const placement& c : cases) {
        gpathmap map(512, 512);
        auto instance = map.add_walk_mesh_object(1, c.transform, c.transform, 3, 0, ramp());
        ASSERT_TRUE(instance) << c.what;
        ASSERT_EQ(map.pending.size(), 1u) << c.what;
        EXPECT_EQ(map.pending.front().new_lifts.size(), c.lifts) << c.what;
        map.rebuild_front();
        EXPECT_TRUE(map.pending.empty()) << c.what;
    }
}

} // namespace
