// Battalions: membership and lifetime, the queries against the member cap,
// placement on the first formation, and formation moves on an open map whose
// members end on distinct slots in the formation's shape.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/battalion.h"
#include "game/player.h"
#include "game/unit_object.h"
#include "pathfinding/tests/walk_mesh_file.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "testsupport/sim/test_sim_host.h"

namespace {

// A creature that records the orders it is given.
class Soldier : public GUnitCreature {
public:
    using GUnitCreature::SetIdle;
    std::vector<std::string>* log = nullptr;
    GMapObjectBase* target = nullptr;
    GMapObjectBase* CurrentTarget() const override { return target; }
    void SetIdle() override
    {
        if (log)
            log->push_back("idle " + std::to_string(ID));
    }
    // Records the order and reports success without moving the soldier, so a test reads just what
    // the battalion asked for and positions stay as they were set.
    bool MoveTo(float x, float y, int32_t level, bool run, bool, uint32_t formation_id) override
    {
        orders.push_back({x, y, level, run, formation_id});
        return true;
    }
    bool ClickOnLocation(float x, float y, int32_t level, bool run, uint32_t formation_id) override
    {
        orders.push_back({x, y, level, run, formation_id});
        return true;
    }
    // Here the last field holds the target's ID, or 0 without a target. Tests of attacks therefore
    // read formation_id as the target.
    bool MoveToTarget(const gpath_point& end, GMapObjectBase* target, bool run, bool reserve, bool) override
    {
        orders.push_back({end.x, end.y, end.level, run, target ? target->ID : 0});
        return true;
    }
    // Notes the charge before deciding, so refused charges are listed too. It succeeds only for an
    // unlimited charge at a real target, and orders stays untouched.
    bool ChargeObject(GMapObjectBase* target, bool, bool unlimited, bool) override
    {
        if (charges)
            charges->push_back(ID);
        return unlimited && target;
    }
    std::vector<uint32_t>* charges = nullptr;
    struct order {
        float x, y;
        int32_t level;
        bool run;
        uint32_t formation_id;
    };
    std::vector<order> orders;
};

struct placed {
    float x, y;
    uint32_t level;
};

// Members of the battalion on the map, IDs from the first one up.
std::vector<std::unique_ptr<Soldier>> enlist(GBattalion& b, GAIMap* map, GBattalionTemplate& t, uint32_t first_id,
                                             const std::vector<placed>& at)
{
    // The battalion is given plain pointers; holding the soldiers by unique_ptr keeps those
    // addresses valid while the vector grows and when it is returned.
    std::vector<std::unique_ptr<Soldier>> out;
    for (const placed& p : at) {
        auto s = std::make_unique<Soldier>();
        s->ID = first_id++;
        s->Map = map;
        s->Template = &t;
        s->X = p.x;
        s->Y = p.y;
        s->MapLevel = p.level;
        b.AddMember(s.get());
        out.push_back(std::move(s));
    }
    return out;
}

// Members are destroyed in reverse order, so the battalion goes first, while the soldiers and the
// template it points to still exist. It belongs to no scenario.
struct Squad : ::testing::Test {
    GBattalionTemplate tmpl{"pikemen"};
    std::vector<std::unique_ptr<Soldier>> soldiers;
    GBattalion battalion;

