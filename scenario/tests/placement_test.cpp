// Object creation on a map and the placement searches: deferred creation
// events, the placement transform, battalion layout and free spots on rings.
#include "scenario/placement.h"

#include "game/battalion.h"
#include "game/unit_creature.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A unit whose creation events are recorded.
class RecordingUnit : public GUnitObject {
public:
    using GUnitObject::GUnitObject;
    void OnCreation(LuaState*, bool fire) override { fired.push_back(fire); }
    std::vector<bool> fired;
};

// Makes the map's NewObject build a RecordingUnit from this template; the static_cast in Make
// holds only because of that.
class RecordingTemplate : public GUnitObjectTemplate {
public:
    using GUnitObjectTemplate::GUnitObjectTemplate;
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t) override
    {
        return new RecordingUnit(map, this, id, x, y, level, hover, forward, up);
    }
};

class Placement : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        map = scenario.NewMap("Map", 64, 64);
    }
    // Every cell of level 0 open, as the load's path-map generation leaves an empty map.
    void OpenPathMap()
    {
        // One region covers the whole world, so a limit of one update is enough to process it; the
        // limit then goes back to 0 for the test.
        host.settings.map.PathMapUpdatePerStepLimit = 1;
        map->PathMap->add_update_region(cpathmap_update_region(0, 0, map->WorldWidth, map->WorldHeight));
        map->ProcessPathMapUpdates(false);
        host.settings.map.PathMapUpdatePerStepLimit = 0;
    }
    RecordingUnit* Make(float x, float y)
    {
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        return static_cast<RecordingUnit*>(map->NewObject(nullptr, &unit, scenario.NewMapObjectID("Unit"), x, y, 0,
                                                          0.0f, forward, up, 0));
    }
    // A destination circle that placement must keep clear of.
    void Block(float x, float y, float radius)
    {
        auto* dest = new GCreatureDest; // the sector owns it
        // Set before the move, since linking widens the list's bounds by the radius.
        dest->radius = radius;
        map->MoveDest(*dest, x, y, 0);
    }

    // Templates first: the scenario's objects use them until it is gone.
    RecordingTemplate unit{"Unit"};
    GBattalionTemplate company{"Company"};
    GUnitCreatureTemplate walker{"Walker"};
    GTestSimHost host;
    GScenario scenario{host};
    GAIMap* map = nullptr;
};

TEST_F(Placement, CreationRunsAtOnceOrWaitsForTheLoadFollowUp)
{
    RecordingUnit* now = Make(100, 100);
    EXPECT_EQ(now->fired, std::vector<bool>{true});
    EXPECT_EQ(now->Sector->units.head, now);

    // The flag counts at the moment of creation: the object made between push and pop stays queued
    // even though the flag is back before the follow-up runs.
    scenario.PushCreationFlag(false);
    RecordingUnit* later = Make(200, 200);
    scenario.PopCreationFlag();
    EXPECT_TRUE(later->fired.empty());
    EXPECT_EQ(later->Sector->units.head, later); // linked at once all the same
    ASSERT_EQ(map->DeferredCreations.size(), 1u);

    map->FireDeferredCreations(false, true);
    EXPECT_EQ(later->fired, std::vector<bool>{false});
    EXPECT_TRUE(map->DeferredCreations.empty());
    EXPECT_TRUE(scenario.CreationFiresNow());
    EXPECT_TRUE(host.creation_events.empty());
}

TEST_F(Placement, ThePlacementTransformMovesAndTurnsNewObjects)
{
    map->PlacementActive = true;
    const float quarter_turn[6] = {0, -1, 1000, 1, 0, 0}; // x' = -y + 1000, y' = x
    std::copy(quarter_turn, quarter_turn + 6, map->Placement);
    RecordingUnit* o = Make(100, 50);
    // The point (100, 50) becomes x = -50 + 1000 = 950 and y = 100. A direction takes the turn
    // without the shift of 1000, so forward (1, 0) becomes (0, 1).
    EXPECT_FLOAT_EQ(o->X, 950.0f);
    EXPECT_FLOAT_EQ(o->Y, 100.0f);
    EXPECT_NEAR(o->Forward[0], 0.0f, 1e-6);
    EXPECT_NEAR(o->Forward[1], 1.0f, 1e-6);
}

