// A player slot: its initial state, masked resources, population with the
// registered templates, the walk over owned objects while the callback
// destroys them, stances, and what the selection tells the scene.
#include "game/player.h"

#include "game/battalion.h"
#include "game/template_registry.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The two colours differ in their first and last components, so Color[0] and MiniMapColor[2] both
// reading 1 shows that the constructor did not swap or merge them.
constexpr float kRed[3] = {1.0f, 0.0f, 0.0f};
constexpr float kBlue[3] = {0.0f, 0.0f, 1.0f};

GPlayer Slot(int slot) { return GPlayer(nullptr, "P", kRed, kBlue, slot); }

// Creatures of such a template stand for battalion members: AddObject neither lists nor counts
// them, and the template's PopValue enters only once, when the battalion itself is added.
class BattalionTemplate : public GUnitCreatureTemplate {
public:
    using GUnitCreatureTemplate::GUnitCreatureTemplate;
    bool IsBattalion() const override { return true; }
};

// Remembers the kinds it was asked to speak.
class Speaker : public GUnitCreature {
public:
    void OnSpeak(int kind) override { spoken.push_back(kind); }
    std::vector<int> spoken;
};

// The returned pointer is the only owner. Players, selections and battalions below take the raw
// pointer, so the object has to stay in scope while they use it. The template may be null.
template <class T>
std::unique_ptr<T> Made(uint32_t id, GMapObjectBaseTemplate* t)
{
    auto o = std::make_unique<T>();
    o->ID = id;
    o->Template = t;
    return o;
}

TEST(Players, InitialDiplomacyAndMinimap)
{
    GPlayer gaia = Slot(0);
    // For slot 0 the two writes fall on the same entry, so the later one wins and this player is
    // neutral, not allied, to itself.
    EXPECT_EQ(gaia.Relations[0], GPlayer::neutral) << "its own slot is written first, then slot 0";
    EXPECT_FALSE(gaia.ShowOnMiniMap);
    for (int other = 1; other < 30; ++other)
        EXPECT_EQ(gaia.Relations[other], GPlayer::enemy) << other;

    // 1 and 29 are the ends of the range of ordinary slots in the 30 relations; 7 lies inside it.
    for (int slot : {1, 7, 29}) {
        GPlayer p = Slot(slot);
        EXPECT_TRUE(p.ShowOnMiniMap);
        EXPECT_EQ(p.Index, slot);
        for (int other = 0; other < 30; ++other) {
            const int32_t expected = other == slot ? GPlayer::ally : other == 0 ? GPlayer::neutral : GPlayer::enemy;
            EXPECT_EQ(p.Relations[other], expected) << slot << " to " << other;
        }
    }
    GPlayer p = Slot(4);
    EXPECT_EQ(p.Name, "P");
    EXPECT_EQ(p.Color[0], 1.0f);
    EXPECT_EQ(p.MiniMapColor[2], 1.0f);
    EXPECT_EQ(p.Population, 0);
    EXPECT_EQ(p.PopulationCap, 0);
    EXPECT_FALSE(p.SelectionChanged || p.ActionersChanged || p.ResourcesChanged || p.GestationChanged ||
                 p.GroupsChanged || p.ObjectivesChanged);
}