    void SetUp() override
    {
        tmpl.MaxMemberCap = 9;
        tmpl.CollisionRadius = 1;
        battalion.Template = &tmpl;
        tmpl.EnsureFormations();
        // The battalion's own cap is 10 against the template's 9, so one full soldier counts for a
        // tenth in the fractions.
        battalion.MemberCap = 10;
    }
    Soldier& Add(uint32_t id, float x, float y, uint32_t level = 0)
    {
        auto s = std::make_unique<Soldier>();
        s->ID = id;
        s->X = x;
        s->Y = y;
        s->MapLevel = level;
        s->Template = &tmpl;
        s->HitPointCap = s->HitPoints = 100;
        s->FatigueCap = s->Fatigue = 50;
        battalion.AddMember(s.get());
        soldiers.push_back(std::move(s));
        return *soldiers.back();
    }
};

TEST_F(Squad, FractionsCountAgainstTheCap)
{
    for (uint32_t id = 1; id <= 5; ++id)
        Add(id, 0, 0);
    EXPECT_FLOAT_EQ(battalion.GetHealthFraction(), 0.5f);
    EXPECT_FLOAT_EQ(battalion.GetFatigueFraction(), 0.5f);
    // Health becomes 100 + 100 + 0 + 100 + 100 = 400 of 1000, and fatigue 4 x 50 + 10 = 210 of
    // 500.
    soldiers[1]->HitPoints = 250;  // clamped to the cap
    soldiers[2]->HitPoints = -40;  // counts 0
    soldiers[3]->Fatigue = 10;
    EXPECT_FLOAT_EQ(battalion.GetHealthFraction(), 0.4f);
    EXPECT_FLOAT_EQ(battalion.GetFatigueFraction(), 0.42f);
    // A whole below 2 (health) or not above 1 (fatigue) divides by 1.
    battalion.MemberCap = 1;
    for (auto& s : soldiers) {
        s->HitPointCap = 1;
        s->HitPoints = 1;
        s->FatigueCap = 1;
        s->Fatigue = 0.5f;
    }
    // With a cap of one the wholes are 1, so the sums come through undivided: 5 x 1 = 5 and 5 x
    // 0.5 = 2.5. The result is not held to 1.
    EXPECT_FLOAT_EQ(battalion.GetHealthFraction(), 5.0f);
    EXPECT_FLOAT_EQ(battalion.GetFatigueFraction(), 2.5f);
}

TEST_F(Squad, EmptyBattalionGivesNeutralValues)
{
    EXPECT_EQ(battalion.Leader(), nullptr);
    EXPECT_EQ(battalion.GetHealthFraction(), 0.0f);
    EXPECT_EQ(battalion.GetFatigueFraction(), 0.0f);
    EXPECT_EQ(battalion.GetFormationRadius(), 0.0f);
    const GBattalionLocation c = battalion.GetCenter();
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_FALSE(battalion.FormationMove({100, 100, 0}, 0, 0));
    // With nobody to place or move, the calls still go through and the destination is kept as the
    // order's location.
    battalion.SetLocation({100, 100, 0});
    battalion.MoveTo({100, 100, 0}, true, false, 3);
    EXPECT_EQ(battalion.OrderLocation.x, 100.0f);
}

TEST_F(Squad, CenterAndMembersInIDOrder)
{
    // Added out of ID order: Members sorts them, and the leader is the member with the lowest ID.
    Add(30, 10, 0, 1);
    Add(4, 20, 10, 0);
    Add(17, 30, 20, 1);
    Add(8, 40, 30, 0);
    std::vector<uint32_t> ids;
    for (const auto& [id, m] : battalion.Members)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 8, 17, 30}));
    EXPECT_EQ(battalion.Leader()->ID, 4u);
    // The mean of the positions: (10 + 20 + 30 + 40) / 4 = 25 and (0 + 10 + 20 + 30) / 4 = 15. The
    // level goes by majority, here two against two.
    const GBattalionLocation c = battalion.GetCenter();
    EXPECT_FLOAT_EQ(c.x, 25);
    EXPECT_FLOAT_EQ(c.y, 15);
    EXPECT_EQ(c.level, 0) << "a tie takes the lower level";
    Add(40, 50, 40, 1);
    EXPECT_EQ(battalion.GetCenter().level, 1);
    // soldiers[1] is ID 4, the leader, so the next lowest ID takes over.
    battalion.RemoveMember(soldiers[1].get());
    EXPECT_EQ(battalion.Leader()->ID, 8u);
}