TEST_F(Placement, FreeSpotsLieOnRingsOfSixThenTwelve)
{
    // Rings lie twice the searched radius plus 0.1 apart: 2 * 10 + 0.1 = 20.1.
    const float r = 10.0f, s = 20.1f;
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> blockers; // x, y, radius around (500, 500)
        float ring, degrees;
    } cases[] = {
        {"free point stays", {}, 0.0f, 0.0f},
        {"first ring, candidate 0", {{0, 0, 1}}, s, 0.0f},
        {"first ring of 6: 60 degrees", {{0, 0, 1}, {s, 0, 1}}, s, 60.0f},
        {"second ring of 12: 30 degrees", {{0, 0, 15}, {2 * s, 0, 1}}, 2 * s, 30.0f},
    };
    // In the last case the blocker of radius 15 keeps circles of radius 10 at least 25 away. Ring
    // one at 20.1 fails as a whole, ring two at 40.2 clears it, and its candidate 0 is taken by
    // the small blocker, which leaves the next of twelve at 360 / 12 = 30 degrees.
    for (const Case& c : cases) {
        GScenario fresh(host);
        map = fresh.NewMap("Map", 64, 64);
        for (const auto& b : c.blockers)
            Block(500 + b[0], 500 + b[1], b[2]);
        for (int i = 0; i < map->SectorCount; ++i)
            map->sectors[i].UpdateBounds();
        gpath_location p{500, 500, 0};
        ASSERT_TRUE(map->FindFreeSpotNear(nullptr, p, r)) << c.name;
        EXPECT_NEAR(p.x, 500 + c.ring * std::cos(c.degrees * 3.1415927f / 180.0f), 1e-3) << c.name;
        EXPECT_NEAR(p.y, 500 + c.ring * std::sin(c.degrees * 3.1415927f / 180.0f), 1e-3) << c.name;
    }
}

TEST_F(Placement, NoFreeSpotWithinEightRingsLeavesThePoint)
{
    // Eight rings of 20.1 reach 160.8, well inside the 400 + 10 = 410 that a free spot would need.
    Block(500, 500, 400);
    gpath_location p{500, 500, 0};
    EXPECT_FALSE(map->FindFreeSpotNear(nullptr, p, 10.0f));
    EXPECT_EQ(p.x, 500.0f);
    EXPECT_EQ(p.y, 500.0f);
}

TEST_F(Placement, AroundAFootprintTheCandidateNearestTheTargetWins)
{
    OpenPathMap();
    RecordingUnit* placing = Make(10, 10); // radius 1: spots 2.1 apart
    const float centre[2] = {500, 500}, east[2] = {1, 0}, none[2] = {0, 0};
    // The footprint reaches 10 along x and 20 along y from its centre. A spot's centre lies
    // outside it by the unit's radius 1 and a gap of 0.1, which gives x = 511.1 to the east and y
    // = 521.1 to the north.
    struct Case {
        const char* name;
        gpath_location target;
        float x, y; // the spot chosen
    } cases[] = {
        {"target north of the footprint", {500, 600, 0}, 500.0f, 500 + 1 + 20 + 0.1f},
        {"target east of it", {700, 500, 0}, 500 + 1 + 10 + 0.1f, 500.0f},
    };
    for (const Case& c : cases) {
        gpath_location result{0, 0, 0};
        ASSERT_TRUE(map->FindSpotAroundFootprint(placing, c.target, centre, east, none, 10, 20, result)) << c.name;
        EXPECT_NEAR(result.x, c.x, 1.2f) << c.name; // within half a spot of the side's middle
        EXPECT_NEAR(result.y, c.y, 1.2f) << c.name;
    }
}