TEST(Players, ResourcesOneToSixteenKeepEveryValueMasked)
{
    GPlayer p = Slot(3);
    for (int r = 1; r <= 16; ++r) {
        ASSERT_TRUE(p.GetResource(r).has_value());
        // The equality below would also accept -0, so the sign is checked apart: a fresh resource
        // has to unmask to +0.
        EXPECT_EQ(std::signbit(*p.GetResource(r)), false);
        EXPECT_EQ(*p.GetResource(r), 0.0f) << r;
    }
    // The raw masked bytes are kept, not the decoded values, so even a write that decodes to the
    // same number would show.
    uint8_t before[sizeof p.Resources];
    std::memcpy(before, p.Resources, sizeof before);
    // 0 and 17 are the direct neighbours of the valid range. Reading there gives an empty
    // optional, which differs from a stored 0, and writing returns false.
    for (int outside : {0, 17, -1, 1000}) {
        EXPECT_FALSE(p.GetResource(outside).has_value()) << outside;
        EXPECT_FALSE(p.SetResource(outside, 5.0f)) << outside;
    }
    EXPECT_EQ(std::memcmp(before, p.Resources, sizeof before), 0) << "writes outside 1 to 16 change nothing";

    // Values that a detour through an integer would damage: a fraction, a negative, 2^32 + 512
    // (the next float above 2^32), infinity and a negative zero.
    const float values[] = {7.9f, -1.5f, 4294967808.0f, std::numeric_limits<float>::infinity(), -0.0f};
    for (int r = 1; r <= 5; ++r)
        ASSERT_TRUE(p.SetResource(r, values[r - 1]));
    for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(*p.GetResource(r), values[r - 1]) << r;
        float plain = values[r - 1];
        // Negative zero compares equal to 0, so resource 5 skips the byte comparison and is
        // covered by the sign check after the loop.
        if (plain != 0.0f) {
            EXPECT_NE(std::memcmp(p.MaskedResource(r), &plain, 4), 0) << "resource " << r << " lies in plain form";
        }
    }
    // -0 == 0 holds, so the equality in the loop cannot tell whether the sign survived the
    // masking.
    EXPECT_TRUE(std::signbit(*p.GetResource(5)));
    EXPECT_EQ(*p.GetResource(6), 0.0f);
}

TEST(Players, PopulationFollowsTheOwnedObjects)
{
    GUnitBuildingTemplate house("house");
    house.PopCapValue = 5;
    GUnitCreatureTemplate peasant("peasant");
    peasant.PopValue = 2;
    BattalionTemplate squad("squad");
    squad.PopValue = 3;
    GPlayer p = Slot(6);
    auto building = Made<GUnitBuilding>(10, &house);
    auto first = Made<GUnitCreature>(11, &peasant);
    auto second = Made<GUnitCreature>(12, &peasant);
    auto member = Made<GUnitCreature>(13, &squad);
    p.AddObject(building.get());
    p.AddObject(first.get());
    p.AddObject(second.get());
    p.AddObject(second.get()); // already there
    p.AddObject(member.get()); // counts through its battalion only
    // Two peasants at 2 each make 4. The repeated add of the second changes nothing, and the squad
    // member's 3 is left out. The cap of 5 comes from the house alone.
    EXPECT_EQ(p.Population, 4);
    EXPECT_EQ(p.PopulationCap, 5);
    EXPECT_EQ(peasant.PlayerCounts[6], 2);
    EXPECT_EQ(house.PlayerCounts[6], 1);
    EXPECT_EQ(squad.PlayerCounts[6], 0);
    EXPECT_EQ(p.Buildings.size(), 1u);
    EXPECT_EQ(p.Creatures.size(), 2u);
    // A building goes into its own list and is not entered among the BIs as well.
    EXPECT_TRUE(p.BIs.empty());

    // The battalion has no members here; its 3 comes from its template's PopValue, which lifts the
    // population from 4 to 7.
    GBattalion battalion;
    battalion.ID = 20;
    battalion.Template = &squad;
    p.AddBattalion(&battalion);
    EXPECT_EQ(p.Population, 7);
    EXPECT_EQ(squad.PlayerCounts[6], 1);
    p.RemoveBattalion(&battalion);
    p.RemoveObject(first.get());
    // Removing an object that is no longer listed has to be harmless: 7 - 3 for the battalion - 2
    // for one peasant leaves 2. Counting the second removal would give 0.
    p.RemoveObject(first.get());
    EXPECT_EQ(p.Population, 2);
    EXPECT_EQ(peasant.PlayerCounts[6], 1);
    EXPECT_EQ(squad.PlayerCounts[6], 0);
    EXPECT_TRUE(p.Battalions.empty());
    p.RemoveObject(building.get());
    EXPECT_EQ(p.PopulationCap, 0);
    EXPECT_EQ(house.PlayerCounts[6], 0);
}