TEST_F(Squad, ActionQueriesAndFlags)
{
    Soldier& a = Add(1, 0, 0);
    Soldier& b = Add(2, 0, 0);
    struct row {
        uint32_t a, b;
        bool idle, moving;
    };
    // Types 0 and 1 count as idle, 2, 4 and 8 as moving, and 16, 32 and 64 as neither. Idle needs
    // both members, moving needs one: 8 with 1 is moving, 64 with 1 is not idle.
    for (const row& r : {row{1, 1, true, false}, {0, 1, true, false}, {1, 2, false, true}, {4, 16, false, true}, {8, 1, false, true},
                         {16, 32, false, false}, {64, 1, false, false}}) {
        a.Action.Type = r.a;
        b.Action.Type = r.b;
        EXPECT_EQ(battalion.AllMembersIdle(), r.idle) << r.a << " " << r.b;
        EXPECT_EQ(battalion.AnyMemberMoving(), r.moving) << r.a << " " << r.b;
    }
    EXPECT_FALSE(battalion.AnyMemberGarrisoned());
    b.Flags = GMapObjectBase::Garrisoned;
    EXPECT_TRUE(battalion.AnyMemberGarrisoned());
    // Just the named bits are set or cleared, so b keeps Garrisoned through both calls.
    battalion.SetMemberFlags(GMapObjectBase::Selectable | GMapObjectBase::HideFromEnemies, true);
    EXPECT_EQ(a.Flags, GMapObjectBase::Selectable | GMapObjectBase::HideFromEnemies);
    battalion.SetMemberFlags(GMapObjectBase::HideFromEnemies, false);
    EXPECT_EQ(a.Flags, GMapObjectBase::Selectable);
    EXPECT_EQ(b.Flags, GMapObjectBase::Garrisoned | GMapObjectBase::Selectable);
    battalion.SetStance(3);
    EXPECT_EQ(a.Stance, 3);
    EXPECT_EQ(b.Stance, 3);
}

TEST_F(Squad, TargetsCenterCountsLiveTargetsOnly)
{
    GTestSimHost host;
    GScenario scenario(host);
    // This battalion has a scenario to look targets up in, while the fixture's has none; both get
    // the same soldiers, so the scenario makes the difference.
    GBattalion inside(&scenario, &tmpl, 9u, 1);
    std::vector<std::unique_ptr<Soldier>> targets;
    for (uint32_t i = 0; i < 3; ++i) {
        auto t = std::make_unique<Soldier>();
        t->ID = 50 + i;
        t->X = 100.0f * static_cast<float>(i + 1);
        t->Y = 10;
        t->MapLevel = i == 0 ? 0 : 1;
        if (i < 2) // 52 is gone
            scenario.MapObjects().Insert(t.get());
        targets.push_back(std::move(t));
    }
    // IDs 1 to 3 aim at targets 50 to 52 and ID 4 at nothing. Targets 50 and 51 are in the
    // scenario's table, so the centre is (100 + 200) / 2 = 150.
    for (uint32_t id = 1; id <= 4; ++id) {
        Soldier& s = Add(id, 0, 0);
        if (id < 4)
            s.target = targets[id - 1].get();
        inside.AddMember(&s); // in both battalions
    }
    const GBattalionLocation c = inside.GetTargetsCenter();
    EXPECT_FLOAT_EQ(battalion.GetTargetsCenter().x, 0) << "outside any scenario no target is found";
    // The table holds plain pointers and targets is destroyed before scenario, so the table is
    // emptied first.
    scenario.MapObjects().Clear();
    EXPECT_FLOAT_EQ(c.x, 150);
    EXPECT_FLOAT_EQ(c.y, 10);
    EXPECT_EQ(c.level, 0) << "one each: the lower level";
}

