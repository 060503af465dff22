// The map's path-map update: the terrain rule for steep and shore cells with
// its integer corner heights, local regions matching a full rebuild, the
// per-step limit, blocking footprints and the creature fix-up.
#include "scenario/tests/fake_objects.h"

#include "game/marker_object.h"
#include "pathfinding/gpathmap.h"
#include "scenario/ai_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Each test shapes a 32 x 32 cell map through the fixture, queues world-space regions on the path
// map, runs ProcessPathMapUpdates and reads single path cells back from the level 0 grid. A path
// cell is 8 world units wide, so four of them span a height cell and world x = 200 falls in column
// 25. Heights, sizes, flags and settings have to be in place before the update runs, because the
// tests see them in the grid only after a queued region is handled.
class PathHost : public GAIMapHost {
public:
    // Hands out a copy of the public field, so a test changes what the next update reads by
    // assigning to settings.
    GMapSettings MapSettings() const override { return settings; }
    GMapSettings settings;
};

class PathMapUpdate : public testing::Test {
protected:
    // The map is built before the limit is set, so the limit has to be read at update time. With
    // 1, one call finishes one queued region.
    PathMapUpdate() : map(host, 0, "Paths", 32, 32) { host.settings.PathMapUpdatePerStepLimit = 1; }

    void SetHeights(const std::function<int(int c, int r)>& height)
    {
        // Heights are stored row by row, 33 x 33 vertices for 32 x 32 cells. Path cells keep their
        // old values until the next rebuild.
        for (int r = 0; r < map.VertexRows; ++r)
            for (int c = 0; c < map.VertexColumns; ++c)
                map.Heights[r * map.VertexColumns + c] = static_cast<int16_t>(height(c, r));
    }
    void SetWater(int16_t surface)
    {
        for (GWaterRecord& w : map.Water)
            w.Height = surface;
    }
    // A whole-map rebuild.
    void RebuildAll()
    {
        // With a limit of 1, a region left from earlier would use up the call and leave the
        // whole-map region waiting.
        map.PathMap->pending.clear();
        map.PathMap->add_update_region({0.0f, 0.0f, map.WorldWidth, map.WorldHeight});
        map.ProcessPathMapUpdates(false);
        // A failure here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(map.PathMap->pending.empty());
    }
    // A cell value of 0 means blocked; grid 0 is level 0.
    bool Blocked(int x, int y) const { return map.PathMap->core.grids[0].get(x, y) == 0; }
    // The blocked columns of a path-cell row, within [x0, x1).
    std::vector<int> BlockedColumns(int row, int x0, int x1) const
    {
        std::vector<int> columns;
        for (int x = x0; x < x1; ++x)
            if (Blocked(x, row))
                columns.push_back(x);
        return columns;
    }

    // Declared ahead of the map, which takes the host in its constructor and calls it again while
    // being destroyed; members are destroyed in reverse order.
    PathHost host;
    // Templates outlive the map's objects.
    GUnitObjectTemplate rock{"Rock"};
    GUnitObjectTemplate wall{"Wall"};
    GUnitCreatureTemplate soldier{"Soldier"};
    GMarkerObjectTemplate post{"Post"};
    GMarkerObjectTemplate gate{"Gate"};
    GMarkerObjectTemplate sign{"Sign"};
    GAIMap map;
};

// A marker of the template at (x, y), linked into its sector (which owns it).
GMarkerObject* PlaceMarker(GAIMap& map, GMarkerObjectTemplate& t, uint32_t id, float x, float y)
{
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    // NewObject already sets Sector from the position, but the marker joins that sector's lists
    // only through LinkToSector. The returned pointer is borrowed.
    auto* m = static_cast<GMarkerObject*>(t.NewObject(&map, id, x, y, 0, 0, forward, up, 0));
    m->LinkToSector(m->Sector);
    return m;
}

TEST_F(PathMapUpdate, SteepCellsAreBlocked)
{
    struct Case {
        const char* what;
        // Height change per height cell. A path cell gets a quarter of it: 52 gives sides of 13,
        // 56 gives sides of 14.
        int per_column, per_row;
        std::vector<int> blocked; // columns of path cells 40..48 (height cells 10 and 11)
    };
    // With 54 the quarters 13.5, 27 and 40.5 become 13, 27 and 40, so the sides are 13, 14, 13, 14
    // and only the odd columns reach the blocking 14. Falling by 54 gives -13, -27, -40 and the
    // same columns; rounding down would give -14, -27, -41 and block the even ones. The diagonal
    // sums both directions: 36 and 36 give 9 + 9 = 18.
    const Case cases[] = {
        {"flat", 0, 0, {}},
        {"sides of 13 stay open", 52, 0, {}},
        {"sides of 14 are blocked", 56, 0, {40, 41, 42, 43, 44, 45, 46, 47}},
        {"corners 0, 13, 27, 40, 54: truncated quarters", 54, 0, {41, 43, 45, 47}},
        {"falling ramps truncate toward zero too", -54, 0, {41, 43, 45, 47}},
        {"diagonal of 18 stays open", 36, 36, {}},
        {"diagonal of 20 is blocked", 40, 40, {40, 41, 42, 43, 44, 45, 46, 47}},
    };
    for (const Case& c : cases) {
        // The base of 2000 keeps the falling ramp above zero: 2000 - 54 * 32 = 272 at the last
        // column.
        SetHeights([&](int col, int row) { return 2000 + c.per_column * col + c.per_row * row; });
        RebuildAll();
        EXPECT_EQ(BlockedColumns(45, 40, 48), c.blocked) << c.what;
    }
}

