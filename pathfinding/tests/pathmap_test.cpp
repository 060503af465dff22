/*
 * Checks cpathmap on small maps by drawing raw values into its grids, rebuilding a rectangle and
 * reading back clearances, areas, lifts and teleporters. Drawing writes 0 for closed or 4 for
 * open, and rebuild_region turns these into clearances, so the values around a new wall are
 * current only after a rebuild. Lifts enter through the same rebuild call, together with the set
 * of owners whose old lifts go. Teleporters are added and destroyed by calls of their own, and
 * their ends reach the grids at the next rebuild.
 */
#include "pathfinding/pathmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const cpathmap::new_lift_list no_lifts;
const std::set<uint32_t> no_owners;

std::shared_ptr<cpath_lift> make_lift(float ax, float ay, float bx, float by)
{
    return std::make_shared<cpath_lift>(cpath_fpoint{ax, ay}, cpath_fpoint{bx, by}, 0xFFFFFFFFu,
                                        0xFFFFFFFFu);
}

// Copies the contents, because comparing the cell pointers of two grids would only compare
// addresses.
std::vector<uint8_t> cells_of(const cpath_grid& g)
{
    return std::vector<uint8_t>(g.cells.get(), g.cells.get() + g.cell_count);
}

void rebuild_all(cpathmap& m)
{
    m.rebuild_region(0, 0, m.width, m.height, no_lifts, no_owners);
}

TEST(Pathmap, ConstructionStartsOpenGroundAndClosedUpperLevel)
{
    cpathmap m(128, 64);
    EXPECT_EQ(m.blocks_across, 8);
    EXPECT_EQ(m.blocks_down, 4);
    EXPECT_EQ(m.grids + 1, &m.level_grids[1]);
    EXPECT_EQ(m.grids[0].get(0, 0), 4);
    EXPECT_EQ(m.grids[1].get(5, 5), 0);
    EXPECT_EQ(m.grids[1].level, 1u);
    // Even open ground has no area id before the first rebuild.
    EXPECT_EQ(m.areas.area_of(1, 5, 5, 0), 0);
    EXPECT_TRUE(m.lifts.empty());
}

TEST(Pathmap, TablesHashWithFnv1a)
{
    EXPECT_EQ(cpath_fnv1a_hash{}(0x12345678u), 0xa3649785u);
    // x takes bits 0 to 14, y bits 15 to 29 and the level starts at bit 30, so cell (3, 5) of
    // level 1 gives 1073741824 + 163840 + 3 = 1073905667.
    EXPECT_EQ(cpath_cell_key(cpath_level_cell{3, 5, 1}), (1u << 30) | (5u << 15) | 3u);
}

TEST(Pathmap, EmptyOrOutsideRebuildChangesNothing)
{
    struct rect {
        int x0, y0, x1, y1;
    };
    // In order: starting past the right edge, zero width, ending at column 0, and lying below the
    // map. The end is exclusive, so columns -20 to 0 cover no cell of the map.
    for (const rect& r : std::vector<rect>{{64, 0, 80, 10}, {10, 10, 10, 20}, {-20, 5, 0, 9}, {5, 70, 9, 80}}) {
        cpathmap m(64, 64);
        // A lift and an owner to replace are passed as well, so the test fails if the call drops
        // only the drawing and still records the lift.
        m.rebuild_region(r.x0, r.y0, r.x1, r.y1, {{7, make_lift(10, 10, 12, 10)}}, {7});
        EXPECT_TRUE(m.lifts.empty());
        EXPECT_TRUE(m.lift_cells.empty());
        EXPECT_EQ(m.grids[0].get(0, 0), 4);  // not even the border is blocked
        EXPECT_EQ(m.areas.area_of(1, 10, 10, 0), 0);
    }
}

TEST(Pathmap, FullRebuildBlocksTheBorderRingOfBothLevels)
{
    cpathmap m(64, 64);
    // The upper level starts closed, so without this its border would read 0 whatever the rebuild
    // did.
    m.grids[1].fill_rect(0, 0, 64, 64, 4);
    rebuild_all(m);
    for (int level = 0; level < 2; ++level)
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(m.grids[level].get(i, 0), 0);
            EXPECT_EQ(m.grids[level].get(i, 63), 0);
            EXPECT_EQ(m.grids[level].get(0, i), 0);
            EXPECT_EQ(m.grids[level].get(63, i), 0);
        }
    // Column 1 is one step from the blocked column 0 and column 3 is three steps away. Values stop
    // at 4, as in the middle of the map.
    EXPECT_EQ(m.grids[0].get(1, 30), 1);
    EXPECT_EQ(m.grids[0].get(3, 30), 3);
    EXPECT_EQ(m.grids[1].get(30, 30), 4);
}