TEST_F(Squad, SetLocationUsesTheLowestKeyFormation)
{
    std::vector<std::string> log;
    std::vector<float> line, column;
    // Points are flat x, y pairs: line runs 0, 10, 20 along y and column 0, -10, -20 along x.
    for (int i = 0; i < 9; ++i) {
        line.insert(line.end(), {0.0f, static_cast<float>(i * 10)});
        column.insert(column.end(), {static_cast<float>(-i * 10), 0.0f});
    }
    tmpl.Formations.clear();
    // Key 5 is added first and also made the battalion's own, yet SetLocation goes by key 2, the
    // lowest.
    ASSERT_EQ(tmpl.AddFormation(5, column), "");
    ASSERT_EQ(tmpl.AddFormation(2, line), "");
    battalion.FormationKey = 5;
    for (uint32_t id = 1; id <= 3; ++id)
        Add(id, 100, 100).log = &log;
    // Centre (100, 100), target (100, 200): facing +y, so a point's y runs along -x.
    battalion.SetLocation({100, 200, 1});
    // Point i of the line is (0, 10 i), so the second soldier stands at x 100 - 10 = 90. The
    // column would have kept x at 100 and spread y instead.
    const float expected_x[] = {100, 90, 80};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(soldiers[i]->X, expected_x[i]) << i;
        EXPECT_FLOAT_EQ(soldiers[i]->Y, 200) << i;
        EXPECT_EQ(soldiers[i]->MapLevel, 1u);
        EXPECT_FLOAT_EQ(soldiers[i]->Forward[1], 1) << i;
    }
    EXPECT_EQ(log, (std::vector<std::string>{"idle 1", "idle 2", "idle 3"}));
}

TEST_F(Squad, SetFormationOnlyToAKeyTheTemplateHas)
{
    ASSERT_EQ(tmpl.AddFormation(4, std::vector<float>(18, 0.0f)), "");
    struct row {
        int32_t key;
        bool changed;
        int32_t now;
    };
    battalion.FormationKey = 0;
    // Each row starts from the key the row before left behind, so their order matters: the second
    // asks for 4 while it is already set, and 7 is not in the template.
    for (const row& r : {row{4, true, 4}, {4, false, 4}, {7, false, 4}, {0, true, 0}}) {
        EXPECT_EQ(battalion.SetFormation(r.key), r.changed) << r.key;
        EXPECT_EQ(battalion.FormationKey, r.now) << r.key;
    }
}

TEST(BattalionLifetime, RegistersWithTheScenarioForItsLifetime)
{
    GTestSimHost host;
    GScenario scenario(host);
    scenario.SetNextObjectID(77);
    GBattalionTemplate t("archers");
    t.InitialMemberCap = 6;
    t.DefaultFormation = 3;
    GPlayer& owner = *scenario.Players()[4];
    {
        GBattalion b(&scenario, &t, 4);
        EXPECT_EQ(b.ID, 77u);
        EXPECT_EQ(scenario.NextObjectID(), 78u);
        EXPECT_EQ(b.Player, 4);
        EXPECT_EQ(b.MemberCap, 6);
        EXPECT_EQ(b.FormationKey, 0) << "no formation 3: the default formation's key";
        EXPECT_EQ(scenario.Battalions().Find(77), &b);
        EXPECT_EQ(owner.Battalions.count(77), 1u);
        // The selection holds a plain pointer, which the destructor has to take out at the end of
        // this scope.
        owner.Selection.Entries.push_back({nullptr, &b});
    }
    EXPECT_EQ(scenario.Battalions().Find(77), nullptr);
    EXPECT_EQ(owner.Battalions.count(77), 0u);
    EXPECT_TRUE(owner.Selection.Entries.empty()) << "a gone battalion leaves the selections";
    ASSERT_EQ(t.AddFormation(3, std::vector<float>(18, 1.0f)), "");
    {
        // With four arguments the ID is given and not drawn from the counter. Formation 3 now
        // exists, so the template's default is taken as asked.
        GBattalion b(&scenario, &t, 21u, 4);
        EXPECT_EQ(b.ID, 21u);
        EXPECT_EQ(b.FormationKey, 3);
        EXPECT_EQ(scenario.Battalions().Find(21), &b);
        EXPECT_EQ(scenario.NextObjectID(), 78u) << "a saved ID takes nothing from the counter";
    }
    EXPECT_EQ(scenario.Battalions().Find(21), nullptr);
    {
        GBattalion alone(nullptr, &t, 4);
        EXPECT_EQ(alone.ID, 0u) << "outside any scenario no ID is taken";
    }
}