TEST_F(PathMapUpdate, TheWaterLevelBlocksTheShoreBandOnly)
{
    // Terrain rises 8 per path cell; the surface 50 less the obstructed depth 10 cuts cell 5 of
    // every height cell row ([40, 48]); cell 4 ([32, 40]) touches the level only at its top.
    SetHeights([](int col, int) { return 32 * col; });
    SetWater(50);
    host.settings.ObstructedWaterDepth = 10;
    RebuildAll();
    EXPECT_EQ(BlockedColumns(9, 1, 24), std::vector<int>{5});

    SetWater(-4095); // no water: the gentle slope is open everywhere
    RebuildAll();
    EXPECT_EQ(BlockedColumns(9, 1, 24), std::vector<int>{});

    SetHeights([](int, int) { return 0; });
    SetWater(300); // deep water over flat ground leaves the cells as they are
    RebuildAll();
    EXPECT_EQ(BlockedColumns(9, 1, 24), std::vector<int>{});
}

TEST_F(PathMapUpdate, ALocalRegionGivesTheCellsOfAFullRebuild)
{
    // An uneven pattern with heights from 0 to 146, so neighbouring path cells differ in slope.
    // Every seventh vertex gets water and the others stay dry.
    SetHeights([](int c, int r) { return (c * 37 + r * 53) % 29 * 4 + (c % 3) * 17; });
    for (int k = 0; k < map.VertexCount; k += 7)
        map.Water[k].Height = static_cast<int16_t>(40 + k % 30);
    RebuildAll();
    std::vector<uint8_t> full(map.PathMap->core.grids[0].cells.get(),
                              map.PathMap->core.grids[0].cells.get() + map.PathMap->core.grids[0].cell_count);

    // The first region's edges lie inside path cells (37 / 8 is between 4 and 5), the second
    // covers exactly cell (1, 1) and the third touches the far corner of the map.
    for (const cpathmap_update_region& region :
         {cpathmap_update_region(37, 45, 301, 203), cpathmap_update_region(8, 8, 16, 16),
          cpathmap_update_region(1000, 990, 1024, 1024)}) {
        map.PathMap->add_update_region(region);
        map.ProcessPathMapUpdates(false);
        const cpath_grid& grid = map.PathMap->core.grids[0];
        // The whole grid is compared, so a changed cell outside the region fails as well as a
        // wrong one inside it.
        EXPECT_TRUE(std::equal(full.begin(), full.end(), grid.cells.get()))
            << region.x0 << "," << region.y0 << "," << region.x1 << "," << region.y1;
    }
}

TEST_F(PathMapUpdate, ThePerStepLimitLeavesTheRestForLaterSteps)
{
    host.settings.PathMapUpdatePerStepLimit = 2;
    map.PathMap->pending.clear();
    // The regions are 100 wide with gaps of 100 between them, so they stay five separate entries:
    // 5 - 2 = 3, then 1, then 0.
    for (int k = 0; k < 5; ++k)
        map.PathMap->add_update_region({k * 200.0f, 0.0f, k * 200.0f + 100.0f, 100.0f});
    std::vector<size_t> left;
    for (int step = 0; step < 3; ++step) {
        map.ProcessPathMapUpdates(true);
        left.push_back(map.PathMap->pending.size());
    }
    EXPECT_EQ(left, (std::vector<size_t>{3, 1, 0}));
}

