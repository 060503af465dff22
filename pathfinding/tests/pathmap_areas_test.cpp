#include "pathfinding/pathmap_areas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pathfinding/pathmap.h"
#include "testsupport/program_log.h"
#include "util/log.h"

namespace {

const cpathmap::new_lift_list no_lifts;
const std::set<uint32_t> no_owners;

void rebuild_all(cpathmap& m, const cpathmap::new_lift_list& lifts = no_lifts)
{
    m.rebuild_region(0, 0, m.width, m.height, lifts, no_owners);
}

void wall(cpathmap& m, int x0, int y0, int x1, int y1, uint8_t value = 0)
{
    m.grids[0].fill_rect(x0, y0, x1, y1, value);
    m.rebuild_region(x0, y0, x1, y1, no_lifts, no_owners);
}

uint16_t area(const cpathmap& m, int x, int y, int level = 0, int s = 1)
{
    return m.areas.area_of(s, x, y, level);
}

std::set<uint32_t> unavailable;
bool test_availability(const void*, uint32_t owner, int32_t)
{
    return unavailable.count(owner) == 0;
}

TEST(AreaGrid, SparseBlocks)
{
    cpathmap_area_grid g;
    g.init(64, 32);
    EXPECT_EQ(g.entry_count, 8);
    g.set_area(20, 5, 0);
    EXPECT_FALSE(g.table);  // writing 0 creates nothing
    g.set_area(20, 5, 9);
    ASSERT_TRUE(g.table);
    EXPECT_EQ(g.area_at(20, 5), 9);
    EXPECT_EQ(g.area_at(21, 5), 0);
    EXPECT_EQ(g.area_at(50, 20), 0);
    EXPECT_EQ(std::count_if(g.table->begin(), g.table->end(), [](const auto& b) { return b != nullptr; }), 1);
}

TEST(Areas, TakeAreaIdPrefersOldThenSmallestThenNew)
{
    cpathmap m(64, 64);
    cpathmap_areas& a = m.areas;
    EXPECT_EQ(a.take_area_id(2, 0), 1);
    EXPECT_EQ(a.take_area_id(2, 0), 2);
    EXPECT_EQ(a.take_area_id(1, 0), 1);  // each size class counts on its own
    a.reusable_ids[1] = {7, 4, 9};
    EXPECT_EQ(a.take_area_id(2, 9), 9);
    EXPECT_EQ(a.take_area_id(2, 5), 4);
    EXPECT_EQ(a.take_area_id(2, 4), 7);
    EXPECT_EQ(a.take_area_id(2, 4), 3);
    EXPECT_EQ(a.next_ids[1], 4);
}

TEST(Areas, OutsideCellsAndBadArgumentsReadZero)
{
    cpathmap m(64, 64);
    rebuild_all(m);
    EXPECT_EQ(area(m, 5, 5), 1);
    EXPECT_EQ(area(m, -1, 5), 0);
    EXPECT_EQ(area(m, 64, 5), 0);
    EXPECT_EQ(area(m, 5, 5, 2), 0);
    EXPECT_EQ(m.areas.area_of(0, 5, 5, 0), 0);
    EXPECT_EQ(m.areas.area_of(5, 5, 5, 0), 0);
    EXPECT_EQ(area(m, 0, 0), 0);  // the border ring
    EXPECT_EQ(area(m, 2, 2, 0, 3), 0);  // clearance 2
    EXPECT_EQ(area(m, 3, 3, 0, 3), 1);
}

// Level 0 floods before level 1 in each size class, so its areas take the lower ids.
TEST(Areas, LevelZeroTakesIdsFirst)
{
    cpathmap m(64, 64);
    m.grids[1].fill_rect(2, 2, 10, 10, 4);
    m.grids[0].fill_rect(30, 1, 31, 63, 0);
    rebuild_all(m);
    EXPECT_EQ(area(m, 5, 5, 1), 3);
    EXPECT_EQ(area(m, 5, 5, 0), 1);
    EXPECT_EQ(area(m, 40, 5, 0), 2);
}

TEST(Areas, SplitJoinAndSplitAgain)
{
    cpathmap m(64, 64);
    rebuild_all(m);
    ASSERT_EQ(area(m, 5, 5), 1);

    wall(m, 30, 0, 31, 64);
    EXPECT_EQ(area(m, 5, 5), 1);  // scanned first: keeps the id
    EXPECT_EQ(area(m, 50, 60), 2);
    EXPECT_EQ(area(m, 30, 30), 0);

    wall(m, 30, 0, 31, 64, 4);
    EXPECT_EQ(area(m, 50, 60), 1);
    EXPECT_EQ(area(m, 30, 30), 1);
    EXPECT_EQ(m.areas.reusable_ids[0], (std::set<uint16_t>{2}));

    wall(m, 30, 0, 31, 64);
    EXPECT_EQ(area(m, 5, 5), 1);
    EXPECT_EQ(area(m, 50, 60), 2);  // the smallest free id again
    EXPECT_TRUE(m.areas.reusable_ids[0].empty());
    EXPECT_EQ(m.areas.next_ids[0], 3);
}

TEST(Areas, WalledInPocketLeavesTheOtherIdsAlone)
{
    cpathmap m(128, 128);
    m.grids[0].fill_rect(40, 0, 41, 128, 0);
    m.grids[0].fill_rect(80, 0, 81, 128, 0);
    rebuild_all(m);
    ASSERT_EQ(area(m, 10, 10), 1);
    ASSERT_EQ(area(m, 60, 10), 2);
    ASSERT_EQ(area(m, 100, 10), 3);
    std::vector<uint16_t> before;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            before.push_back(area(m, x, y));

    // A ring of walls around (60, 60) in the middle region.
    m.grids[0].fill_rect(55, 55, 66, 66, 0);
    m.grids[0].fill_rect(56, 56, 65, 65, 4);
    m.rebuild_region(55, 55, 66, 66, no_lifts, no_owners);
    EXPECT_EQ(area(m, 60, 60), 4);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (x < 55 || x >= 66 || y < 55 || y >= 66)
                ASSERT_EQ(area(m, x, y), before[y * 128 + x]) << x << "," << y;
}

// Four level-0 regions A | B | C | D; upper-level platform P over A.
struct linked_map {
    cpathmap m{256, 64};
    cpath_level_cell a{10, 10, 0}, b{80, 10, 0}, c{150, 10, 0}, d{220, 10, 0}, p{20, 20, 1};