// A battalion ordered across an open map ends with its members on distinct
// slots laid out in the formation's shape around the destination.
TEST(BattalionMove, MembersEndOnDistinctSlotsAroundTheDestination)
{
    GAIMapHost host;
    GAIMap map(host, 0, "open", 64, 64);  // 2048 x 2048 units
    map.PathMap->core.rebuild_region(0, 0, map.PathMap->core.width, map.PathMap->core.height, {}, {});
    GBattalionTemplate t("spearmen");
    t.MaxMemberCap = 9;
    t.CollisionRadius = 4;
    t.PathingRadius = 4;
    GBattalion b;
    b.Template = &t;
    t.EnsureFormations();
    b.MemberCap = 9;
    // Rows of three, shuffled against the formation's order.
    std::vector<placed> at;
    // 5 and 9 share no factor, so (i * 5) % 9 meets each place once: 0, 5, 1, 6 and so on. Place 5
    // is row 5 / 3 = 1, column 5 % 3 = 2, at (312, 424).
    for (uint32_t i = 0; i < 9; ++i)
        at.push_back({300.0f + static_cast<float>((i * 5) % 9 / 3) * 12.0f,
                      400.0f + static_cast<float>((i * 5) % 3) * 12.0f, 0});
    const auto soldiers = enlist(b, &map, t, 100, at);
    b.MoveTo({1600, 1200, 0}, true, false, 12);

    // The spacing of the slots: twice the radius of 4 and a gap of 2, so 10 units.
    const float u = 2 * 4 + 2;
    std::set<std::pair<int, int>> slots;
    for (const auto& s : soldiers) {
        ASSERT_EQ(s->orders.size(), 1u) << s->ID;
        const Soldier::order& o = s->orders[0];
        // The formation move leaves a path on the soldier, and the order names that path's last
        // point.
        ASSERT_FALSE(s->Path.empty());
        EXPECT_EQ(o.x, s->Path.back().x);
        EXPECT_EQ(o.y, s->Path.back().y);
        EXPECT_TRUE(o.run);
        EXPECT_EQ(o.formation_id, 12u);
        // Every slot lies on the 3 x 3 grid of spacing u around the destination.
        const float dx = o.x - 1600, dy = o.y - 1200;
        // The farthest slots are the corners, at (10, 10) from the middle: 10 x 1.414 = 14.14
        // units. The margin covers rounding.
        EXPECT_LE(std::sqrt(dx * dx + dy * dy), u * std::sqrt(2.0f) + 0.01f) << s->ID;
        slots.emplace(static_cast<int>(std::lround(o.x)), static_cast<int>(std::lround(o.y)));
    }
    EXPECT_EQ(slots.size(), 9u) << "distinct slots";
    // The formation's shape: the slots' centre is the destination.
    float cx = 0, cy = 0;
    for (const auto& [x, y] : slots) {
        cx += static_cast<float>(x);
        cy += static_cast<float>(y);
    }
    // The offsets of a centred grid cancel out. Rounding moves a slot by at most half a unit on
    // each axis, within the tolerance of 1.
    EXPECT_NEAR(cx / 9, 1600, 1);
    EXPECT_NEAR(cy / 9, 1200, 1);
    EXPECT_EQ(b.OrderLocation.x, 1600.0f);
    EXPECT_EQ(b.TargetID, 0u);
}

