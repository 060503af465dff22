// Formations of battalion templates and the slot placer: the default
// formation, resizing, the radius, AddFormation's counts and the swaps that
// keep members from crossing.
#include <gtest/gtest.h>

#include <cmath>

#include "game/formation.h"

namespace {

// Copies the points into pairs, whose own equality lets EXPECT_EQ compare a whole formation at
// once, exactly and in order.
std::vector<std::pair<float, float>> pairs_of(const GFormation& f)
{
    std::vector<std::pair<float, float>> out;
    for (const GFormationPoint& p : f)
        out.emplace_back(p.x, p.y);
    return out;
}

TEST(Formation, DefaultFormationRows)
{
    struct row {
        int32_t cap;
        float radius, spacing;
        std::vector<std::pair<float, float>> points;
    };
    // With no formation spacing, u is twice the collision radius plus 2. Cap 3 with radius 1 gives
    // u = 4 and two columns: a pair at depth 2 with y -2 and 2, then the odd member centred at
    // depth -2.
    const row rows[] = {
        // Cap 10: four columns, rows of 4, 4 and 2 at depths u, 0 and -u (u = 4).
        {10, 1, 0, {{4, -6}, {4, -2}, {4, 2}, {4, 6}, {0, -6}, {0, -2}, {0, 2}, {0, 6}, {-4, -2}, {-4, 2}}},
        // The formation spacing wins over the collision radius: u = 2 x 2 + 2.
        {2, 1, 2, {{0, -3}, {0, 3}}},
        {1, 5, 0, {{0, 0}}},
        {3, 1, 0, {{2, -2}, {2, 2}, {-2, 0}}},
    };
    for (const row& r : rows) {
        GBattalionTemplate t("soldiers");
        t.MaxMemberCap = r.cap;
        t.CollisionRadius = r.radius;
        t.FormationSpacing = r.spacing;
        t.EnsureFormations();
        ASSERT_EQ(t.Formations.size(), 1u);
        EXPECT_EQ(pairs_of(t.Formations.at(0)), r.points) << r.cap;
    }
}

TEST(Formation, RadiusUsesTheLowestKey)
{
    GBattalionTemplate t("soldiers");
    t.MaxMemberCap = 9;
    t.CollisionRadius = 1;
    // Nine members stand three by three with u = 4, so the farthest point is (4, 4) at 5.6569; the
    // collision radius of 1 is added to that.
    EXPECT_NEAR(t.GetRadius(), 6.6569f, 1e-4f) << "builds the default formation";
    EXPECT_EQ(t.Formations.count(0), 1u);

    t.Formations.clear();
    std::vector<float> wide, narrow;
    for (int i = 0; i < 9; ++i) {
        // AddFormation takes a flat list of x, y values, so nine points make 18 floats, matching
        // the cap of 9.
        wide.insert(wide.end(), {0.0f, static_cast<float>(i * 10)});
        narrow.insert(narrow.end(), {0.0f, static_cast<float>(i)});
    }
    // Key 7 goes in before key 3, so a lookup by insertion order would pick the wide line and give
    // 40 + 2 instead.
    EXPECT_EQ(t.AddFormation(7, wide), "");
    EXPECT_EQ(t.AddFormation(3, narrow), "");
    t.DefaultScale[1] = 2;
    // The narrow line runs from y 0 to 8 and is measured from its middle, hence 4; the 2 is the
    // collision radius of 1 times the scale of 2.
    EXPECT_NEAR(t.GetRadius(), 4.0f + 2.0f, 1e-5f) << "key 3 comes first";
    EXPECT_EQ(t.FirstFormation(), &t.Formations.at(3));
}

TEST(Formation, AddFormationCountsAndResizing)
{
    GBattalionTemplate t("soldiers");
    t.MaxMemberCap = 9;
    struct row {
        size_t values;
        std::string error;
    };
    const row rows[] = {
        {18, ""},
        {19, "AddFormation has the wrong number of points for the set number of members wants 9 pairs got 9.5 pairs"},
        {20, "AddFormation has the wrong number of points for the set number of members wants 9 pairs got 10 pairs"},
        {0, "AddFormation has the wrong number of points for the set number of members wants 9 pairs got 0 pairs"},
    };
    // The calls share key 1 and only the first count fits. The refused ones must leave the stored
    // points alone, and an odd count is reported as a half pair, not rounded.
    for (const row& r : rows)
        EXPECT_EQ(t.AddFormation(1, std::vector<float>(r.values, 1.0f)), r.error) << r.values;
    ASSERT_EQ(t.Formations.size(), 1u);
    t.MaxMemberCap = 11;
    t.EnsureFormations();
    ASSERT_EQ(t.Formations.at(1).size(), 11u);
    // Growing from 9 to 11 keeps the old points and fills the new places with the origin, so index
    // 8 still holds 1 while index 10 holds 0.
    EXPECT_EQ(t.Formations.at(1)[10].x, 0.0f);
    EXPECT_EQ(t.Formations.at(1)[8].x, 1.0f);
    t.MaxMemberCap = 2;
    t.EnsureFormations();
    EXPECT_EQ(t.Formations.at(1).size(), 2u);

    struct clamp_row {
        double value;
        int32_t cap;
    };
    // Fractions are cut off, not rounded, and the result stays within 1 to 64. NaN, which fails
    // ordinary comparisons, must still end as 1.
    for (const clamp_row& c : {clamp_row{0, 1}, {1.9, 1}, {64.5, 64}, {100, 64}, {-3, 1}, {NAN, 1}, {12.7, 12}})
        EXPECT_EQ(GBattalionTemplate::ClampMemberCap(c.value), c.cap) << c.value;
}

gpath_formation_slot member_at(float x, float y, int id)
{
    gpath_formation_slot s;
    s.x = x;
    s.y = y;
    // The id stands in as the pointer's value; the test compares it and never follows it.
    s.member = reinterpret_cast<void*>(static_cast<intptr_t>(id));
    s.current = {id, id, 0};
    return s;
}

TEST(Formation, PlaceSlotsLaysOutAndSwapsCrossingMembers)
{
    const GFormation points{{0, -10}, {0, 10}};
    cset_formation placer;
    // The placer is given a bare pointer into the points, so they must outlive it.
    placer.next_point = points.data();
    placer.point_count = points.size();
    // The box turns a point's y into normal_y: (-10 + 10) / 20 is 0 for the first point and (10 +
    // 10) / 20 is 1 for the second.
    const GFormationBox box = FormationBox(points, points.size());
    placer.min_x = box.min_x;
    placer.min_y = box.min_y;
    placer.extent_x = box.extent_x;
    placer.extent_y = box.extent_y;
    EXPECT_EQ(placer.extent_y, 20.0f);

    // Marching east (route along x): point y -10 lies on the north side, so
    // the member standing south would cross the other to reach it.
    cpath_path route;
    route.assign({{10, 50, 0, cpath_walk, nullptr}, {60, 50, 0, cpath_walk, nullptr}});
    std::vector<gpath_formation_slot> slots{member_at(80, 410, 1), member_at(80, 390, 2)};
    placer.PlaceSlots(500, 400, 0, route, slots);

    EXPECT_EQ(slots[0].member, reinterpret_cast<void*>(2)) << "swapped";
    EXPECT_EQ(slots[0].y, 390.0f);
    EXPECT_EQ(slots[0].current.x, 2) << "per-member words travel with the member";
    EXPECT_EQ(slots[1].member, reinterpret_cast<void*>(1));
    struct expect {
        float slot_x, slot_y, start_x, start_y, normal_y;
    };
    // Facing (1, 0) makes the sideways axis (0, 1), so y -10 lands at 400 - 10 = 390. After the
    // swap each member walks 20 straight ahead, from x 80 to 100, instead of about 28.3
    // diagonally.
    const expect e[] = {{500, 390, 100, 390, 0}, {500, 410, 100, 410, 1}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(slots[i].slot_x, e[i].slot_x) << i;
        EXPECT_FLOAT_EQ(slots[i].slot_y, e[i].slot_y) << i;
        EXPECT_FLOAT_EQ(slots[i].start_slot_x, e[i].start_x) << i;
        EXPECT_FLOAT_EQ(slots[i].start_slot_y, e[i].start_y) << i;
        EXPECT_FLOAT_EQ(slots[i].normal_y, e[i].normal_y) << i;
        EXPECT_EQ(slots[i].slot_level, 0);
        EXPECT_FLOAT_EQ(slots[i].start_distance, 20.0f) << i;
    }

    // A given facing wins over the route; no route: start at the destination.
    placer.facing_x = 0;
    placer.facing_y = 1;
    std::vector<gpath_formation_slot> one{member_at(0, 0, 3)};
    // A single member gets the first point again, although the call before placed two.
    placer.PlaceSlots(200, 200, 1, cpath_path{}, one);
    EXPECT_FLOAT_EQ(one[0].slot_x, 210);  // y -10 across a northward facing (-d.y, d.x) = (-1, 0)
    EXPECT_FLOAT_EQ(one[0].slot_y, 200);
    EXPECT_EQ(one[0].slot_level, 1);
}

} // namespace
