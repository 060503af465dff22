// The selection: its limits, its homogeneity, toggling, the singular
// interface, the ordering by template, the centre and health queries, and
// the placement of several entries in rows around a target point.
#include "game/player_selection.h"

#include "command_fakes.h"
#include "game/player.h"
#include "game/player_order_queue.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// Builds selections from fake units and checks what they hold, how they are ordered and which
// orders they put in the queue. Some tests drive a GPlayerSelection directly; the others go
// through player 1, whose Select, group and Task methods work on its own Selection. Execute is not
// called here: placement is read from the orders still waiting in the queue, through Slots. The
// scenario, world and templates are shared by the helpers and are rebuilt for each test.
class Selections : public ::testing::Test {
protected:
    void SetUp() override
    {
        scenario = std::make_unique<GScenario>(host);
        world = std::make_unique<fake::World>(*scenario);
    }
    void TearDown() override
    {
        world.reset();
        scenario.reset();
    }
    // Player 1 is also the default owner in Unit, so a unit made without a player argument belongs
    // to the player under test.
    GPlayer& Me() { return *scenario->Players()[1]; }
    fake::Soldier& Unit(uint32_t id, GMapObjectBaseTemplate* t, float x = 0.0f, float y = 0.0f, int player = 1)
    {
        return world->Unit(id, t, x, y, player);
    }
    static std::vector<uint32_t> IDs(const GPlayerSelection& s)
    {
        std::vector<uint32_t> out;
        for (const GPlayerSelectionEntry& e : s.Entries)
            out.push_back(e.ID());
        return out;
    }
    // The queued orders' locations by creature ID.
    std::map<uint32_t, gpath_location> Slots() const
    {
        std::map<uint32_t, gpath_location> out;
        for (const auto& batch : scenario->Orders().Batches)
            for (const auto& [key, order] : batch)
                out[order.CreatureID ? order.CreatureID : order.BattalionID] = order.Location;
        return out;
    }

    GTestSimHost host;
    std::unique_ptr<GScenario> scenario;
    std::unique_ptr<fake::World> world;
    fake::Templates t;
};

// The first limit counts entries of either kind and the second counts battalions alone. With 60
// and 16, the 17th battalion is refused while a creature still fits as entry 17; with 2 and 16,
// the third creature fails on the total.
TEST_F(Selections, BattalionCapLeavesRoomForCreatures)
{
    GPlayerSelection s(60, 16);
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_TRUE(s.Add({nullptr, &world->Battalion(100 + 10 * i, &t.squad, 2, 0.0f, 0.0f)}, false));
    EXPECT_FALSE(s.Add({nullptr, &world->Battalion(900, &t.squad, 2, 0.0f, 0.0f)}, false));
    EXPECT_TRUE(s.Add({&Unit(1, &t.soldier), nullptr}, false));
    EXPECT_EQ(s.Entries.size(), 17u);

    GPlayerSelection small(2, 16);
    EXPECT_TRUE(small.Add({&Unit(2, &t.soldier), nullptr}, false));
    EXPECT_TRUE(small.Add({&Unit(3, &t.soldier), nullptr}, false));
    EXPECT_FALSE(small.Add({&Unit(4, &t.soldier), nullptr}, false));
    fake::Soldier& dead = Unit(5, &t.soldier);
    // A unit without hit points is refused even by an empty selection with room to spare.
    dead.HitPoints = 0;
    EXPECT_FALSE(GPlayerSelection().Add({&dead, nullptr}, false));
}

TEST_F(Selections, KindsDoNotMixAndTogglingFlips)
{
    GPlayerSelection s;
    fake::Soldier& a = Unit(1, &t.soldier);
    fake::Squad& squad = world->Battalion(10, &t.squad, 2, 0.0f, 0.0f);
    GUnitBuilding& barracks = world->Unit<GUnitBuilding>(20, &t.barracks, 0.0f, 0.0f);
    ASSERT_TRUE(s.Add({&a, nullptr}, false));
    ASSERT_TRUE(s.Add({nullptr, &squad}, false));
    EXPECT_FALSE(s.Add({&a, nullptr}, false)) << "already there";
    EXPECT_TRUE(s.Add({&barracks, nullptr}, false));
    EXPECT_EQ(IDs(s), std::vector<uint32_t>{20}) << "a building drives out creatures and battalions";
    EXPECT_TRUE(s.Add({&a, nullptr}, false));
    EXPECT_EQ(IDs(s), std::vector<uint32_t>{1}) << "and a creature drives out buildings";

    // With the last argument true, Add removes an entry that is present and adds one that is
    // absent. Both count as success, unlike the plain repeat above, which returns false.
    EXPECT_TRUE(s.Add({&a, nullptr}, true));
    EXPECT_TRUE(s.Entries.empty());
    EXPECT_TRUE(s.Add({&a, nullptr}, true));
    EXPECT_EQ(IDs(s), std::vector<uint32_t>{1});
}