// A unit object that carries a wall's walk mesh.
class Wall : public GUnitObject {
public:
    // The same ID the walk mesh is added under below, which ties the surface to this object in the
    // scenario's table.
    Wall() { ID = 1; }
};

// A battalion told onto a wall faces across it: its rows run along the wall,
// centred on the wall's axis, whatever direction it was given.
TEST(BattalionMove, OntoAWallTheRowsRunAlongIt)
{
    Wall wall;
    GTestSimHost host;
    GScenario scenario(host);
    scenario.MapObjects().Insert(&wall);
    GAIMap& map = *scenario.NewMap("walls", 32, 32);
    gpathmap& paths = *map.PathMap;
    // 128 long and 40 wide in its own space, turned so that it runs along world y
    // over x 480..520 and y 436..564, 10 units up.
    const auto mesh = walk_mesh_file::read(walk_mesh_file::build(
        {{-64, -20, 10}, {64, -20, 10}, {-64, 20, 10}, {64, 20, 10}}, {0, 1, 2, 1, 3, 2}));
    ASSERT_TRUE(mesh);
    // A quarter turn and a shift: x' = 500 - y and y' = 500 + x. The corner (-64, -20) lands on
    // (520, 436).
    const gpath_transform turned{{{0, -1, 0, 500}, {1, 0, 0, 500}, {0, 0, 1, 0}}};
    ASSERT_TRUE(paths.add_walk_mesh_object(1, turned, turned, 0xFFFFFFFFu, 0xFFFFFFFFu, mesh));
    paths.add_update_region({0, 0, map.WorldWidth, map.WorldHeight});
    while (!paths.pending.empty())
        paths.rebuild_front();
    // The wall's top on level 1, as the map tick draws walk meshes.
    paths.core.level_grids[1].fill_rect(60, 55, 65, 71, 4);
    // The rectangle above is in cells of 8 units: 480 / 8 = 60 to 520 / 8 = 65 across, and 54.5 to
    // 70.5 along, taken up to 55 and 71. The regions are rebuilt after it so that paths take the
    // new cells into account.
    paths.core.rebuild_region(0, 0, paths.core.width, paths.core.height, {}, {});

    GBattalionTemplate t("guards");
    t.MaxMemberCap = 3;
    t.CollisionRadius = 1;
    t.PathingRadius = 4;
    // Three points along the formation's own y, 8 apart: one row square to its facing.
    ASSERT_EQ(t.AddFormation(1, {0, -8, 0, 0, 0, 8}), "");
    GBattalion b(&scenario, &t, 9u, 1);
    b.FormationKey = 1;
    // They stand near the wall's low-y end, and the way from their centre (500, 444) to the
    // destination is nearly along +y. Facing that way would spread the row over x, across the
    // wall.
    const auto soldiers = enlist(b, &map, t, 10, {{496, 444, 1}, {500, 444, 1}, {504, 444, 1}});
    b.TaskToLocation({506, 520, 1}, false, 5, 1, 0);
    // Taken out ahead of the assertions below, because a failed ASSERT returns at once.
    scenario.MapObjects().Erase(wall.ID);

    EXPECT_EQ(b.OrderLocation.x, 500.0f) << "centred on the wall's axis";
    std::set<float> ys;
    for (const auto& s : soldiers) {
        ASSERT_EQ(s->orders.size(), 1u) << s->ID;
        EXPECT_NEAR(s->orders[0].x, 500, 0.01f) << s->ID;
        EXPECT_EQ(s->orders[0].level, 1);
        ys.insert(s->orders[0].y);
        EXPECT_FLOAT_EQ(s->PathEndFacing[0], -1) << "facing across the wall";
    }
    // The destination's y of 520 is kept, with the row's offsets of -8, 0 and 8 along it; x moved
    // from 506 to the axis at 500.
    EXPECT_EQ(ys, (std::set<float>{512, 520, 528}));
}

