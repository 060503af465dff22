// Path search on the cell core: refusals, straight lines, path validity on a
// cluttered map, and the same paths on every run and after a fresh rebuild.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pathfinding/pathmap.h"
#include "pathfinding/tests/generated_map.h"

namespace {

// Checks the path search of cpathmap in two ways. Small hand-built maps, filled first and then
// rebuilt, have answers that can be worked out on paper. Generated 256 by 256 maps take queries
// from passable_queries; the results are either tested point by point against the grid or turned
// by run_all into one text, so that a single string comparison covers return values, point counts
// and coordinates of a whole batch.
struct query {
    cpath_level_cell from, to;
    uint8_t size_class;
};

std::string describe(const query& q)
{
    std::ostringstream out;
    out << "(" << q.from.x << "," << q.from.y << "," << q.from.level << ") -> (" << q.to.x << ","
        << q.to.y << "," << q.to.level << ") class " << int(q.size_class);
    return out.str();
}

// Cells the class may stand on, drawn from a fixed seed.
std::vector<query> passable_queries(const cpathmap& map, uint32_t seed, int count)
{
    std::mt19937 random(seed);
    std::vector<query> out;
    while (static_cast<int>(out.size()) < count) {
        // The standard fixes this engine's output but not that of its distributions, so a plain
        // remainder draws the same classes 1 to 4 with each library.
        const auto c = static_cast<uint8_t>(1 + random() % 4);
        const cpath_level_cell from = generated_map::passable_cell(map, random, c);
        out.push_back({from, generated_map::passable_cell(map, random, c), c});
    }
    return out;
}

std::string run_all(const cpathmap& map, const std::vector<query>& queries)
{
    std::ostringstream out;
    for (const query& q : queries) {
        cpath_path path;
        out << map.find_path(q.from, q.to, q.size_class, 0, 0, 0, path) << ':';
        for (const cpath_point& p : path)
            out << p.x << ',' << p.y << ',' << p.level << ',' << p.kind << ' ';
        out << '\n';
    }
    return out.str();
}

TEST(FindPath, RefusalsAndStraightLines)
{
    cpathmap map(64, 64);
    map.level_grids[0].fill_rect(30, 0, 31, 40, 0);  // a wall with a way round below
    map.rebuild_region(0, 0, 64, 64, {}, {});
    struct row {
        const char* what;
        cpath_level_cell from, to;
        uint8_t size_class;
        int32_t result;
        size_t points;
    };
    // Result 0 comes with no points, and 1 with two, the start and the goal. The wall fills x 30
    // in rows 0 to 39, so the far line from (2,2) to (28,61) stays left of it. The last row starts
    // two cells from the wall, where class 3 no longer fits.
    const row rows[] = {
        {"start equals goal", {10, 10, 0}, {10, 10, 0}, 1, 0, 0},
        {"goal outside", {10, 10, 0}, {64, 10, 0}, 1, 0, 0},
        {"negative start", {-1, 10, 0}, {10, 10, 0}, 1, 0, 0},
        {"level 2", {10, 10, 2}, {12, 10, 2}, 1, 0, 0},
        {"size class 0", {10, 10, 0}, {12, 10, 0}, 0, 0, 0},
        {"start on the border ring", {0, 10, 0}, {12, 10, 0}, 1, 0, 0},
        {"goal in the wall", {10, 10, 0}, {30, 10, 0}, 1, 0, 0},
        {"nothing on level 1", {10, 10, 1}, {12, 10, 1}, 1, 0, 0},
        {"clear line, far", {2, 2, 0}, {28, 61, 0}, 1, 1, 2},
        {"clear line, neighbours", {5, 5, 0}, {6, 6, 0}, 4, 1, 2},
        {"class too big near the wall", {28, 10, 0}, {20, 10, 0}, 3, 0, 0},
    };
    for (const row& r : rows) {
        cpath_path path;
        EXPECT_EQ(map.find_path(r.from, r.to, r.size_class, 0, 0, 0, path), r.result) << r.what;
        EXPECT_EQ(path.size(), r.points) << r.what;
    }

    cpath_path around;
    // The straight line along row 10 meets the wall at x 30, so the path must bend below row 39:
    // at least a third point, and a result above 1.
    EXPECT_GT(map.find_path({20, 10, 0}, {40, 10, 0}, 1, 0, 0, 0, around), 1);
    // Stops here on a short path, before front() and back() read from it.
    ASSERT_GE(around.size(), 3u);
    EXPECT_EQ(around.front().x, 20);
    EXPECT_EQ(around.back().x, 40);
}

TEST(FindPath, CanReachAndNearestPassable)
{
    cpathmap map(64, 64);
    map.level_grids[0].fill_rect(10, 10, 20, 20, 0);
    map.rebuild_region(0, 0, 64, 64, {}, {});
    // Standing still counts as reachable, though find_path gives 0 for equal ends; class 0 is
    // refused even then.
    EXPECT_TRUE(map.can_reach({5, 5, 0}, {5, 5, 0}, 1, 0, 0, 0));
    EXPECT_FALSE(map.can_reach({5, 5, 0}, {15, 15, 0}, 1, 0, 0, 0));
    EXPECT_FALSE(map.can_reach({5, 5, 0}, {5, 5, 0}, 0, 0, 0, 0));

    struct row {
        cpath_level_cell cell;
        int32_t size_class, count;
        bool found;
        int32_t x, y;
    };
    // A count of n looks at the cell and rings 1 to n - 1, and a failed search leaves the cell as
    // it was. The block covers 10 to 19 both ways. From (15,15), ring 5 has its top row at y 10,
    // where x 20 is the first free cell. From (11,15), ring 2 tries row 13 in the order 11, 12,
    // 10, 13, 9, and only 9 is free.
    const row rows[] = {
        {{5, 5, 0}, 1, 256, true, 5, 5},      // already passable
        {{15, 15, 0}, 1, 1, false, 15, 15},   // count 1 tests the cell only
        {{15, 15, 0}, 1, 5, false, 15, 15},   // four rings stay inside the block
        {{15, 15, 0}, 1, 6, true, 20, 10},    // ring 5: the row above, from the middle out
        {{11, 15, 0}, 1, 3, true, 9, 13},     // ring 2: the row above reaches past the block
        {{15, 15, 2}, 1, 256, false, 15, 15}, // no level 2
    };
    for (const row& r : rows) {
        cpath_level_cell cell = r.cell;
        EXPECT_EQ(map.find_nearest_passable(cell, r.size_class, r.count), r.found);
        EXPECT_EQ(cell.x, r.x);
        EXPECT_EQ(cell.y, r.y);
    }
}

TEST(FindPath, Directions)
{
    cpath_path path;
    EXPECT_EQ(path.start_direction().x, 1.0f);
    path.push_back({0, 0, 0, 0, nullptr});
    path.push_back({3, 4, 0, 0, nullptr});
    path.push_back({3, 4, 1, 1, nullptr});
    // From (0,0) to (3,4) the length is 5, giving 3/5 and 4/5.
    EXPECT_FLOAT_EQ(path.start_direction().x, 0.6f);
    EXPECT_FLOAT_EQ(path.start_direction().y, 0.8f);
    EXPECT_EQ(path.end_direction().x, 1.0f);  // same cell on two levels
    EXPECT_EQ(path.end_direction().y, 0.0f);
}

// Every point stands where the class fits and every leg is a clear line:
// smoothing must never slide a point into a wall or past a wall corner.
TEST(FindPath, PathsOnACluttered256MapAreWalkable)
{
    cpathmap map(256, 256);
    generated_map::fill(map, 77);
    int found = 0;
    for (const query& q : passable_queries(map, 5, 1000)) {
        cpath_path path;
        const int32_t result = map.find_path(q.from, q.to, q.size_class, 0, 0, 0, path);
        if (result == 0 || path.size() < 2)
            continue;
        ++found;
        ASSERT_EQ(path.front().x, q.from.x) << describe(q);
        ASSERT_EQ(path.front().y, q.from.y) << describe(q);
        ASSERT_EQ(path.back().x, q.to.x) << describe(q);
        ASSERT_EQ(path.back().y, q.to.y) << describe(q);
        for (size_t i = 0; i < path.size(); ++i) {
            const cpath_point& p = path[i];
            ASSERT_GE(map.grids[0].get(p.x, p.y), q.size_class) << describe(q) << " point " << i;
            // line_clear returns true when the line is blocked, so a walkable leg gives false.
            if (i > 0)
                ASSERT_FALSE(map.grids[0].line_clear({path[i - 1].x, path[i - 1].y}, {p.x, p.y}, q.size_class))
                    << describe(q) << " leg " << i;
        }
    }
    // Refused queries are skipped above, so without this floor a search that refuses everything
    // would pass.
    EXPECT_GT(found, 700);
}

TEST(FindPath, SameSeedSamePathsAfterAFreshRebuild)
{
    cpathmap first(256, 256);
    generated_map::fill(first, 1234);
    const std::vector<query> queries = passable_queries(first, 99, 1000);
    const std::string once = run_all(first, queries);
    // The repeat on the same map shows that earlier searches leave nothing behind that alters
    // later ones.
    EXPECT_EQ(run_all(first, queries), once);

    cpathmap second(256, 256);
    generated_map::fill(second, 1234);
    EXPECT_EQ(run_all(second, queries), once);
}

// Searches keep their scratch per thread: two at once give what one gives.
TEST(FindPath, TwoThreadsAtOnceGiveTheSamePaths)
{
    cpathmap map(256, 256);
    generated_map::fill(map, 4321);
    const std::vector<query> first = passable_queries(map, 1, 300), second = passable_queries(map, 2, 300);
    const std::string one = run_all(map, first), two = run_all(map, second);
    std::string a, b;
    // Each thread writes only its own string and reads the shared map through a const reference;
    // the joins must come before the strings are compared.
    std::thread left([&] { a = run_all(map, first); });
    std::thread right([&] { b = run_all(map, second); });
    left.join();
    right.join();
    EXPECT_EQ(a, one);
    EXPECT_EQ(b, two);
}

} // namespace