TEST_F(Selections, SingularInterfaceAndOtherPlayersObjects)
{
    GPlayer& me = Me();
    fake::Soldier& a = Unit(1, &t.soldier);
    fake::Soldier& b = Unit(2, &t.soldier);
    me.Select(GPlayer::EntryOf(&a), false);
    me.Select(GPlayer::EntryOf(&b), false);
    ASSERT_EQ(me.Selection.Entries.size(), 2u);

    fake::Soldier& theirs = Unit(50, &t.soldier, 0.0f, 0.0f, 2);
    // Cleared by hand because the two selections before it may have set it; the check below then
    // speaks for the focus change alone.
    me.SelectionChanged = false;
    me.Select(GPlayer::EntryOf(&theirs), false);
    EXPECT_EQ(me.Focused, GPlayer::EntryOf(&theirs));
    EXPECT_EQ(me.Selection.Entries.size(), 2u) << "another player's object is only focused";
    EXPECT_TRUE(me.SelectionChanged);
    // The focused entry takes index 0 and pushes the selection back by one: b is second in the
    // selection but is found at index 2. Indices outside the range give an empty entry.
    EXPECT_EQ(me.GetSelectionEntry(0), GPlayer::EntryOf(&theirs));
    EXPECT_EQ(me.GetSelectionEntry(2), GPlayer::EntryOf(&b));
    EXPECT_TRUE(me.GetSelectionEntry(3).Empty());
    EXPECT_TRUE(me.GetSelectionEntry(-1).Empty());

    GUnitCreatureTemplate& hero = t.hero;
    // The flag makes the hero stand alone, so selecting it without toggling still replaces a and
    // b.
    hero.HasSingularInterface = true;
    fake::Soldier& h = Unit(3, &hero);
    me.Select(GPlayer::EntryOf(&h), false);
    EXPECT_EQ(IDs(me.Selection), std::vector<uint32_t>{3});
    EXPECT_TRUE(me.Focused.Empty()) << "an own entry clears the focus";
    // JustSelected gathers across calls and includes the unit that was only focused; replacing the
    // selection does not take the earlier IDs out.
    EXPECT_EQ(me.JustSelected, (std::set<uint32_t>{1, 2, 3, 50}));

    // A member stands for its battalion.
    fake::Squad& squad = world->Battalion(10, &t.squad, 3, 0.0f, 0.0f);
    me.Select(GPlayer::EntryOf(squad.Members.begin()->second), false);
    EXPECT_TRUE(me.Selection.Contains(nullptr, &squad));
}

// Add keeps the entries sorted: the larger template group comes first, and IDs rise within a
// group. Three archers therefore precede two knights, whatever order they arrived in.
TEST_F(Selections, GroupByTemplateOrder)
{
    GPlayerSelection s;
    // Added in a scrambled order.
    for (auto [id, tpl] : std::vector<std::pair<uint32_t, GMapObjectBaseTemplate*>>{
             {7, &t.knight}, {5, &t.archer}, {2, &t.knight}, {9, &t.archer}, {3, &t.archer}})
        ASSERT_TRUE(s.Add({&Unit(id, tpl), nullptr}, false));
    EXPECT_EQ(IDs(s), (std::vector<uint32_t>{3, 5, 9, 2, 7}));
    // PrimaryID is a plain field, so the sort has to be asked for again. Only entry 7 moves to the
    // front; the other knight, 2, stays behind the archers.
    s.PrimaryID = 7;
    s.GroupByTemplate();
    EXPECT_EQ(IDs(s), (std::vector<uint32_t>{7, 3, 5, 9, 2}));

    // Equal counts: template names in byte order.
    GPlayerSelection even;
    ASSERT_TRUE(even.Add({&Unit(20, &t.soldier), nullptr}, false));
    // The knight has the higher ID and was added last, yet it comes first, so neither ID nor
    // arrival settles a tie between templates.
    ASSERT_TRUE(even.Add({&Unit(30, &t.knight), nullptr}, false));
    EXPECT_EQ(IDs(even), (std::vector<uint32_t>{30, 20}));
}