class Tower : public GUnitBI {
public:
    explicit Tower(GUnitObjectTemplate* t, float x, float y)
    {
        ID = 900;
        Template = t;
        X = x;
        Y = y;
    }
};

TEST(BattalionApproach, NearestOutlinePoint)
{
    GUnitObjectTemplate round("well"), box("barn");
    round.CollisionRadius = 40;
    // Width and length are half extents: facing +x from (500, 500), the box covers x 470 to 530
    // and y 490 to 510.
    box.SetCollisionWidth(30);
    box.SetCollisionLength(10);
    ASSERT_EQ(box.CollisionShape, GUnitObjectTemplate::box_shape);
    struct row {
        const char* name;
        GUnitObjectTemplate* t;
        float heading_x, heading_y;
        float from_x, from_y;
        float x, y;
    };
    // On the diagonal the circle gives 40 / 1.414 = 28.28 on both axes. From the centre there is
    // no direction, and the point comes out on the +x side. Inside the box, (520, 502) is 10 from
    // x 530 but 8 from y 510, so y moves and x stays.
    const row rows[] = {
        {"circle: the edge facing the battalion", &round, 1, 0, 500, 1000, 500, 540},
        {"circle: a diagonal", &round, 1, 0, 600, 600, 500 + 40 / std::sqrt(2.0f), 500 + 40 / std::sqrt(2.0f)},
        {"circle: from its centre", &round, 1, 0, 500, 500, 540, 500},
        {"box: beside a long side", &box, 1, 0, 510, 700, 510, 510},
        {"box: off a corner", &box, 1, 0, 900, 900, 530, 510},
        {"box turned a quarter: its length runs along x", &box, 0, 1, 900, 500, 510, 500},
        {"box: from inside, out through the nearer side", &box, 1, 0, 520, 502, 520, 510},
    };
    for (const row& r : rows) {
        Tower target(r.t, 500, 500);
        target.Forward2d[0] = r.heading_x;
        target.Forward2d[1] = r.heading_y;
        const GBattalionLocation p = NearestOutlinePoint(target, r.from_x, r.from_y);
        EXPECT_NEAR(p.x, r.x, 1e-3f) << r.name;
        EXPECT_NEAR(p.y, r.y, 1e-3f) << r.name;
    }
}

struct AttackOrders : ::testing::Test {
    GTestSimHost host;
    GScenario scenario{host};
    GAIMap& map = *scenario.NewMap("field", 64, 64);
    GBattalionTemplate t{"swords"};
    GBattalion b{&scenario, &t, 5u, 1};
    std::vector<std::unique_ptr<Soldier>> soldiers;
    std::vector<uint32_t> charges;
    uint32_t target_id = 0;

    // The target stands in the scenario's object table while the test runs.
    void Aim(GMapObjectBase& o)
    {
        target_id = o.ID;
        scenario.MapObjects().Insert(&o);
    }

    void SetUp() override
    {
        host.settings.EnableUnitAI = true;
        map.PathMap->core.rebuild_region(0, 0, map.PathMap->core.width, map.PathMap->core.height, {}, {});
        t.MaxMemberCap = 4;
        t.CollisionRadius = 2;
        t.EnsureFormations();
        b.MemberCap = 4;
        // The last ID stands nearest to the west.
        soldiers = enlist(b, &map, t, 20, {{330, 300, 0}, {320, 300, 0}, {310, 300, 0}, {300, 300, 0}});
        // One list for the four soldiers, so the order of charges across the members can be read
        // from it.
        for (auto& s : soldiers)
            s->charges = &charges;
    }
    void TearDown() override { scenario.MapObjects().Erase(target_id); }
};