TEST(Players, PopRoomNeedsTheWholeValueAndAnInteractiveTemplate)
{
    GTemplateRegistry registry;
    auto knight = std::make_shared<GUnitCreatureTemplate>("knight");
    knight->PopValue = 3;
    registry.Add(knight);
    registry.Add(std::make_shared<GUnitObjectTemplate>("tree"));
    GPlayer p = Slot(2);
    struct room_case {
        int32_t cap, population;
        bool room;
    };
    // Room means population + 3 <= cap: 7 + 3 fits 10 exactly, 8 + 3 does not, and -1 + 3 still
    // fits 2. The template is registered as "knight" and asked for as "Knight", so the lookup
    // ignores case.
    for (const room_case& c : {room_case{10, 7, true}, {10, 8, false}, {3, 0, true}, {0, 0, false}, {2, -1, true}}) {
        p.PopulationCap = c.cap;
        p.Population = c.population;
        std::string error;
        EXPECT_EQ(p.HasPopRoom(registry, "Knight", &error), c.room) << c.cap << " " << c.population;
        // A full population is not an error. The caller tells it from a failed lookup by the text
        // staying empty.
        EXPECT_EQ(error, "");
    }
    std::string error;
    EXPECT_FALSE(p.HasPopRoom(registry, "dragon", &error));
    EXPECT_EQ(error, "Map Object Template not found \"dragon\"");
    // The string still holds the message of the previous call; the new message replaces it and is
    // not appended.
    EXPECT_FALSE(p.HasPopRoom(registry, "tree", &error));
    EXPECT_EQ(error, "Map Object Template not valid type \"tree\"");
}

TEST(Players, EnumerationSurvivesTheCallbackDestroyingObjects)
{
    GUnitCreatureTemplate peasant("peasant");
    GPlayer p = Slot(1);
    std::vector<std::unique_ptr<GUnitCreature>> creatures;
    // The IDs go in unsorted, while the walk below visits them in ascending order.
    for (uint32_t id : {5, 1, 3, 9, 7})
        p.AddObject(creatures.emplace_back(Made<GUnitCreature>(id, &peasant)).get());
    auto owned = [&](uint32_t id) {
        for (auto& c : creatures)
            if (c->ID == id)
                return c.get();
        return static_cast<GUnitCreature*>(nullptr);
    };
    std::vector<uint32_t> visited;
    // ID 8 lies between 7 and 9, ahead of the walk when it is added at 3, so the same walk still
    // has to reach it.
    auto late = Made<GUnitCreature>(8, &peasant);
    p.EnumCreature([&](GUnitCreature* c) {
        visited.push_back(c->ID);
        if (c->ID == 3) { // destroys itself and the next one, adds one further on
            // Removal only takes the creatures off the player's list; the vector keeps them alive,
            // so reading c->ID after the callback's work stays valid. The walk may not hold on to
            // the entry of 3 or of its successor 5 across the call.
            p.RemoveObject(owned(3));
            p.RemoveObject(owned(5));
            p.AddObject(late.get());
        }
        return true;
    });
    EXPECT_EQ(visited, (std::vector<uint32_t>{1, 3, 7, 8, 9}));

    visited.clear();
    // The list now holds 1, 7, 8 and 9. The creature whose callback returns false has already been
    // visited, so 7 is recorded and 8 is not reached.
    p.EnumCreature([&](GUnitCreature* c) {
        visited.push_back(c->ID);
        return c->ID < 7; // a failing callback ends the walk
    });
    EXPECT_EQ(visited, (std::vector<uint32_t>{1, 7}));
}

TEST(Players, StancesReadOnlyTheThreeValues)
{
    GPlayer p = Slot(2);
    const struct {
        int slot;
        int32_t set;
        int32_t got;
    } cases[] = {{3, 2, 2}, {3, 1, 1}, {3, 0, 0}, {3, 3, 0}, {4, -1, 0}, {2, 7, 2}, {30, 2, 0}, {-1, 2, 0}};
    // The cases share one player and run in order. Slot 3 gives back 2, 1 and 0, while 3 and -1
    // read as 0. The player's own slot still reads 2 after a set of 7, and slots outside 0 to 29
    // read 0.
    for (const auto& c : cases) {
        p.SetStance(c.slot, c.set);
        EXPECT_EQ(p.GetStance(c.slot), c.got) << c.slot << " " << c.set;
    }
    // Writing the array directly goes round SetStance, which shows that GetStance filters the
    // stored value itself.
    p.Relations[5] = 9; // a stored value other than 1 and 2 reads as enemy
    EXPECT_EQ(p.GetStance(5), 0);
}

