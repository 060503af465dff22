// Route helpers of the formation corridor: walks through cells and their
// shortening, the splitting of long legs and the easing of corridor widths.
#include <gtest/gtest.h>

#include <vector>

#include "pathfinding/formation_path.h"
#include "pathfinding/pathmap.h"

namespace {

// Pairs can be compared and printed by the test macros.
std::vector<std::pair<int32_t, int32_t>> cells_of(const cpath_route& r)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const cpath_cell& c : r)
        out.emplace_back(c.x, c.y);
    return out;
}

struct OpenRouteMap : ::testing::Test {
    cpathmap map{128, 128};
    void rebuild() { map.rebuild_region(0, 0, 128, 128, {}, {}); }
    void SetUp() override { rebuild(); }
};

TEST_F(OpenRouteMap, RouteThroughOneCellGivesThatCell)
{
    cpath_route r;
    map.route_through({20, 20}, {20, 20}, {20, 20}, {20, 20}, 0, 1, r);
    EXPECT_EQ(cells_of(r), (std::vector<std::pair<int32_t, int32_t>>{{20, 20}}));
}

TEST_F(OpenRouteMap, ShorteningInTheOpen)
{
    struct row {
        const char* name;
        cpath_route in;
        std::vector<std::pair<int32_t, int32_t>> out;
    };
    const row rows[] = {
        {"three cells: the removal pass drops the middle", {{10, 10}, {11, 10}, {12, 10}}, {{10, 10}, {12, 10}}},
        {"four cells in sight: the two ends", {{10, 10}, {11, 12}, {14, 9}, {20, 10}}, {{10, 10}, {20, 10}}},
        {"two cells stay", {{10, 10}, {30, 40}}, {{10, 10}, {30, 40}}},
    };
    for (const row& r : rows) {
        // Works on a copy, since shorten_route edits its argument and the row is const.
        cpath_route route = r.in;
        map.shorten_route(0, 1, route);
        EXPECT_EQ(cells_of(route), r.out) << r.name;
    }
}

// A wall between start and end: every leg of the shortened walk stays in
// sight and every cell admits the class.
TEST_F(OpenRouteMap, ShorteningKeepsLegsClearOfAWall)
{
    // The wall stands between x = 30 and x = 60 and spans y = 20 to 80, so it blocks the straight
    // line at y = 30 but leaves y = 90 open.
    map.level_grids[0].fill_rect(40, 20, 42, 80, 0);
    rebuild();
    for (int32_t c = 1; c <= 3; ++c) {
        cpath_route route;
        // The first two cells are the ones to pass through, the last two the start and the end:
        // from y = 30 to y = 90, across past the wall, and back to y = 30.
        map.route_through({30, 90}, {60, 90}, {30, 30}, {60, 30}, 0, c, route);
        ASSERT_GE(route.size(), 3u) << c;
        EXPECT_EQ(cells_of(route).front(), std::make_pair(30, 30));
        EXPECT_EQ(cells_of(route).back(), std::make_pair(60, 30));
        for (size_t i = 0; i + 1 < route.size(); ++i) {
            // line_clear is expected to be false for a leg that stays in sight, whatever its name
            // suggests.
            EXPECT_FALSE(map.grids[0].line_clear(route[i], route[i + 1], c)) << c << " leg " << i;
            EXPECT_GE(map.grids[0].get(route[i]), c) << c << " cell " << i;
        }
    }
}

TEST(FormationRoute, SplitLongSegments)
{
    auto walk = [](int32_t x, int32_t y, int32_t kind = cpath_walk) { return cpath_point{x, y, 0, kind, nullptr}; };
    struct row {
        const char* name;
        std::vector<cpath_point> in;
        std::vector<std::pair<int32_t, int32_t>> out;
    };
    // A walked leg is split once its longer axis exceeds 16 cells. 17 gets one extra point; 40
    // gets two, at 13 and 26, which leaves a last piece of 14. In the last row the leg from 10 to
    // 30 is 20 long and is halved at 20, while the leg of 10 before it stays whole. Legs that
    // touch a teleport arrival are left as they are.
    const row rows[] = {
        {"17 along x: one point 9 from the start", {walk(0, 0), walk(17, 0)}, {{0, 0}, {9, 0}, {17, 0}}},
        {"16 along x: nothing", {walk(0, 0), walk(16, 0)}, {{0, 0}, {16, 0}}},
        {"40 along y with a slope", {walk(0, 0), walk(4, 40)}, {{0, 0}, {1, 13}, {2, 26}, {4, 40}}},
        {"from a teleport arrival", {walk(0, 0, cpath_teleport), walk(60, 0)}, {{0, 0}, {60, 0}}},
        {"to a teleport arrival", {walk(0, 0), walk(60, 0, cpath_teleport)}, {{0, 0}, {60, 0}}},
        {"legs measured from the last copied point",
         {walk(0, 0), walk(10, 0), walk(30, 0)},
         {{0, 0}, {10, 0}, {20, 0}, {30, 0}}},
    };
    for (const row& r : rows) {
        cpath_path path;
        path.assign(r.in.begin(), r.in.end());
        cpathmap::split_long_segments(path);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (const cpath_point& p : path)
            got.emplace_back(p.x, p.y);
        EXPECT_EQ(got, r.out) << r.name;
        // The size condition limits this check to inputs of two points, where whatever lies
        // between the ends was inserted by the split.
        for (size_t i = 1; i + 1 < path.size() && r.in.size() == 2; ++i)
            EXPECT_EQ(path[i].kind, cpath_walk) << r.name;
    }
}

// Each row reads: length, the two half widths at the start, then the two at the end.
std::vector<cseg_info> segments(std::initializer_list<std::array<float, 5>> rows)
{
    std::vector<cseg_info> out;
    for (const auto& r : rows) {
        cseg_info s;
        s.length = r[0];
        s.start.half_width1 = r[1];
        s.start.half_width2 = r[2];
        s.end.half_width1 = r[3];
        s.end.half_width2 = r[4];
        out.push_back(s);
    }
    return out;
}

std::vector<std::array<float, 4>> limits(const std::vector<cseg_info>& list)
{
    std::vector<std::array<float, 4>> out;
    for (const cseg_info& s : list)
        out.push_back({s.start.half_width1, s.start.half_width2, s.end.half_width1, s.end.half_width2});
    return out;
}

TEST(FormationRoute, EaseSegmentWidths)
{
    // The joint between the two segments is uneven on purpose, 0 against 9, and must still come
    // back unchanged.
    auto two = segments({{4, 9, 9, 0, 0}, {4, 9, 9, 9, 9}});
    const auto before = limits(two);
    cpathmap::ease_segment_widths(two);
    EXPECT_EQ(limits(two), before) << "two segments change nothing";

    // A narrow point in the middle: the widths grow back by half a leg each way.
    auto three = segments({{4, 9, 8, 9, 8}, {4, 1, 9, 9, 9}, {6, 9, 9, 9, 9}});
    cpathmap::ease_segment_widths(three);
    // Where two segments meet, both take the smaller width: side 1 becomes 1 at the first joint.
    // From there it may grow by half the leg's length, so across a leg of 4 it is 1 + 2 = 3, at
    // the first start as well as at the second joint. Side 2 starts from 8, and 8 + 2 exceeds 9,
    // so 9 stands.
    const std::vector<std::array<float, 4>> expected{{3, 8, 1, 8}, {1, 8, 3, 9}, {3, 9, 9, 9}};
    EXPECT_EQ(limits(three), expected);
}

} // namespace