// Redrawing a rectangle and rebuilding only it gives the clearance a rebuild
// of the whole map gives: the margins cover every cell a change can reach.
TEST(Pathmap, IncrementalClearanceEqualsFullRebuild)
{
    struct edit {
        int x0, y0, x1, y1;
        int wall_x0, wall_y0, wall_x1, wall_y1;  // inside the rectangle
    };
    const std::vector<edit> edits = {
        {40, 40, 50, 50, 44, 44, 46, 46},
        {40, 40, 50, 50, 40, 40, 50, 41},
        {0, 0, 16, 16, 1, 3, 16, 4},
        {100, 60, 128, 70, 100, 60, 101, 70},
    };
    for (const edit& e : edits) {
        cpathmap inc(128, 128), full(128, 128);
        for (cpathmap* m : {&inc, &full}) {
            m->grids[0].fill_rect(20, 20, 30, 90, 0);  // an old wall beside the edits
            m->grids[1].fill_rect(30, 30, 110, 80, 4);
            rebuild_all(*m);
            // Drawn after the rebuild, so both maps hold finished clearances and the new wall is
            // the only change still to be taken in.
            m->grids[0].fill_rect(e.wall_x0, e.wall_y0, e.wall_x1, e.wall_y1, 0);
            m->grids[1].fill_rect(e.wall_x0, e.wall_y0, e.wall_x1, e.wall_y1, 0);
        }
        inc.rebuild_region(e.x0, e.y0, e.x1, e.y1, no_lifts, no_owners);
        rebuild_all(full);
        EXPECT_EQ(cells_of(inc.grids[0]), cells_of(full.grids[0])) << e.x0 << "," << e.y0;
        EXPECT_EQ(cells_of(inc.grids[1]), cells_of(full.grids[1])) << e.x0 << "," << e.y0;
    }
}

TEST(Pathmap, ClearanceOutsideTheMarginsIsLeftAlone)
{
    cpathmap m(128, 128);
    rebuild_all(m);
    // Drawn outside the rebuilt rectangle: one far away, one on the transform's
    // outer ring (5 cells left of x0 = 76), which the transform reads.
    m.grids[0].set(60, 60, 0);
    m.grids[0].set(71, 64, 0);
    m.rebuild_region(76, 60, 80, 70, no_lifts, no_owners);
    // One step from the new wall at (60, 60) and yet still 4, because the cell lies outside what
    // the rebuild writes.
    EXPECT_EQ(m.grids[0].get(61, 60), 4);
    EXPECT_EQ(m.grids[0].get(59, 60), 4);
    EXPECT_EQ(m.grids[0].get(72, 64), 1);
    EXPECT_EQ(m.grids[0].get(73, 64), 2);
    EXPECT_EQ(m.grids[0].get(70, 64), 1);  // a neighbour just outside is written too
    EXPECT_EQ(m.grids[0].get(69, 64), 4);
}

TEST(Pathmap, LiftDiscIsDrawnOnlyWhenItFitsTheRectangle)
{
    // Centre (23, 20), radius 3: its box runs from column 20 to 26.
    struct fit_case {
        int x0, x1;
        bool drawn;
    };
    // An end of 26 is accepted although the box runs to column 26. A start at 21 misses column 20
    // and an end at 25 misses column 26, and in both cases the centre stays closed.
    for (const fit_case& c : std::vector<fit_case>{{10, 40, true}, {20, 26, true}, {21, 40, false}, {10, 25, false}}) {
        cpathmap m(64, 64);
        m.grids[0].fill_rect(10, 10, 40, 40, 0);
        m.rebuild_region(c.x0, 10, c.x1, 40, {{3, make_lift(20, 20, 26, 20)}}, no_owners);
        EXPECT_EQ(m.grids[1].get(23, 20) > 0, c.drawn) << c.x0 << ".." << c.x1;
        EXPECT_EQ(m.grids[0].get(23, 20) > 0, c.drawn) << c.x0 << ".." << c.x1;
        // The lift and its cells are recorded even when the disc is not drawn.
        EXPECT_EQ(m.lifts.count(3), 1u);
        EXPECT_EQ(m.lift_cells.size(), 7u);  // cells 20 to 26 of row 20
    }
}