TEST(Players, TheSelectionSpeaksAndTellsTheSceneItsTargets)
{
    GPlayer p = Slot(3);
    // With nothing selected the masks hold the starting values of their merges: no bits for the OR
    // of the includes, all bits for the AND of the excludes.
    GSelectionTargetInfo none = p.GetSelectionTargetInfo();
    EXPECT_FALSE(none.Selected);
    for (bool allied : none.Allied)
        EXPECT_TRUE(allied);
    EXPECT_EQ(none.IncludeSubTypes, 0u);
    EXPECT_EQ(none.ExcludeSubTypes, 0xFFFFFFFFu);
    EXPECT_FALSE(none.LowestIncludeBit);
    p.SpeakSelection(1); // nothing to speak

    GUnitCreatureTemplate archer("archer");
    archer.TargetIncludeSubTypes = 0x5;
    archer.TargetExcludeSubTypes = 0xF0;
    GUnitCreatureTemplate spear("spear");
    spear.TargetIncludeSubTypes = 0x8;
    spear.TargetExcludeSubTypes = 0x30;
    auto leader = Made<Speaker>(40, &spear);
    auto follower = Made<Speaker>(41, &spear);
    auto single = Made<Speaker>(42, &archer);
    GBattalion battalion;
    battalion.ID = 50;
    // The follower is listed first, but members are ordered by ID, so 40 is the first member and
    // the one that speaks.
    battalion.Members = {{41, follower.get()}, {40, leader.get()}};
    // Each entry sets one pointer of its pair and leaves the other null. Only the first entry
    // speaks, so the single archer behind the battalion stays silent.
    p.Selection.Entries = {{nullptr, &battalion}, {single.get(), nullptr}};
    p.SpeakSelection(2);
    EXPECT_EQ(leader->spoken, std::vector<int>{2}) << "the battalion speaks through its first member";
    EXPECT_TRUE(follower->spoken.empty());
    EXPECT_TRUE(single->spoken.empty());

    p.SetStance(7, GPlayer::ally);
    GSelectionTargetInfo info = p.GetSelectionTargetInfo();
    EXPECT_TRUE(info.Selected);
    EXPECT_TRUE(info.Allied[3] && info.Allied[7]);
    EXPECT_FALSE(info.Allied[0] || info.Allied[4]);
    // Includes are joined, 0x5 | 0x8 = 0xD, and excludes intersected, 0xF0 & 0x30 = 0x30. The
    // battalion was given no template here, so its share comes from its members' template.
    EXPECT_EQ(info.IncludeSubTypes, 0xDu);
    EXPECT_EQ(info.ExcludeSubTypes, 0x30u);
    EXPECT_TRUE(info.LowestIncludeBit);

    GSelectionDrawInfo draw;
    // The stale 99 has to disappear: collecting replaces the contents of the struct, so a caller
    // may reuse it from call to call.
    draw.IDs = {99};
    p.CollectSelectionDrawInfo(0, draw);
    EXPECT_EQ(draw.Player, 3);
    EXPECT_EQ(draw.IDs, (std::vector<uint32_t>{50, 42}));
    EXPECT_EQ(draw.IncludeSubTypes, 0xDu);
    EXPECT_EQ(draw.ExcludeSubTypes, 0x30u);

    auto theirs = Made<Speaker>(60, &archer);
    // The twins are those of the buffer asked for, a battalion's by its members.
    GFXModeledObject* leader_twin = leader->Twins.Create(1, 40, nullptr, nullptr, 0);
    GFXModeledObject* single_twin = single->Twins.Create(1, 42, nullptr, nullptr, 0);
    p.CollectSelectionDrawInfo(1, draw);
    // The IDs name the battalion as 50, but the twins are listed per member. The follower has no
    // twin in buffer 1 and is left out.
    EXPECT_EQ(draw.Twins, (std::vector<std::pair<uint32_t, GFXMapObjectBase*>>{{40, leader_twin}, {42, single_twin}}));
    p.CollectSelectionDrawInfo(0, draw);
    EXPECT_TRUE(draw.Twins.empty()) << "buffer 0 has none";

    p.Focused = {theirs.get(), nullptr};
    p.CollectSelectionDrawInfo(0, draw);
    EXPECT_EQ(draw.IDs, std::vector<uint32_t>{60}) << "a focused object of another player stands alone";
    // The focused archer's own mask is used alone; merging it with the selection would have given
    // 0x30 again.
    EXPECT_EQ(draw.ExcludeSubTypes, 0xF0u);
}