    linked_map()
    {
        for (int x : {60, 120, 180})
            m.grids[0].fill_rect(x, 0, x + 1, 64, 0);
        m.grids[1].fill_rect(15, 15, 30, 30, 4);
        m.set_owner_test({test_availability});
        unavailable.clear();
    }
    // A teleporter between two ground cells of row y, all mask bits of the high half.
    void teleporter(uint32_t owner, int32_t ax, int32_t bx, int32_t y, uint32_t low)
    {
        ASSERT_TRUE(m.add_teleporter(owner, {ax, y, 0}, {bx, y, 0}, low, 0xFFFFFFFF, 0));
    }
    void relink() { m.rebuild_region(0, 0, 1, 1, no_lifts, no_owners); }
    // Rebuilds the map, then joins A to B, B to C and C to D by teleporters 1, 2
    // and 3 with the given low masks, as far as masks are given.
    void chain(const std::vector<uint32_t>& masks)
    {
        rebuild_all(m);
        const int ends[3][2] = {{20, 70}, {90, 130}, {140, 200}};
        for (size_t i = 0; i < masks.size(); ++i)
            teleporter(static_cast<uint32_t>(i + 1), ends[i][0], ends[i][1], 40, masks[i]);
        relink();
    }
    bool connected(const cpath_level_cell& from, const cpath_level_cell& to, uint32_t low = 0,
                   int32_t argument = 0) const
    {
        return m.areas.connected(from, to, 1, low, 0, argument);
    }
};

TEST(Areas, LinksThroughALift)
{
    linked_map l;
    auto lift = std::make_shared<cpath_lift>(cpath_fpoint{18, 22}, cpath_fpoint{22, 22}, 0x3, 0);
    rebuild_all(l.m, {{5, lift}});
    EXPECT_TRUE(l.connected(l.a, l.p));
    EXPECT_TRUE(l.connected(l.p, l.a));
    EXPECT_TRUE(l.connected(l.p, l.a, 0x1));
    EXPECT_FALSE(l.connected(l.p, l.a, 0x4));  // a mask bit the lift lacks
    unavailable.insert(5);
    EXPECT_TRUE(l.connected(l.a, l.p));  // a lift does not ask the availability test
    EXPECT_FALSE(l.connected(l.a, l.b));
}

TEST(Areas, LinksOfAtMostTwoOwners)
{
    linked_map l;
    l.chain({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    EXPECT_TRUE(l.connected(l.a, l.b));
    EXPECT_TRUE(l.connected(l.a, l.c));
    EXPECT_TRUE(l.connected(l.c, l.a));
    EXPECT_FALSE(l.connected(l.a, l.d));  // three owners
    EXPECT_TRUE(l.connected(l.b, l.d));
    EXPECT_FALSE(l.connected(l.a, {60, 10, 0}));  // a wall cell is in no area
    EXPECT_EQ(l.m.areas.links[0].size(), 10u);  // 3 one-owner routes each way, 2 two-owner ones each way
}

TEST(Areas, OwnersAskedInRouteOrderWithMaskAndAvailability)
{
    linked_map l;
    l.chain({0x1, 0x3});
    EXPECT_TRUE(l.connected(l.a, l.c, 0x1));
    EXPECT_FALSE(l.connected(l.a, l.c, 0x2));  // the first owner refuses
    EXPECT_TRUE(l.connected(l.b, l.c, 0x2));
    unavailable.insert(2);
    EXPECT_FALSE(l.connected(l.a, l.c));
    EXPECT_TRUE(l.connected(l.a, l.b));

    // A second way from A to B that passes the test.
    l.teleporter(4, 30, 75, 50, 0xFFFFFFFF);
    unavailable.insert(1);
    l.relink();
    EXPECT_TRUE(l.connected(l.a, l.b));
    unavailable.insert(4);
    EXPECT_FALSE(l.connected(l.a, l.b));
}

TEST(Areas, DestroyedTeleporterCountsUntilTheNextRebuild)
{
    linked_map l;
    l.chain({0x1, 0x1});
    unavailable.insert(1);
    EXPECT_FALSE(l.connected(l.a, l.b));
    l.m.destroy_teleporter(1);
    EXPECT_TRUE(l.connected(l.a, l.b));        // the expired owner is passed over
    EXPECT_TRUE(l.connected(l.a, l.c));
    EXPECT_FALSE(l.connected(l.a, l.c, 0x2));  // the live second owner still refuses
    l.relink();
    EXPECT_FALSE(l.connected(l.a, l.b));
    EXPECT_TRUE(l.connected(l.b, l.c));
}

TEST(Areas, SameAreaIsConnectedWhateverTheMask)
{
    linked_map l;
    rebuild_all(l.m);
    EXPECT_TRUE(l.connected(l.a, {50, 50, 0}, 0xFFFFFFFF, 1));
    EXPECT_FALSE(l.connected(l.a, {50, 50, 1}));
}

TEST(Areas, NearestInAreaRingOrder)
{
    struct ring_case {
        std::vector<cpath_cell> placed;
        int count;
        bool found;
        cpath_cell result;
    };
    const std::vector<ring_case> cases = {
        {{{12, 8}, {8, 12}}, 3, true, {12, 8}},    // ring 2, top row, column order 10, 11, 9, 12
        {{{9, 11}, {11, 9}}, 2, true, {11, 9}},    // top row before bottom row
        {{{9, 9}, {9, 10}}, 2, true, {9, 9}},      // rows before columns
        {{{9, 11}, {11, 11}}, 2, true, {11, 11}},  // x + 1 before x - 1
        {{{11, 10}}, 1, false, {10, 10}},           // count 1 tests only the cell
        {{{11, 10}}, 2, true, {11, 10}},
        {{{10, 10}}, 1, true, {10, 10}},
        {{{13, 10}}, 3, false, {10, 10}},
        {{{9, 8}, {11, 12}}, 3, true, {9, 8}},
    };
    for (const ring_case& c : cases) {
        cpathmap m(64, 64);
        for (const cpath_cell& p : c.placed)
            m.areas.area_grids[0].set_area(p.x, p.y, 7);
        cpath_level_cell cell{10, 10, 0};
        EXPECT_EQ(m.areas.find_nearest_in_area(cell, 1, 7, c.count), c.found);
        EXPECT_EQ(cell.x, c.result.x);
        EXPECT_EQ(cell.y, c.result.y);
        EXPECT_EQ(cell.level, 0);
    }
}

TEST(Areas, NearestInAreaAtTheMapEdgeAndOnABadLevel)
{
    cpathmap m(64, 64);
    m.areas.area_grids[0].set_area(1, 1, 7);
    m.areas.area_grids[4].set_area(63, 62, 7);
    cpath_level_cell corner{0, 0, 0};
    EXPECT_TRUE(m.areas.find_nearest_in_area(corner, 1, 7, 2));
    EXPECT_EQ(corner.x, 1);
    EXPECT_EQ(corner.y, 1);
    cpath_level_cell upper{63, 63, 1};
    EXPECT_TRUE(m.areas.find_nearest_in_area(upper, 1, 7, 2));
    EXPECT_EQ(upper.y, 62);
    cpath_level_cell bad{1, 1, 2};
    EXPECT_FALSE(m.areas.find_nearest_in_area(bad, 1, 7, 5));
}

// More isolated cells than ids: every id goes to one area only, the rest keep
// 0 and the log names the size class.
TEST(Areas, ExhaustedIdsAreNeverHandedOutTwice)
{
    testsupport::use_temporary_appdata();
    cpathmap m(576, 576);
    m.grids[0].fill_rect(0, 0, 576, 576, 0);
    for (int y = 1; y < 575; y += 2)
        for (int x = 1; x < 575; x += 2)
            m.grids[0].set(x, y, 4);
    rebuild_all(m);
    std::vector<int> uses(65536, 0);
    int labelled = 0, unlabelled = 0;
    for (int y = 1; y < 575; y += 2)
        for (int x = 1; x < 575; x += 2) {
            const uint16_t id = area(m, x, y);
            ++uses[id];
            (id != 0 ? labelled : unlabelled)++;
        }
    EXPECT_EQ(labelled, 65535);
    EXPECT_EQ(unlabelled, 287 * 287 - 65535);
    EXPECT_EQ(*std::max_element(uses.begin() + 1, uses.end()), 1);

    // A freed id waits in the reusable set until a rebuild reaches an
    // unlabelled cell; the one after it still finds nothing free.
    const uint16_t freed = area(m, 1, 1);
    m.grids[0].set(1, 1, 0);
    m.rebuild_region(1, 1, 2, 2, no_lifts, no_owners);
    EXPECT_EQ(area(m, 1, 1), 0);
    EXPECT_EQ(m.areas.reusable_ids[0], (std::set<uint16_t>{freed}));
    ASSERT_EQ(area(m, 569, 569), 0);
    m.rebuild_region(573, 573, 574, 574, no_lifts, no_owners);
    EXPECT_EQ(area(m, 569, 569), freed);
    EXPECT_EQ(area(m, 571, 569), 0);
    std::fill(uses.begin(), uses.end(), 0);
    for (int y = 1; y < 575; y += 2)
        for (int x = 1; x < 575; x += 2)
            ++uses[area(m, x, y)];
    EXPECT_EQ(*std::max_element(uses.begin() + 1, uses.end()), 1);
    EXPECT_EQ(uses[0], 287 * 287 - 65535);

    const std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Path map: no free area id for size class 1"),
              lines.end());
}

} // namespace