TEST_F(Placement, PlacementRingsStartTowardTheReferencePoint)
{
    OpenPathMap();
    RecordingUnit* placing = Make(10, 10);
    gpath_location p{500, 500, 0};
    const gpath_location reference{600, 500, 0};
    ASSERT_TRUE(map->FindPlacement(placing, 0, reference, p, 5.0f, 2));
    // The first candidate lies toward the reference, due east: radius 1, distance 5 and gap 0.1
    // from the centre, so x = 506.1.
    EXPECT_NEAR(p.x, 500 + 1 + 5 + 0.1f, 1e-3);
    EXPECT_NEAR(p.y, 500.0f, 1e-3);
    Block(506.1f, 500, 1); // the first candidate taken: the next lies a ring step round
    for (int i = 0; i < map->SectorCount; ++i)
        map->sectors[i].UpdateBounds();
    gpath_location q{500, 500, 0};
    ASSERT_TRUE(map->FindPlacement(placing, 0, reference, q, 5.0f, 2));
    EXPECT_GT(q.y, 500.0f);
}

TEST_F(Placement, ASpotAtReachComesFirstOnTheLineToTheAttacker)
{
    OpenPathMap();
    GUnitCreatureTemplate kind("Archer");
    kind.CollisionRadius = 2; // rings 4.1 apart
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    auto* archer = static_cast<GUnitCreature*>(
        map->NewObject(nullptr, &kind, scenario.NewMapObjectID("Archer"), 600, 500, 0, 0.0f, forward, up, 1));
    const gpath_location from{600, 500, 0};
    gpath_location spot{500, 500, 0};
    // The spot is measured from the target at (500, 500), outward by the reach of 20 on the line
    // to the archer, so x = 520 and not a point near the archer's own 600.
    ASSERT_TRUE(map->FindSpotAtReach(archer, 0, from, spot, 3.0f, 20.0f));
    EXPECT_NEAR(spot.x, 520.0f, 1e-3);
    EXPECT_NEAR(spot.y, 500.0f, 1e-3);
    // Taken: the next candidate lies round the same ring.
    Block(520, 500, 2);
    for (int i = 0; i < map->SectorCount; ++i)
        map->sectors[i].UpdateBounds();
    gpath_location next{500, 500, 0};
    ASSERT_TRUE(map->FindSpotAtReach(archer, 0, from, next, 3.0f, 20.0f));
    EXPECT_NEAR(std::hypot(next.x - 500.0f, next.y - 500.0f), 20.0f, 1e-3);
    EXPECT_GT(next.y, 500.0f);
    // A reach that does not pass the target's radius by one ring finds nothing.
    gpath_location none{500, 500, 0};
    // The least reach is 3 + 4.1 = 7.1, so 7 falls short.
    EXPECT_FALSE(map->FindSpotAtReach(archer, 0, from, none, 3.0f, 7.0f));
    // Spots lie on the attacker's level: level 1 has nothing to stand on here.
    gpath_location upper{500, 500, 0};
    EXPECT_FALSE(map->FindSpotAtReach(archer, 0, {600, 500, 1}, upper, 3.0f, 20.0f));
    // The archer's template is a local of this test and the scenario outlives it, so the archer
    // has to go here. It leaves the ID table and the sector before it is deleted, or the sector
    // would still hold it and delete it again.
    scenario.MapObjects().Erase(archer->ID);
    archer->UnlinkFromSector(archer->Sector);
    archer->OnDestruction();
    delete archer;
}