// Rally flags: a selected building's valid rally point, and where each moving
// entry heads (its stored destination when its target object is gone).
TEST(Players, SelectionDrawInfoHoldsRallyPointsAndDestinations)
{
    GPlayer p = Slot(3);
    // The units in this test have no template, so collecting draw info has to cope with a null
    // one.
    auto building = Made<GUnitBuilding>(5, nullptr);
    building->RallyLocation = {10.0f, 20.0f, 0};
    auto unplaced = Made<GUnitBuilding>(6, nullptr); // rally level -1: none
    auto walker = Made<Speaker>(42, nullptr);
    walker->Action.Type = ACTION_MOVE;
    walker->Action.Location[0] = 7.0f;
    walker->Action.Location[1] = 8.0f;
    walker->Action.Level = 1;
    walker->Action.TargetID = 900; // gone
    auto idle = Made<Speaker>(43, nullptr);
    // The charging member has no location of its own set. It only marks its battalion as moving;
    // the point drawn is the battalion's OrderLocation.
    auto charging = Made<Speaker>(40, nullptr);
    charging->Action.Type = ACTION_CHARGE;
    auto resting = Made<Speaker>(41, nullptr);
    GBattalion moving, still;
    moving.ID = 50;
    moving.Members = {{40, charging.get()}, {41, resting.get()}};
    moving.OrderLocation = {3.0f, 4.0f, 0};
    still.ID = 51;
    // The resting creature is also a member of the moving battalion, but here nobody moves, so
    // this battalion adds no destination.
    still.Members = {{41, resting.get()}};
    p.Selection.Entries = {{building.get(), nullptr}, {unplaced.get(), nullptr}, {walker.get(), nullptr},
                           {idle.get(), nullptr},     {nullptr, &moving},         {nullptr, &still}};
    GSelectionDrawInfo draw;
    p.CollectSelectionDrawInfo(0, draw);
    ASSERT_EQ(draw.RallyPoints.size(), 1u);
    EXPECT_EQ(draw.RallyPoints[0].ID, 5u);
    EXPECT_EQ(draw.RallyPoints[0].X, 10.0f);
    EXPECT_EQ(draw.RallyPoints[0].Y, 20.0f);
    ASSERT_EQ(draw.Destinations.size(), 2u);
    EXPECT_EQ(draw.Destinations[0].ID, 42u);
    EXPECT_EQ(draw.Destinations[0].X, 7.0f);
    EXPECT_EQ(draw.Destinations[0].Z, 1.0f) << "the destination's map level";
    EXPECT_EQ(draw.Destinations[1].ID, 50u) << "a battalion with a moving member heads for its order";
    EXPECT_EQ(draw.Destinations[1].Y, 4.0f);

    p.Focused = {walker.get(), nullptr};
    p.CollectSelectionDrawInfo(0, draw);
    EXPECT_TRUE(draw.RallyPoints.empty() && draw.Destinations.empty()) << "a focused entry records its ID alone";
}

TEST(Players, GestationChangesCountOnlyForASelectedUnit)
{
    GPlayer p = Slot(1);
    auto building = Made<GUnitBuilding>(5, nullptr);
    auto other = Made<GUnitBuilding>(6, nullptr);
    GBattalion battalion;
    // The first entry has no unit, only a battalion. The search has to step over that null and go
    // on to the second entry.
    p.Selection.Entries = {{nullptr, &battalion}, {other.get(), nullptr}};
    p.NotifyGestationChanged(building.get());
    EXPECT_FALSE(p.GestationChanged);
    p.NotifyGestationChanged(other.get());
    EXPECT_TRUE(p.GestationChanged);
}

} // namespace