TEST(Pathmap, LiftDiscGivesClearanceAroundIt)
{
    cpathmap m(64, 64);
    m.rebuild_region(0, 0, 64, 64, {{3, make_lift(20.5f, 20.5f, 28.5f, 20.5f)}}, no_owners);
    // Radius 4 around (24.5, 20.5) on an otherwise closed upper level: the
    // centre's nearest closed cells, such as (20, 17), are 4 steps away.
    EXPECT_EQ(m.grids[1].get(24, 20), 4);
    EXPECT_EQ(m.grids[1].get(23, 20), 3);
    EXPECT_EQ(m.grids[1].get(21, 20), 2);
    EXPECT_EQ(m.grids[1].get(24, 17), 1);
    EXPECT_EQ(m.grids[1].get(24, 16), 1);
    EXPECT_EQ(m.grids[1].get(24, 15), 0);
    EXPECT_EQ(m.grids[0].get(24, 20), 4);
}

TEST(Pathmap, ReplacedOwnerLosesAllItsLiftsAndCellEntries)
{
    cpathmap m(64, 64);
    auto old_a = make_lift(10, 10, 12, 10);
    auto old_b = make_lift(10, 30, 10, 32);
    auto other = make_lift(12, 10, 12, 13);  // shares cell (12, 10) with old_a, entered later
    m.rebuild_region(0, 0, 64, 64, {{7, old_a}, {7, old_b}}, no_owners);
    m.rebuild_region(0, 0, 64, 64, {{8, other}}, no_owners);
    EXPECT_EQ(m.lift_cells.at(cpath_cell_key(12, 10)).lock(), other);
    // The third lift covers 4 cells, but (12, 10) is already in the table, so it adds only 3.
    EXPECT_EQ(m.lift_cells.size(), 3u + 3u + 3u);

    auto fresh = make_lift(40, 40, 41, 40);
    // The old lifts of owner 7 must go before the new one enters, or the fresh lift, listed under
    // the same owner, would be removed too.
    m.rebuild_region(0, 0, 64, 64, {{7, fresh}}, {7});
    EXPECT_EQ(m.lifts.count(7), 1u);
    EXPECT_EQ(m.lifts.find(7)->second.owner, fresh);
    EXPECT_EQ(m.lifts.count(8), 1u);
    std::set<uint32_t> keys;
    for (const auto& [key, lift] : m.lift_cells)
        keys.insert(key);
    // The shared cell went with the replaced owner's lift, whoever it pointed at.
    EXPECT_EQ(keys, (std::set<uint32_t>{cpath_cell_key(12, 11), cpath_cell_key(12, 12),
                                        cpath_cell_key(12, 13), cpath_cell_key(40, 40),
                                        cpath_cell_key(41, 40)}));
    // A count of 1 leaves only the local variable, so the map has let go of both old lifts.
    EXPECT_TRUE(old_a.use_count() == 1 && old_b.use_count() == 1);
}

// A walk mesh of many small ground-level triangles gives one block thousands
// of lift runs that all share one component: each still links to every other,
// but the links are held once per component.
TEST(Pathmap, CrowdedLiftRunsCostMemoryInTheirNumberNotTheirPairs)
{
    cpathmap m(64, 64);
    cpathmap::new_lift_list lifts;
    for (uint32_t i = 0; i < 3000; ++i)
        lifts.push_back({9, make_lift(20.5f, 20.5f, 21.5f, 20.5f)});
    m.rebuild_region(0, 0, 64, 64, lifts, no_owners);

    const cpathmap_portals& p = m.portals;
    size_t records = 0;
    const cpath_portal* run = nullptr;
    for (int32_t s = 1; s <= 4; ++s)
        for (int32_t b = 0; b < p.block_count[s - 1]; ++b)
            for (const auto& list : p.blocks[s - 1][b].lists)
                for (const auto& r : list) {
                    ++records;
                    if (s == 1 && r->side_code == cpathmap_portals::lift_run)
                        run = r.get();
                }
    ASSERT_GE(records, 3000u);
    ASSERT_NE(run, nullptr);
    // The bound allows two memberships per record, so it grows with the number of runs. One entry
    // per pair would be 3000 * 2999, nearly 9 million.
    EXPECT_LE(p.group_member_count(), 2 * records);
    const std::vector<cpath_portal_link> ground = p.neighbours_of(run->index, 0);
    EXPECT_GE(ground.size(), 2999u) << "every other lift run of the block on the ground";
    EXPECT_EQ(p.links(run->index, 0).size(), ground.size());
    for (const cpath_portal_link& link : ground)
        EXPECT_NE(link.index, run->index);

    cpath_path path;
    // The start is on the ground and the goal on the upper level, which only the lifts join, so a
    // path has to pass through the crowded block.
    EXPECT_TRUE(m.find_path({30, 30, 0}, {21, 20, 1}, 1, 0, 0, 0, path)) << "up through the crowd";
}