TEST_F(AttackOrders, ABuildingIsApproachedAtTheEdgeFacingTheBattalion)
{
    GUnitObjectTemplate round("tower");
    round.CollisionRadius = 40;
    Tower tower(&round, 1000, 315);
    Aim(tower);
    // The members' centre is x (330 + 320 + 310 + 300) / 4 = 315, y 300, and the tower's near edge
    // lies at about 1000 - 40 = 960.
    ASSERT_TRUE(b.TaskToObject(&tower, true));
    EXPECT_EQ(b.TargetID, 900u);
    EXPECT_EQ(b.OrderLocation.level, -1);
    EXPECT_TRUE(charges.empty()) << "out of reach: no charge";
    float cx = 0, cy = 0;
    for (const auto& s : soldiers) {
        ASSERT_EQ(s->orders.size(), 1u) << s->ID;
        EXPECT_EQ(s->orders[0].formation_id, 900u) << "ordered at the target";
        EXPECT_TRUE(s->orders[0].run);
        cx += s->orders[0].x / 4;
        cy += s->orders[0].y / 4;
    }
    // The centre (315, 300) looks at the tower along x: its west edge, to the cell.
    EXPECT_NEAR(cx, 960, 8);
    EXPECT_NEAR(cy, 315, 8);
}

TEST_F(AttackOrders, MembersInReachChargeNearestFirst)
{
    GUnitCreatureTemplate wolf("wolf");
    class Wolf : public GUnitCreature {
    } prey;
    // The wolf at x 200 is 100, 110, 120 and 130 away from IDs 23 down to 20, so going by distance
    // reverses the order of IDs.
    prey.ID = 901;
    prey.Template = &wolf;
    prey.X = 200;
    prey.Y = 300;
    Aim(prey);
    for (auto& s : soldiers)
        s->View = 100;  // sight 200 x 2 reaches
    EXPECT_TRUE(b.TaskToObject(&prey, false));
    EXPECT_EQ(charges, (std::vector<uint32_t>{23, 22, 21, 20}));
    for (const auto& s : soldiers)
        EXPECT_TRUE(s->orders.empty());
}

// A battalion out of reach is approached in formation; only with the unit AI
// on do the members take the move-to-target order with it as their target.
TEST_F(AttackOrders, ABattalionOutOfReachIsTargetedOnlyWithTheUnitAI)
{
    for (const bool unit_ai : {false, true}) {
        SCOPED_TRACE(unit_ai ? "unit AI on" : "unit AI off");
        host.settings.EnableUnitAI = unit_ai;
        GBattalion enemy;
        // Built outside any scenario, so the ID has to be set by hand.
        enemy.ID = 77;
        enemy.Template = &t;
        const auto foes = enlist(enemy, &map, t, 40, {{1500, 300, 0}, {1510, 300, 0}});
        // The soldiers serve both passes, so what the first left behind would spoil the checks of
        // the second.
        for (auto& s : soldiers) {
            s->orders.clear();
            s->Path.clear();
        }
        ASSERT_TRUE(b.TaskToBattalion(&enemy, true));
        EXPECT_TRUE(charges.empty()) << "out of reach: no charge";
        for (const auto& s : soldiers) {
            EXPECT_FALSE(s->Path.empty()) << s->ID << " moved in formation";
            // With the unit AI off the formation move shows in Path alone, and the checks below do
            // not apply.
            if (!unit_ai) {
                EXPECT_TRUE(s->orders.empty()) << s->ID;
                continue;
            }
            ASSERT_EQ(s->orders.size(), 1u) << s->ID;
            EXPECT_EQ(s->orders[0].formation_id, 0u) << "no map object as the target";
            EXPECT_TRUE(s->orders[0].run);
            // The battalion is no map object, so its ID travels in the action instead of the
            // order's target.
            EXPECT_EQ(s->Action.TargetBattalionID, 77u) << s->ID;
            // Each member heads for the end of its own slot's path.
            EXPECT_EQ(s->orders[0].x, s->Path.back().x);
            EXPECT_EQ(s->orders[0].y, s->Path.back().y);
        }
    }
}

} // namespace