TEST_F(Selections, CentreAndHealth)
{
    GPlayerSelection s;
    // An empty selection gives zeros instead of dividing by its count.
    EXPECT_EQ(s.GetCenter().x, 0.0f);
    EXPECT_EQ(s.GetHealthFraction(), 0.0f);
    fake::Soldier& a = Unit(1, &t.soldier, 1.9f, 10.0f);
    fake::Soldier& b = Unit(2, &t.soldier, 2.9f, 11.0f);
    fake::Soldier& c = Unit(3, &t.soldier, 3.0f, 11.0f);
    // The integer mean of levels 1, 0 and 1 would be 0, so the expected level of 1 shows that the
    // level is not averaged like the coordinates.
    a.MapLevel = 1;
    b.MapLevel = 0;
    c.MapLevel = 1;
    a.HitPointCap = 10;
    a.HitPoints = 5;
    b.HitPointCap = 10;
    b.HitPoints = 20; // clamped to the cap
    c.HitPointCap = 1;
    c.HitPoints = 1;
    for (GUnitBI* u : {(GUnitBI*)&a, (GUnitBI*)&b, (GUnitBI*)&c})
        ASSERT_TRUE(s.Add({u, nullptr}, false));
    const gpath_location centre = s.GetCenter();
    EXPECT_EQ(centre.x, 2.0f) << "(1 + 2 + 3) / 3 after truncation";
    EXPECT_EQ(centre.y, 10.0f) << "32 / 3 by integer division";
    EXPECT_EQ(centre.level, 1);
    // Each unit's own fraction is averaged, so c with its single hit point weighs as much as the
    // others: 2.5 / 3 is about 0.83. Pooling the clamped points would give 16 / 21, about 0.76.
    EXPECT_FLOAT_EQ(s.GetHealthFraction(), (0.5f + 1.0f + 1.0f) / 3.0f);
}

// Nine soldiers in a 3 by 3 grid are placed around one point. The expected lists give the number
// of slots in each row, from the front to the back.
TEST_F(Selections, PlacementRows)
{
    struct row {
        const char* name;
        float drag;
        int32_t level;
        std::vector<size_t> rows;
    };
    const row rows[] = {
        {"no drag", 0.0f, 0, {3, 3, 3}},
        {"drag of 40", 40.0f, 0, {5, 4}},
        {"upper level", 0.0f, 1, {9}},
    };
    for (const row& r : rows) {
        // The IDs 1 to 9 are used again in every pass, so the units and the queued orders of the
        // previous row must both go first.
        world = std::make_unique<fake::World>(*scenario);
        scenario->Orders().Batches.clear();
        std::vector<GPlayerSelectionEntry> entries;
        for (uint32_t i = 0; i < 9; ++i)
            entries.push_back({&Unit(1 + i, &t.soldier, 10.0f * static_cast<float>(i % 3), 10.0f * (i / 3)), nullptr});
        scenario->Orders().NewBatch();
        // Goes in as the raw drag and is written back: a drag of (0, 40) returns as (0, 1). It is
        // declared inside the loop so that a changed value does not leak into the next row.
        float direction[2] = {0.0f, r.drag};
        const gpath_location at{500.0f, 500.0f, r.level};
        Me().PlaceSelectionAround(nullptr, at, false, entries, 4, scenario->Orders(), direction);
        // Rows are the distinct offsets along the facing.
        const float d[2] = {r.drag > 0.0f ? 0.0f : 0.70710677f, r.drag > 0.0f ? 1.0f : 0.70710677f};
        // Sorted from high to low, so the front row comes first and the rows behind it have
        // negative offsets.
        std::map<int, size_t, std::greater<int>> per_row;
        for (const auto& [id, slot] : Slots()) {
            // Projects the slot's offset from the point onto the facing. On the diagonal, an
            // offset of (-2, -2) gives about -2.83 and is counted in row -3; rounding keeps float
            // noise from splitting a row.
            const float along = (slot.x - at.x) * d[0] + (slot.y - at.y) * d[1];
            ++per_row[static_cast<int>(std::lround(along))];
            EXPECT_EQ(slot.level, r.level) << r.name;
        }
        std::vector<size_t> counts;
        for (const auto& [offset, n] : per_row)
            counts.push_back(n);
        EXPECT_EQ(counts, r.rows) << r.name;
        EXPECT_EQ(per_row.begin()->first, 0) << "the first row stands on the point: " << r.name;
        if (r.drag > 0.0f)
            EXPECT_FLOAT_EQ(direction[1], 1.0f) << "the orders get the normalised facing";
    }
}

