// Formation moves on generated maps: the fallbacks to independent paths, the
// lanes of the corridor and how members join and leave them, the corridor
// measurement, teleporters, the start level and repeatability.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pathfinding/formation_path.h"
#include "pathfinding/tests/generated_map.h"

namespace {

// Puts each member's slot across the destination by its lateral fraction.
class row_placer : public gpathmap::cset_formation {
public:
    explicit row_placer(float breadth) : breadth_(breadth) {}
    int calls = 0;
    void PlaceSlots(float x, float y, int32_t level, const cpath_path&,
                    std::vector<gpath_formation_slot>& slots) override
    {
        ++calls;
        for (gpath_formation_slot& s : slots) {
            s.slot_x = x;
            // Centred on the destination: with breadth 60, fractions 0, 0.5 and 1 give y - 30, y
            // and y + 30.
            s.slot_y = y + (s.normal_y - 0.5f) * breadth_;
            s.slot_level = level;
        }
    }

private:
    float breadth_;
};

struct member_at {
    float x, y;
    int32_t level;
    float fraction;
};

// Sets just the position, level and fraction; the remaining fields of each slot keep their
// defaults until a solve fills them in.
std::vector<gpath_formation_slot> members(std::initializer_list<member_at> list)
{
    std::vector<gpath_formation_slot> out;
    for (const member_at& m : list) {
        gpath_formation_slot s;
        s.x = m.x;
        s.y = m.y;
        s.level = m.level;
        s.normal_y = m.fraction;
        out.push_back(s);
    }
    return out;
}

struct OpenFormationMap : ::testing::Test {
    gpathmap map{1024, 1024};
    // The map is 1024 units and 128 cells wide, so a cell is 8 units; solve_formation_path takes
    // units while map.core works in cells.
    void SetUp() override { map.core.rebuild_region(0, 0, 128, 128, {}, {}); }
};

// A column of three members across the march: fractions 0, 0.5 and 1.
std::vector<gpath_formation_slot> column(float x = 100)
{
    return members({{x, 470, 0, 0.0f}, {x, 500, 0, 0.5f}, {x, 530, 0, 1.0f}});
}

TEST_F(OpenFormationMap, FallsBackToOnePathPerMember)
{
    struct row {
        const char* name;
        float x, y;
        float length;
    };
    // The group stands at x = 100 with its middle at y = 500. The first destination is 10 units to
    // its right, between the outer members; the second is 80 units off, a quarter of the formation
    // length.
    const row rows[] = {
        {"destination inside the group", 110, 490, 40},
        {"short route for a long formation", 180, 500, 320},
    };
    for (const row& r : rows) {
        auto group = column();
        row_placer placer(60);
        ASSERT_TRUE(map.solve_formation_path(r.x, r.y, 0, 0, 0, 60, r.length, placer, group, 4)) << r.name;
        // The slots still come from one placement of the whole group, even though each member then
        // gets its own path.
        EXPECT_EQ(placer.calls, 1) << r.name;
        for (const gpath_formation_slot& m : group) {
            // On open ground the member's own path is one straight leg to its slot.
            ASSERT_EQ(m.path.size(), 1u) << r.name;
            EXPECT_EQ(m.path.back().x, m.slot_x) << r.name;
            EXPECT_EQ(m.path.back().y, m.slot_y) << r.name;
        }
    }
}

float mean_y_between(const std::vector<gpath_point>& path, float x0, float x1)
{
    float sum = 0;
    int n = 0;
    for (const gpath_point& p : path)
        if (p.x >= x0 && p.x <= x1) {
            sum += p.y;
            ++n;
        }
    // NaN for a path with no point in the range: ordered comparisons with it are false, so the
    // expectations on the result fail instead of passing on a made-up mean.
    return n ? sum / static_cast<float>(n) : NAN;
}

TEST_F(OpenFormationMap, MembersFollowTheirLanesAndEndOnTheirSlots)
{
    auto group = column();
    row_placer placer(60);
    ASSERT_TRUE(map.solve_formation_path(900, 500, 0, 0, 0, 60, 40, placer, group, 4));
    std::vector<float> across;
    for (const gpath_formation_slot& m : group) {
        ASSERT_GE(m.path.size(), 3u) << m.normal_y;
        EXPECT_EQ(m.path.back().x, m.slot_x);
        EXPECT_EQ(m.path.back().y, m.slot_y);
        // The window from 300 to 700 leaves out the stretches near the start at 100 and the
        // destination at 900, where members join and leave their lanes.
        across.push_back(mean_y_between(m.path, 300, 700));
    }
    // Side 1 of an eastward march is north (smaller y): fraction 0 walks it.
    EXPECT_LT(across[0], across[1]);
    EXPECT_LT(across[1], across[2]);
    // y = 500 falls in cell 62, and 62 * 8 is 496; the tolerance is one cell.
    EXPECT_NEAR(across[1], 496, 8) << "the middle lane follows the centre route";
    EXPECT_LE(across[2] - across[0], 60 + 8) << "no wider than the formation";
    // The spread may fall short of the breadth by two cells, 16 units.
    EXPECT_GE(across[2] - across[0], 60 - 16);
}

TEST_F(OpenFormationMap, FailuresLeaveThePathsAlone)
{
    row_placer placer(60);
    std::vector<gpath_formation_slot> none;
    EXPECT_FALSE(map.solve_formation_path(900, 500, 0, 0, 0, 60, 40, placer, none, 4));
    // A destination walled in on all sides cannot be reached.
    map.core.level_grids[0].fill_rect(100, 50, 120, 70, 0);
    // Leaves a closed ring two cells thick. The destination (880, 480) is cell (110, 60), well
    // inside it.
    map.core.level_grids[0].fill_rect(102, 52, 118, 68, 4);
    map.core.rebuild_region(0, 0, 128, 128, {}, {});
    auto group = column();
    EXPECT_FALSE(map.solve_formation_path(880, 480, 0, 0, 0, 60, 40, placer, group, 4));
    for (const gpath_formation_slot& m : group)
        EXPECT_TRUE(m.path.empty());
}

// Destinations, widths and radii are script numbers: NaN or far out of range
// must give an answer (a move or none), never an undefined conversion.
TEST_F(OpenFormationMap, ScriptNumbersOutOfRangeStillGiveAnAnswer)
{
    const float nan = std::nanf("");
    const struct {
        const char* what;
        float x, y, breadth, length, radius;
        bool moves;
    } cases[] = {
        {"NaN radius is the smallest class", 880, 480, 60, 40, nan, true},
        {"huge breadth", 880, 480, 1e30f, 40, 4, true},
        {"NaN length", 880, 480, 60, nan, 4, true},
        {"destination far off the map", 1e30f, 480, 60, 40, 4, false},
        {"destination NaN", nan, nan, 60, 40, 4, false},
    };
    for (const auto& c : cases) {
        // A fresh group and placer for each case, because a solve writes slots and paths into the
        // group.
        row_placer placer(60);
        auto group = column();
        EXPECT_EQ(map.solve_formation_path(c.x, c.y, 0, 0, 0, c.breadth, c.length, placer, group, c.radius), c.moves)
            << c.what;
    }
}

TEST_F(OpenFormationMap, MeasureCorridor)
{
    map.core.level_grids[0].fill_rect(40, 56, 80, 57, 0);  // a wall 4 cells north of y = 60
    map.core.rebuild_region(0, 0, 128, 128, {}, {});
    auto lift = std::make_shared<cpath_lift>(cpath_fpoint{20, 10}, cpath_fpoint{20, 16}, 0u, 0u);
    struct row {
        const char* name;
        cpath_point at;
        cpath_fpoint side;
        float width;
        float half1, half2;
        cpath_fpoint side_out;
    };
    // Wall row: the cells at y = 59, 58 and 57 are free before the wall at 56, so side 1 gets 3
    // and side 2 takes the remaining 9 of 12. Lift rows: y = 12 lies 4 cells from the end at 16
    // and 2 from the end at 10; a width of 5 scales that total of 6 by 5/6, to 10/3 and 5/3, while
    // a width of 10 leaves it unscaled.
    const row rows[] = {
        {"open ground splits the width", {20, 100, 0, cpath_walk, nullptr}, {0, -1}, 8, 4, 4, {0, -1}},
        {"wall on side 1", {60, 60, 0, cpath_walk, nullptr}, {0, -1}, 12, 3, 9, {0, -1}},
        // Steps of 1.25 taken alternately, side 1 first: 3.75 + 2.5 scaled down to 6.
        {"diagonal in the open", {20, 100, 0, cpath_walk, nullptr}, {0.6f, -0.8f}, 6, 3.6f, 2.4f, {0.6f, -0.8f}},
        {"lift: along the lift, scaled to the width", {20, 12, 0, cpath_lift_step, lift}, {1, 0.2f}, 5,
         10.0f / 3, 5.0f / 3, {0, 1}},
        {"lift: side against it is turned", {20, 12, 0, cpath_lift_step, lift}, {0, -1}, 10, 4, 2, {0, -1}},
    };
    for (const row& r : rows) {
        cseg_corridor c;
        map.core.measure_corridor(r.at, r.side, r.width, 1, c);
        EXPECT_NEAR(c.half_width1, r.half1, 1e-4f) << r.name;
        EXPECT_NEAR(c.half_width2, r.half2, 1e-4f) << r.name;
        EXPECT_LE(c.half_width1 + c.half_width2, r.width + 1e-4f) << r.name;
        EXPECT_NEAR(c.side.x, r.side_out.x, 1e-5f) << r.name;
        EXPECT_NEAR(c.side.y, r.side_out.y, 1e-5f) << r.name;
    }
}

TEST_F(OpenFormationMap, LanesMeetAtATeleporterEntry)
{
    auto p = [](int32_t x, int32_t kind = cpath_walk) { return cpath_point{x, 60, 0, kind, nullptr}; };
    cpath_path route;
    // A point's kind tells how it is reached, so the teleport is the leg from x = 30 to x = 100,
    // and the entry is the walked point at 30.
    route.assign({p(10), p(30), p(100, cpath_teleport), p(120)});
    cpath_lanes lanes{{0.0f, {}}, {0.5f, {}}, {1.0f, {}}};
    map.core.solve_segments(1, route, lanes, 6);
    for (const auto& [f, lane] : lanes) {
        // The lane's size stands for not found; the assertion after the loop then stops the test
        // before lane[entry + 1] is read.
        size_t entry = lane.size();
        for (size_t i = 0; i < lane.size(); ++i)
            if (lane[i].x == 30 && lane[i].y == 60)
                entry = i;
        ASSERT_LT(entry + 1, lane.size()) << f;
        EXPECT_EQ(lane[entry].kind, cpath_walk) << f;
        // Zero width on the far side too: every lane arrives on the arrival cell.
        EXPECT_EQ(lane[entry + 1].x, 100) << f;
        EXPECT_EQ(lane[entry + 1].y, 60) << f;
        EXPECT_EQ(lane[entry + 1].kind, cpath_teleport) << f;
        EXPECT_EQ(lane.back().x, 120) << f;
    }
    EXPECT_LT(lanes[0.0f].front().y, 60) << "side 1 of an eastward leg is north";
    EXPECT_GT(lanes[1.0f].front().y, 60);
}

TEST_F(OpenFormationMap, StartLevelByMajority)
{
    // Opens level 1 over the whole map, so that members can stand on either level.
    map.core.level_grids[1].fill_rect(0, 0, 128, 128, 4);
    map.core.rebuild_region(0, 0, 128, 128, {}, {});
    struct row {
        std::vector<int32_t> levels;
        int32_t start_level;
    };
    // Two against one decides the first two rows; the tie in the third gives level 0.
    const row rows[] = {{{0, 0, 1}, 0}, {{1, 1, 0}, 1}, {{0, 1}, 0}, {{1}, 1}};
    for (const row& r : rows) {
        std::vector<gpath_formation_slot> group;
        for (size_t i = 0; i < r.levels.size(); ++i) {
            gpath_formation_slot s;
            s.x = 100.0f + 16.0f * static_cast<float>(i);
            s.y = 200;
            s.level = r.levels[i];
            group.push_back(s);
        }
        cpath_level_cell start;
        ASSERT_TRUE(map.group_start(1, group, start));
        EXPECT_EQ(start.level, r.start_level);
        for (const gpath_formation_slot& m : group) {
            // start takes the group's common level, while current keeps the level the member
            // stands on.
            EXPECT_EQ(m.start.level, r.start_level);
            EXPECT_EQ(m.current.level, m.level);
        }
        // All members have y = 200, and 200 / 8 is 25.
        EXPECT_EQ(start.y, 25);
    }
}

TEST_F(OpenFormationMap, JoinLaneEndCutsBackTowardTheSlot)
{
    auto w = [](int32_t x, int32_t y) { return cpath_point{x, y, 0, cpath_walk, nullptr}; };
    cpath_path r;
    r.assign({w(0, 0), w(20, 0), w(40, 0)});
    // The slot lies 10 cells behind the lane's end and 2 across: cut 12 back.
    gpathmap::join_lane_end({30, 2, 0}, r);
    // 40 - 12 is 28: the old end gives way to the cut point (28, 0), the slot (30, 2) follows it,
    // and (0, 0) and (20, 0) stay.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[2].x, 28);
    EXPECT_EQ(r[3].x, 30);
    EXPECT_EQ(r[3].y, 2);
}

// One bending route across a cluttered map solved again and again gives the
// same paths, threads or not.
TEST(FormationSolve, RepeatsExactly)
{
    gpathmap map(2048, 2048);
    generated_map::fill(map.core, 77);
    // The group and placer are new on each call but the map is shared, so state left in the map by
    // one solve would show here if it changed a later result.
    auto solve = [&] {
        auto group = members({{300, 300, 0, 0.0f}, {330, 300, 0, 0.25f}, {300, 330, 0, 0.5f},
                              {330, 330, 0, 0.75f}, {315, 315, 0, 1.0f}});
        row_placer placer(48);
        const bool ok = map.solve_formation_path(1700, 1600, 0, 0, 0, 48, 48, placer, group, 4);
        std::vector<float> out{ok ? 1.0f : 0.0f};
        for (const gpath_formation_slot& m : group)
            for (const gpath_point& p : m.path) {
                out.push_back(p.x);
                out.push_back(p.y);
            }
        return out;
    };
    const std::vector<float> first = solve();
    // Without this check, a solve that failed each time would repeat exactly and pass.
    ASSERT_EQ(first[0], 1.0f);
    // One flag plus two numbers for each point: more than 20 means at least ten points.
    ASSERT_GT(first.size(), 20u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(solve(), first) << i;
}

} // namespace