TEST_F(PathMapUpdate, BlockingFootprintsAreDrawnAndLifted)
{
    rock.CollisionRadius = 24.0f;
    wall.CollisionShape = GUnitObjectTemplate::box_shape;
    wall.CollisionWidth = 40.0f; // half extents
    wall.CollisionLength = 8.0f;
    auto* round = fake::Place<fake::Unit>(map, 1, 200.0f, 200.0f, 0, &rock);
    round->Flags |= GMapObjectBase::BlocksPath;
    auto* box = fake::Place<fake::Unit>(map, 2, 600.0f, 600.0f, 0, &wall);
    box->Flags |= GMapObjectBase::BlocksPath;
    auto* open = fake::Place<fake::Unit>(map, 3, 800.0f, 200.0f, 0, &rock); // does not block
    (void)open;
    fake::UpdateBounds(map);
    RebuildAll();

    // The circle of 24 around 200 reaches from 176 to 224: column 22 starts at 176, while column
    // 18 ends at 152. The box reaches 40 either way along x, from 560 to 640, but only 8 along y,
    // so row 78, starting at 624, is open.
    EXPECT_TRUE(Blocked(25, 25));
    EXPECT_TRUE(Blocked(22, 25));
    EXPECT_FALSE(Blocked(18, 25));
    EXPECT_TRUE(Blocked(75 - 4, 75));
    EXPECT_TRUE(Blocked(75 + 4, 75));
    EXPECT_FALSE(Blocked(75, 75 + 3));
    EXPECT_FALSE(Blocked(100, 25));

    // Clearing the flag only changes a bit; the cells are redrawn through the region queued next,
    // which covers the circle with 16 units to spare on each side.
    round->Flags &= ~GMapObjectBase::BlocksPath;
    map.PathMap->add_update_region({160.0f, 160.0f, 240.0f, 240.0f});
    map.ProcessPathMapUpdates(false);
    EXPECT_FALSE(Blocked(25, 25));
    EXPECT_TRUE(Blocked(75, 75)) << "outside the region nothing changes";
}

TEST_F(PathMapUpdate, CollidingMarkersBlockTheirFootprint)
{
    post.HasCollision = gate.HasCollision = 1;
    post.SetCollisionRadius(2.0f); // drawn with the 8-unit minimum
    gate.SetCollisionLength(10.0f);
    gate.SetCollisionWidth(20.0f);
    PlaceMarker(map, post, 1, 200.0f, 200.0f);
    PlaceMarker(map, gate, 2, 600.0f, 600.0f);
    PlaceMarker(map, sign, 3, 800.0f, 200.0f); // no collision
    fake::UpdateBounds(map);
    RebuildAll();

    // The minimum radius of 8 covers 192 to 208, which is columns 24 and 25. The gate's sizes are
    // half extents too: 20 along x covers 580 to 620, so column 77, starting at 616, is still hit
    // and column 79, starting at 632, is not.
    EXPECT_TRUE(Blocked(24, 24));
    EXPECT_TRUE(Blocked(25, 25));
    EXPECT_FALSE(Blocked(27, 25));
    EXPECT_FALSE(Blocked(22, 25));
    EXPECT_TRUE(Blocked(73, 75));
    EXPECT_TRUE(Blocked(77, 75));
    EXPECT_FALSE(Blocked(79, 75));
    EXPECT_FALSE(Blocked(75, 78));
    EXPECT_FALSE(Blocked(100, 25));
}

TEST_F(PathMapUpdate, DisplacedCreaturesAreMovedOffBlockedCells)
{
    rock.CollisionRadius = 40.0f;
    soldier.PathingRadius = 4.0f;
    auto* block = fake::Place<fake::Unit>(map, 1, 300.0f, 300.0f, 0, &rock);
    block->Flags |= GMapObjectBase::BlocksPath;
    auto* idle = fake::Place<fake::Creature>(map, 2, 300.0f, 300.0f, 1, &soldier);
    auto* walking = fake::Place<fake::Creature>(map, 3, 305.0f, 300.0f, 1, &soldier);
    walking->Action.Type = 0x2;
    auto* pinned = fake::Place<fake::Creature>(map, 4, 300.0f, 305.0f, 1, &soldier);
    // A static creature stays where it is, even on a blocked cell.
    pinned->Flags |= GMapObjectBase::Static;
    fake::UpdateBounds(map);

    map.PathMap->add_update_region({0.0f, 0.0f, 1024.0f, 1024.0f});
    map.ProcessPathMapUpdates(false);
    EXPECT_EQ(idle->X, 300.0f) << "the load's update moves nobody";

    // Queued again because a handled region leaves the queue. Passing true is what lets the update
    // move creatures.
    map.PathMap->add_update_region({0.0f, 0.0f, 1024.0f, 1024.0f});
    map.ProcessPathMapUpdates(true);
    const gpathmap& paths = *map.PathMap;
    // The cast gives both pointers one type, which the braced list needs.
    for (GUnitCreature* c : {static_cast<GUnitCreature*>(idle), static_cast<GUnitCreature*>(walking)}) {
        EXPECT_TRUE(paths.is_passable({c->X, c->Y, 0}, 4.0f)) << c->ID;
        // A clear spot lies at least about 40 + 4 units from the block's centre, so 80 demands a
        // nearby one.
        EXPECT_LT(std::hypot(c->X - 300.0f, c->Y - 300.0f), 80.0f) << c->ID;
    }
    EXPECT_EQ(idle->idled, 1);
    EXPECT_EQ(walking->idled, 0) << "a moving creature keeps its action";
    EXPECT_EQ(pinned->X, 300.0f);
    EXPECT_EQ(pinned->Y, 305.0f);
}

} // namespace