// A creature fits where its path radius passes and no other creature's
// destination circle overlaps its own circle; its own record does not count.
TEST_F(Placement, ObjectFitsOnPassableCellsClearOfOtherDestinations)
{
    walker.CollisionRadius = 4;
    walker.PathingRadius = 4;
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    GMapObjectBase* c = map->NewObject(nullptr, &walker, scenario.NewMapObjectID("Walker"), 400, 400, 0, 0.0f,
                                       forward, up, 1);
    ASSERT_TRUE(c && c->AsCreature() && c->AsCreature()->Dest);
    OpenPathMap();
    cpathmap& core = map->PathMap->core;
    // A path cell is 8 world units wide: 100 * 8 = 800 and 104 * 8 = 832, with the blocked case in
    // the middle at 816.
    core.level_grids[0].fill_rect(100, 100, 104, 104, 0); // world 800 to 832
    core.rebuild_region(0, 0, core.width, core.height, {}, {});
    Block(600, 400, 4);
    // Two circles of radius 4 need centres 8 apart: 608.5 is 8.5 from the blocker and fits, 607.5
    // is 7.5 from it and doesn't.
    const struct {
        const char* name;
        gpath_location at;
        bool fits;
    } cases[] = {
        {"its own destination", {400, 400, 0}, true},
        {"open ground", {1200, 1200, 0}, true},
        {"blocked cells", {816, 816, 0}, false},
        {"on another destination", {600, 400, 0}, false},
        {"circles just touch", {608.5f, 400, 0}, true},
        {"circles overlap", {607.5f, 400, 0}, false},
        {"no such level", {1200, 1200, 2}, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(map->ObjectFits(c, k.at), k.fits) << k.name;
}

TEST(BattalionLayout, ClearanceFromThePathSize)
{
    // The result is the next multiple of 8 strictly above the size, and at least 16: 16 gives 24,
    // 31.9 gives 32, and 5, whose next multiple is 8, is raised to 16.
    const std::pair<float, float> cases[] = {{20, 24}, {5, 16}, {0, 16}, {8, 16}, {16, 24}, {31.9f, 32}, {32, 40}};
    for (const auto& [size, clearance] : cases)
        EXPECT_EQ(BattalionClearance(size), clearance) << size;
}

TEST_F(Placement, ABattalionUsesNoMoreOffsetsThanItsMemberMaximum)
{
    GBattalionTemplate& t = company;
    t.MaxMemberCap = 8;
    t.InitialMemberCap = 8;
    // Twelve offsets in three rows of four, more than the eight members allowed, so that the cap
    // and not the formation sets the number.
    for (int i = 0; i < 12; ++i)
        t.Formations[12].push_back({static_cast<float>(i % 4) * 40.0f, static_cast<float>(i / 4) * 40.0f});
    t.DefaultFormation = 12;
    // Reads the next ID without using it up, which is why the battalion gets this same number.
    const uint32_t before = scenario.NextObjectID();
    std::shared_ptr<GBattalion> b = map->NewBattalion(nullptr, &t, 300, 300, 0, 1, 1, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ID, before);
    EXPECT_EQ(scenario.NextObjectID(), before + 1 + 8); // the battalion, then eight members
    int members = 0;
    for (int i = 0; i < map->SectorCount; ++i)
        members += map->sectors[i].players[1].creatures.count;
    EXPECT_EQ(members, 8);
    EXPECT_EQ(map->NewBattalion(nullptr, nullptr, 0, 0, 0, 0, 1, 0), nullptr);
}

TEST(PointDiffers, ByAnyCoordinate)
{
    // Each later line changes one coordinate only, so a comparison that skipped x, y or the level
    // would fail on its own line.
    EXPECT_FALSE(PointDiffers(1, 2, 0, 1, 2, 0));
    EXPECT_TRUE(PointDiffers(1, 2, 0, 1.5f, 2, 0));
    EXPECT_TRUE(PointDiffers(1, 2, 0, 1, 2.5f, 0));
    EXPECT_TRUE(PointDiffers(1, 2, 0, 1, 2, 1));
}

} // namespace