TEST_F(Selections, TwoCreaturesLineUpBehindEachOther)
{
    GPlayer& me = Me();
    fake::Soldier& front = Unit(1, &t.soldier, 10.0f, 0.0f);
    fake::Soldier& back = Unit(2, &t.soldier, 0.0f, 0.0f);
    // The rear creature is selected first, so the slots cannot simply follow the order of the
    // clicks.
    me.Select(GPlayer::EntryOf(&back), false);
    me.Select(GPlayer::EntryOf(&front), false);
    me.TaskAtLocation({100.0f, 0.0f, 0}, false, 100.0f, 0.0f);
    const auto slots = Slots();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_FLOAT_EQ(slots.at(1).x, 100.0f);
    EXPECT_FLOAT_EQ(slots.at(1).y, 0.0f);
    // The creature nearer to the point gets the point itself, and the other stands 3 behind it on
    // the line of approach: 100 - 3 = 97.
    EXPECT_FLOAT_EQ(slots.at(2).x, 97.0f);
    EXPECT_FLOAT_EQ(slots.at(2).y, 0.0f);
    EXPECT_EQ(front.FormationID, back.FormationID);
    // One command uses one formation number for both creatures, not one for each.
    EXPECT_EQ(scenario->NextFormationID(), 2u);
}

TEST_F(Selections, OrdersSkipWhatCannotMoveAndTheTargetsOwnBattalion)
{
    GPlayer& me = Me();
    fake::Squad& squad = world->Battalion(10, &t.squad, 2, 0.0f, 0.0f);
    fake::Soldier& a = Unit(1, &t.soldier, 5.0f, 0.0f);
    fake::Soldier& stuck = Unit(2, &t.soldier, 6.0f, 0.0f);
    // The unit can still be selected; it is left out only when the command is turned into orders.
    stuck.Flags = 0; // not taskable
    me.Select({nullptr, &squad}, false);
    me.Select(GPlayer::EntryOf(&a), false);
    me.Select(GPlayer::EntryOf(&stuck), false);
    me.TaskOnObject(squad.Members.begin()->second, false);
    const auto slots = Slots();
    EXPECT_EQ(slots.size(), 1u);
    EXPECT_TRUE(slots.count(1)) << "only the movable creature outside the target's battalion";
    // The order aims at the member that was clicked, not at its battalion, although the whole
    // battalion is kept from receiving it.
    EXPECT_EQ(scenario->Orders().Batches.back().begin()->second.TargetID, squad.Members.begin()->first);

    // Buildings only: rally points move, nothing is queued.
    scenario->Orders().Batches.clear();
    // Made by hand instead of through the world, so it needs what Select depends on: player 1, or
    // it would only be focused, and a hit point, or it would be refused as dead.
    GUnitBuilding building;
    building.ID = 31;
    building.Template = &t.barracks;
    building.Player = 1;
    building.HitPoints = 1;
    me.ClearSelection();
    me.Select({&building, nullptr}, false);
    me.TaskAtLocation({40.0f, 50.0f, 0}, false, 40.0f, 50.0f);
    EXPECT_EQ(building.RallyLocation.X, 40.0f);
    EXPECT_EQ(building.RallyLocation.Y, 50.0f);
    EXPECT_EQ(scenario->Orders().OrderCount(), 0u);
}

TEST_F(Selections, GroupsTakeOnlyOwnUnitsAndSelectingOneCopiesIt)
{
    GPlayer& me = Me();
    fake::Soldier& a = Unit(1, &t.soldier);
    fake::Soldier& theirs = Unit(2, &t.soldier, 0.0f, 0.0f, 3);
    me.AddToGroup(4, &a);
    // A unit of player 3 is left out of the group without disturbing the entry already there.
    me.AddToGroup(4, &theirs);
    EXPECT_EQ(IDs(me.Groups[4]), std::vector<uint32_t>{1});
    EXPECT_TRUE(me.GroupsChanged);
    // Set on the group alone, so finding it in the selection afterwards shows that SelectGroup
    // carries over the primary entry as well as the list.
    me.Groups[4].PrimaryID = 1;
    me.SelectGroup(4);
    EXPECT_EQ(IDs(me.Selection), std::vector<uint32_t>{1});
    EXPECT_EQ(me.Selection.PrimaryID, 1u);
    EXPECT_EQ(me.JustSelected, std::set<uint32_t>{1});
    // Selecting the group makes the unit speak once; adding it to the group did not.
    EXPECT_EQ(a.spoken, std::vector<int>{1});
    me.RemoveFromGroup(4, &a);
    EXPECT_TRUE(me.Groups[4].Entries.empty());
}

} // namespace