TEST(Pathmap, AddTeleporterRefusesEndsOutsideTheMap)
{
    struct end_case {
        cpath_level_cell a, b;
    };
    // Each row breaks one value at one end: a level of 2 or -1, or a coordinate of 64 or -1 on a
    // map whose cells run from 0 to 63.
    const std::vector<end_case> refused = {
        {{5, 5, 2}, {9, 9, 0}}, {{64, 5, 0}, {9, 9, 0}}, {{5, 5, 0}, {9, 64, 1}},
        {{-1, 5, 0}, {9, 9, 0}}, {{5, 5, 0}, {9, 9, -1}},
    };
    cpathmap m(64, 64);
    for (const end_case& c : refused)
        EXPECT_FALSE(m.add_teleporter(1, c.a, c.b, 0, 0, 0));
    // A refused call leaves no trace, not even of the end that was valid.
    EXPECT_TRUE(m.teleporters.empty());
    EXPECT_TRUE(m.teleporter_ends.empty());
    EXPECT_TRUE(m.add_teleporter(1, {63, 63, 1}, {0, 0, 0}, 0, 0, 0));
}

TEST(Pathmap, TeleporterEndsAreStampedByEveryRebuild)
{
    cpathmap m(64, 64);
    m.grids[0].fill_rect(30, 30, 31, 31, 0);
    rebuild_all(m);
    ASSERT_TRUE(m.add_teleporter(4, {30, 30, 0}, {40, 40, 1}, 0, 0, 0));
    ASSERT_TRUE(m.add_teleporter(5, {0, 20, 0}, {50, 10, 0}, 0, 0, 0));
    EXPECT_EQ(m.grids[0].get(30, 30), 0);  // not before the next rebuild
    // Ends are stamped on the whole map, not just inside the rebuilt rectangle, which here is a
    // single cell.
    m.rebuild_region(5, 5, 6, 6, no_lifts, no_owners);  // far from both ends
    EXPECT_EQ(m.grids[0].get(30, 30), 4);
    EXPECT_EQ(m.grids[1].get(40, 40), 4);
    EXPECT_EQ(m.grids[0].get(0, 20), 4);  // on the border ring
    EXPECT_EQ(m.grids[0].get(0, 21), 0);
}

TEST(Pathmap, LaterTeleporterTakesOverASharedEndCell)
{
    cpathmap m(64, 64);
    ASSERT_TRUE(m.add_teleporter(1, {10, 10, 0}, {40, 40, 0}, 0, 0, 0));
    ASSERT_TRUE(m.add_teleporter(2, {10, 10, 0}, {50, 50, 1}, 0, 0, 0));
    ASSERT_TRUE(m.add_teleporter(2, {20, 20, 0}, {21, 21, 0}, 0, 0, 0));
    // The table has one entry per cell, so the later teleporter overwrites the far end stored by
    // the first.
    const cpath_teleporter_end& shared = m.teleporter_ends.at(cpath_cell_key(cpath_level_cell{10, 10, 0}));
    EXPECT_EQ(shared.other.x, 50);
    EXPECT_EQ(shared.other.level, 1);

    // Removing owner 1 clears the end at (40, 40) but must leave the shared cell, which now leads
    // to (50, 50).
    m.destroy_teleporter(1);
    EXPECT_EQ(m.teleporters.count(1), 0u);
    EXPECT_EQ(m.teleporter_ends.count(cpath_cell_key(cpath_level_cell{40, 40, 0})), 0u);
    EXPECT_EQ(m.teleporter_ends.at(cpath_cell_key(cpath_level_cell{10, 10, 0})).other.x, 50);

    m.destroy_teleporter(9);  // no teleporters: nothing happens
    // Both remaining teleporters belong to owner 2, and the next call removes them together with
    // their ends.
    EXPECT_EQ(m.teleporters.size(), 2u);
    m.destroy_teleporter(2);
    EXPECT_TRUE(m.teleporters.empty());
    EXPECT_TRUE(m.teleporter_ends.empty());
}

} // namespace
