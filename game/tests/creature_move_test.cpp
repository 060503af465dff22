// Creature movement on a real path map: searches around walls and through
// teleporters, the reachability check, the friendly slow-down, path ends held
// by fighters, the push away from fighters and the render twin's turning.
#include "game/tests/unit_world.h"

#include "render/mesh.h"
#include "scene/twin_movement.h"

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

using unitworld::Units;

namespace {

// Creatures stand on a fixture map whose walls are written straight into the path grid, and
// heartbeats of a quarter second drive them, so a walk speed of 16 covers 4 units a step. Path
// cells are 8 units wide: x = 484 lies in cell 60. A heartbeat first takes PositionEnd over into X
// and Y and then sets the next PositionEnd, so the difference of the two is the step just planned.
// Grid changes have to be followed by a rebuild, and placing creatures by UpdateBounds, before a
// search or a neighbour scan is tested.
constexpr float kPi = 3.14159265f;

// The helpers place creatures, change the grid and run single steps without the map's tick. The
// constructor rebuilds the map at once, so a test that adds no wall can search straight away.
class Movement : public Units {
protected:
    Movement()
    {
        Rebuild();
    }
    // Blocks the path cells [x0, x1) x [y0, y1) and rebuilds the whole map.
    void Wall(int x0, int y0, int x1, int y1)
    {
        // The value 0 closes a cell. Wall(60, 0, 61, 100) therefore closes x from 480 to 488 and y
        // from 0 to 800 in map units.
        map.PathMap->core.level_grids[0].fill_rect(x0, y0, x1, y1, 0);
        Rebuild();
    }
    void Rebuild()
    {
        cpathmap& core = map.PathMap->core;
        // The region spans the full grid and the earlier rectangles stay in it, so a closed room
        // can be put together from several Wall calls.
        core.rebuild_region(0, 0, core.width, core.height, {}, {});
    }
    GUnitCreature* Creature(float x, float y, GUnitCreatureTemplate* t = nullptr)
    {
        // IDs count up from 1 within a test, which keeps them clear of the owners that tests
        // create under fixed IDs such as 500. Without a template the creature is a peasant.
        GUnitCreature* c = Make<GUnitCreature>(t ? *t : peasant, next++, x, y);
        c->Flags |= GMapObjectBase::BlocksPath;
        return c;
    }
    GUnitCreature* Fighter(float x, float y, GUnitCreatureTemplate* t = nullptr)
    {
        GUnitCreature* c = Creature(x, y, t);
        // The action type is enough to make it count as a fighter in the collision checks. It gets
        // no target, and the tests step the other creature instead.
        c->Action.Type = ACTION_ATTACK;
        return c;
    }
    void Step(GUnitCreature* c, int buffer = 0)
    {
        const bool flags[3] = {false, false, false};
        c->HeartBeat(buffer, flags, nullptr);
    }
    // The sector lists' bounds, as the map's tick leaves them.
    void UpdateBounds()
    {
        // FollowPath and HeartBeat are called directly here, so the bounds are refreshed by hand
        // once the creatures of a case are in place.
        for (int32_t k = 0; k < map.SectorCount; ++k)
            map.sectors[k].UpdateBounds();
    }
    // The peasant's radius is used whatever creature is being asked about.
    bool Passable(float x, float y) const { return map.PathMap->is_passable({x, y, 0}, peasant.PathingRadius); }
    // Steps until the creature is idle again; the positions it stood on.
    std::vector<std::pair<float, float>> WalkToIdle(GUnitCreature* c, int limit = 400)
    {
        std::vector<std::pair<float, float>> track;
        // The limit keeps a stuck creature from hanging the test. It then returns while still
        // moving, so callers check the action or the final position afterwards.
        for (int i = 0; i < limit && c->Action.Type != ACTION_IDLE; ++i) {
            Step(c);
            track.emplace_back(c->PositionEnd[0], c->PositionEnd[1]);
        }
        return track;
    }
    // A template that lives as long as the objects made from it.
    static GUnitCreatureTemplate& Brute()
    {
        // Being static, it carries its HeavyWeight from one test into the next, so a test that
        // depends on the value sets it first.
        static GUnitCreatureTemplate brute("Brute");
        return brute;
    }

    uint32_t next = 1;
};

TEST_F(Movement, FindPathSearchesTheGridForBlockingCreatures)
{
    Wall(60, 0, 61, 100);      // a wall with a way round above y = 800
    Wall(100, 10, 110, 11);    // a closed room: cells (101..108, 11..18)
    Wall(100, 19, 110, 20);
    Wall(100, 10, 101, 20);
    Wall(109, 10, 110, 20);
    const struct {
        const char* what;
        float x, y;
        bool found;
    } cases[] = {
        {"around the wall", 600, 400, true},
        {"into the wall", 484, 400, false},
        {"into the closed room", 840, 120, false},
        {"within its own cell", 403, 403, false},
        {"off the map", -20, 400, false},
    };
    // In cells, the start is (50, 50). The goal 484 falls in cell 60, the wall itself; (840, 120)
    // is cell (105, 15) inside the room; and (403, 403) is still cell (50, 50), so there is
    // nothing to search.
    for (const auto& k : cases) {
        GUnitCreature* c = Creature(400, 400);
        EXPECT_EQ(c->FindPath(k.x, k.y, 0, false), k.found) << k.what;
        if (!k.found) {
            // A failed search must leave neither a partial path to follow nor a destination entry
            // at a place the creature will not go to.
            EXPECT_TRUE(c->Path.empty()) << k.what;
            EXPECT_EQ(c->Dest->x, 400.0f) << k.what << ": Dest stays";
            continue;
        }
        // The straight line is cut by the wall, so a path with a single node would lead through
        // it.
        ASSERT_GT(c->Path.size(), 1u) << k.what;
        EXPECT_EQ(c->Path.back().x, k.x) << "the last node is the exact goal";
        EXPECT_EQ(c->Path.back().y, k.y);
        EXPECT_FALSE(c->Path.front().x == 400.0f && c->Path.front().y == 400.0f) << "the start is not a node";
        EXPECT_EQ(c->Dest->x, k.x);
        EXPECT_EQ(c->Dest->y, k.y);
    }
}

TEST_F(Movement, MoveOrdersTakeTheNearestPassableGoal)
{
    Wall(60, 0, 63, 100);
    const struct {
        const char* what;
        float x, y;
        float goal_x, goal_y;
    } cases[] = {
        {"an open goal", 600, 400, 600, 400},
        {"a goal inside the wall", 490, 403, 504, 384}, // the corner of the first open cell of the rings
    };
    // The goal (490, 403) is cell (61, 50) in a wall three cells thick. The ring around it is
    // closed too; the second ring reaches cell (63, 48), whose corner is 63 * 8 = 504 and 48 * 8 =
    // 384.
    for (const auto& k : cases) {
        GUnitCreature* c = Creature(400, 400);
        // The final argument is the formation ID that the creature must carry after the order.
        ASSERT_TRUE(c->MoveTo(&state.L, k.x, k.y, 0, false, false, 5)) << k.what;
        EXPECT_EQ(c->Path.back().x, k.goal_x) << k.what;
        EXPECT_EQ(c->Path.back().y, k.goal_y) << k.what;
        EXPECT_EQ(c->FormationID, 5u);
        EXPECT_TRUE(c->Action.Flags & GCreatureAction::Manual);
    }
}

TEST_F(Movement, DestinationsKeepTheirPlaceWithinASector)
{
    GUnitCreature* a = Creature(100, 100);
    GUnitCreature* b = Creature(120, 100);
    // Lists the owners of the destinations in one sector, in list order. An entry of neither
    // creature becomes a null pointer, so a stray one makes the comparison fail instead of being
    // passed over.
    auto order = [&](float x, float y) {
        std::vector<GUnitCreature*> found;
        for (GCreatureDest* d = map.SectorAt(x, y)->dests[0].head; d; d = d->next)
            found.push_back(d == a->Dest ? a : d == b->Dest ? b : nullptr);
        return found;
    };
    const std::vector<GUnitCreature*> both{a, b}, only_b{b}, only_a{a};
    ASSERT_EQ(order(100, 100), both);
    // The creature at the head of the list is the one that moves. Taking its entry out and
    // appending it again would put it behind the other, which the order check would show.
    ASSERT_TRUE(a->FindPath(200, 140, 0, false));
    EXPECT_EQ(order(100, 100), both) << "moved within the sector";
    EXPECT_EQ(a->Dest->x, 200.0f);
    // The new goal lies in another sector, so the entry has to leave the old list and join the new
    // one; staying in both would leave a stale destination behind.
    ASSERT_TRUE(a->FindPath(700, 140, 0, false));
    EXPECT_EQ(order(100, 100), only_b);
    EXPECT_EQ(order(700, 140), only_a);
}

TEST_F(Movement, ACreatureWalksAroundAWall)
{
    Wall(60, 0, 61, 100);
    GUnitCreature* c = Creature(400, 400);
    // The goal is level with the start, so the climb to y = 800 and back can come from the detour
    // alone.
    ASSERT_TRUE(c->MoveToLocation(&state.L, 600, 400, 0, false, false, false));
    const auto track = WalkToIdle(c);
    ASSERT_EQ(c->Action.Type, ACTION_IDLE);
    EXPECT_EQ(c->X, 600.0f);
    EXPECT_EQ(c->Y, 400.0f);
    float highest = 0.0f;
    // Checking the stops as well as the end catches a creature that cuts through the wall and
    // still arrives.
    for (const auto& [x, y] : track) {
        EXPECT_TRUE(Passable(x, y)) << x << ", " << y;
        highest = std::max(highest, y);
    }
    EXPECT_GE(highest, 800.0f) << "it went round the end of the wall";
}

// The fog of war reveals around a creature's last passable point: it starts
// where the creature is placed and follows it while it stands on passable ground.
TEST_F(Movement, TheLastPassablePointFollowsTheCreatureOverPassableGround)
{
    Wall(60, 0, 61, 100);
    GUnitCreature* c = Creature(400, 400);
    EXPECT_EQ(c->LastPassableX, 400.0f);
    EXPECT_EQ(c->LastPassableY, 400.0f);
    ASSERT_TRUE(c->MoveToLocation(&state.L, 440, 400, 0, false, false, false));
    WalkToIdle(c);
    ASSERT_EQ(c->X, 440.0f);
    EXPECT_EQ(c->LastPassableX, 440.0f);
    EXPECT_EQ(c->LastPassableY, 400.0f);
    // Pushed into the wall, it keeps the last point it could stand on.
    ASSERT_FALSE(Passable(484.0f, 400.0f));
    // PositionEnd is written directly because SetLocation would move the last passable point as
    // well. The next heartbeat takes 484 over into X, finds the ground closed and leaves the point
    // at 440.
    c->PositionEnd[0] = 484.0f;
    Step(c);
    EXPECT_EQ(c->X, 484.0f);
    EXPECT_EQ(c->LastPassableX, 440.0f);
    // Placing a creature resets the point at once, with no heartbeat in between.
    c->SetLocation(300.0f, 200.0f, 0);
    EXPECT_EQ(c->LastPassableX, 300.0f);
    EXPECT_EQ(c->LastPassableY, 200.0f);
}

TEST_F(Movement, TheSameGoalSearchesNoSecondTime)
{
    GUnitCreature* c = Creature(400, 400);
    ASSERT_TRUE(c->FindPath(600, 420, 0, false));
    // The value marks this very path: if it is still there after the second call, the nodes were
    // kept and not built again.
    c->Path.front().wait = 77; // a searched path would not carry it
    ASSERT_TRUE(c->FindPath(600, 420, 0, false));
    EXPECT_EQ(c->Path.front().wait, 77u);
    // A goal 20 units away is a different one, so a new path replaces the marked one and its first
    // node has no wait.
    ASSERT_TRUE(c->FindPath(600, 440, 0, false));
    EXPECT_EQ(c->Path.front().wait, 0u);
}

TEST_F(Movement, AFormationMoveArrivesFacingItsEndFacing)
{
    const struct {
        const char* what;
        float facing[2];
        float forward[2];
    } cases[] = {
        {"with an end facing", {0, -1}, {0, -1}},
        {"without one it faces its way", {0, 0}, {1, 0}},
    };
    float y = 100;
    for (const auto& k : cases) {
        // Each case gets its own lane, 60 units from the one before, so that creatures left over
        // from earlier cases do not affect it.
        y += 60;
        GUnitCreature* c = Creature(400, y);
        // Ten units take two steps of 4 and a last one of 2, so the creature must land exactly on
        // the goal and not overshoot. A zero end facing counts as none.
        ASSERT_TRUE(c->MoveToLocation(&state.L, 410, y, 0, false, false, false));
        c->PathEndFacing[0] = k.facing[0];
        c->PathEndFacing[1] = k.facing[1];
        WalkToIdle(c);
        EXPECT_EQ(c->X, 410.0f) << k.what;
        EXPECT_EQ(c->Forward2d[0], k.forward[0]) << k.what;
        EXPECT_EQ(c->Forward2d[1], k.forward[1]) << k.what;
        EXPECT_EQ(c->Forward[1], k.forward[1]) << k.what;
    }
}

TEST_F(Movement, PortalsHandTheCreatureOnOrQueueItForTheOwner)
{
    // The search lets every owner pass; the manual order asks the owner itself.
    map.PathMap->core.set_owner_test({[](const void*, uint32_t, int32_t) { return true; }});
    GUnitBI* gate = Make(knight, 500, 900, 900);
    Wall(64, 0, 65, 128); // two halves, joined only by the teleporter
    // Owner 0 stands for a teleporter without an owner, which is passed without asking anyone.
    for (const uint32_t owner : {0u, gate->ID}) {
        SCOPED_TRACE(owner ? "with an owner" : "without an owner");
        // Both possible owners are cleared, since the teleporter of the previous round joins the
        // same two points and would otherwise offer the unowned way again.
        map.PathMap->core.destroy_teleporter(0);
        map.PathMap->core.destroy_teleporter(gate->ID);
        ASSERT_TRUE(map.PathMap->create_teleporter(owner, {320, 400, 0}, {720, 400, 0}, ~0u, ~0u, 3));
        map.PathMap->pending.clear();
        Rebuild();
        map.GarrisonRequests.clear();
        GUnitCreature* c = Creature(300, 400);
        ASSERT_TRUE(c->MoveToLocation(&state.L, 760, 400, 0, false, false, false));
        if (!owner) {
            WalkToIdle(c);
            EXPECT_EQ(c->X, 760.0f);
            EXPECT_EQ(c->Y, 400.0f);
            EXPECT_TRUE(map.GarrisonRequests.empty());
            continue;
        }
        // The entrance is 20 units away, about five steps, so 40 is ample. The loop stops at the
        // first request, before further steps could change the state checked below.
        for (int i = 0; i < 40 && map.GarrisonRequests.empty(); ++i)
            Step(c);
        ASSERT_EQ(map.GarrisonRequests.size(), 1u);
        // The request names the owner first and the creature second.
        EXPECT_EQ(map.GarrisonRequests[0], std::make_pair(gate->ID, c->ID));
        EXPECT_EQ(c->X, 720.0f) << "it stands on the portal's far end";
        EXPECT_EQ(c->Y, 400.0f);
        ASSERT_FALSE(c->Path.empty());
        EXPECT_EQ(c->Path.front().wait, 3u) << "the portal's wait moves on";

        // The owner holds it for the wait, lets it out on the far side, and it walks on from there.
        map.GarrisonRequests.clear();
        map.Tick(); // its move to the far sector; the owner's tick takes it in
        // From here the gate's heartbeats count the wait down. Four of them cover the wait of 3,
        // after which the creature is in ReleasedUnits, and the map's tick has to run before it
        // can step again.
        ASSERT_TRUE(gate->AddGarrisonUnit(c, 0));
        const bool flags[3] = {false, false, false};
        for (int i = 0; i < 4; ++i)
            gate->HeartBeat(0, flags, nullptr);
        ASSERT_EQ(map.ReleasedUnits.size(), 1u);
        map.Tick();
        Step(c);
        EXPECT_GT(c->X, 700.0f) << "no step back to where it entered";
        WalkToIdle(c);
        EXPECT_EQ(c->X, 760.0f);
        EXPECT_EQ(c->Y, 400.0f);

        // A manual order checks the owner's room itself.
        GUnitCreature* d = Creature(300, 400);
        // With no manual room the manual search must fail, while the ordinary one still passes
        // through the owner test installed above. The failing search comes first, so the second
        // one cannot reuse a path to the same goal.
        knight.GarrisonManualCap = 0;
        EXPECT_FALSE(d->FindPath(760, 400, 0, true));
        EXPECT_TRUE(d->FindPath(760, 400, 0, false));
        knight.GarrisonManualCap = 60;
    }
}

TEST_F(Movement, TheMapsSearchesPassATeleporterWhileItsOwnerHasRoom)
{
    // The map's own owner test: the owner is looked up in the map's scenario.
    GUnitBI* gate = Make(knight, 500, 900, 900);
    class Post : public GUnitObject {}; // not bare-interactive: never room
    Post post;
    post.ID = 501;
    // The map finds owners by ID in this list. The object lives on the stack, so its entry is
    // erased before the test ends.
    scenario.MapObjects().Insert(&post);
    Wall(64, 0, 65, 128); // two halves, joined only by the teleporter
    const struct {
        const char* what;
        uint32_t owner;
        int32_t cap, manual_cap;
        bool search, manual;
    } cases[] = {
        {"room for both", gate->ID, 5, 60, true, true},
        {"no room for a search", gate->ID, 0, 60, false, true},
        {"no room for a manual order", gate->ID, 5, 0, true, false},
        {"an owner that is not in the scenario", 404, 5, 60, false, false},
        {"an owner that is not bare-interactive", post.ID, 5, 60, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        knight.GarrisonCap = k.cap;
        knight.GarrisonManualCap = k.manual_cap;
        // Any of the three may own the teleporter left by the previous case, and a leftover one
        // would open a way that the current case expects to be shut.
        for (const uint32_t id : {gate->ID, post.ID, 404u})
            map.PathMap->core.destroy_teleporter(id);
        ASSERT_TRUE(map.PathMap->create_teleporter(k.owner, {320, 400, 0}, {720, 400, 0}, ~0u, ~0u, 3));
        map.PathMap->pending.clear();
        Rebuild();
        const cpath_owner_test& test = map.PathMap->core.owner_test;
        // The second argument selects the limit: 0 asks for GarrisonCap, as a search does, and 1
        // for GarrisonManualCap. The two are set apart in the cases so that a mix-up shows.
        EXPECT_EQ(test(k.owner, 0), k.search);
        EXPECT_EQ(test(k.owner, 1), k.manual);
        GUnitCreature* c = Creature(300, 400);
        EXPECT_EQ(c->FindPath(760, 400, 0, false), k.search) << "the only way is through the teleporter";
    }
    knight.GarrisonCap = 5;
    knight.GarrisonManualCap = 60;
    scenario.MapObjects().Erase(post.ID);
}

TEST_F(Movement, AGoalThatBecomesUnreachableEndsTheMove)
{
    GUnitCreature* c = Creature(400, 400);
    ASSERT_TRUE(c->MoveToLocation(&state.L, 600, 400, 0, false, false, false));
    // The four walls close a box of cells 70 to 79 by 45 to 55 around the goal, which is cell (75,
    // 50). The path was found before, so the next step has to notice that it no longer leads
    // anywhere.
    Wall(70, 45, 80, 46);
    Wall(70, 55, 80, 56);
    Wall(70, 45, 71, 56);
    Wall(79, 45, 80, 56);
    Step(c);
    EXPECT_EQ(c->Action.Type, ACTION_IDLE);
    EXPECT_TRUE(c->Path.empty());
    EXPECT_EQ(c->PositionEnd[0], 400.0f) << "it does not move";
}

TEST_F(Movement, FollowersSlowDownBehindFriends)
{
    const struct {
        const char* what;
        float gap;
        float leader_facing;
        bool leader_runs;
        float step;
    } cases[] = {
        {"close behind", 10, 1, false, 2.0f * 10.0f / 28.0f},
        {"at the following distance", 14, 1, false, 1.0f},
        {"out of reach", 20, 1, false, 4.0f},
        {"behind a runner", 10, 1, true, 4.0f * 10.0f / 28.0f},
        {"the leader comes the other way", 10, -1, false, 4.0f},
        {"the friend is behind", -10, 1, false, 4.0f},
    };
    float y = 100;
    for (const auto& k : cases) {
        y += 60;
        GUnitCreature* leader = Creature(300, y);
        GUnitCreature* follower = Creature(300 - k.gap, y);
        ASSERT_TRUE(leader->MoveToLocation(&state.L, 800, y, 0, false, false, false));
        leader->Action.Flags |= k.leader_runs ? GCreatureAction::Run : 0;
        // Set after the order, so the facing of the case is the one the follower sees. The leader
        // takes no step that could turn it.
        leader->Forward2d[0] = k.leader_facing;
        ASSERT_TRUE(follower->MoveToLocation(&state.L, 800, y, 0, false, false, false));
        UpdateBounds();
        ASSERT_TRUE(follower->FollowPath(follower->WalkSpeed));
        // Within 14 units the step shrinks with the gap: 2 * 10 / 28 is about 0.71, and 2 * 14 /
        // 28 is 1. A running leader doubles the 2 to 4, giving about 1.43. Beyond that distance
        // the full 4 units apply.
        EXPECT_NEAR(follower->PositionEnd[0] - follower->X, k.step, 1e-4f) << k.what;
    }
}

TEST_F(Movement, APathEndHeldByFightersStopsOneStepShort)
{
    Brute().HeavyWeight = 1;
    const struct {
        const char* what;
        bool heavy_walker;
        float fighter_x;
        bool moved;
    } cases[] = {
        {"a fighter on the end", false, 305.5f, false},
        {"a heavy walker passes a light fighter", true, 305.5f, true},
        {"a fighter beside the end", false, 309, true},
    };
    float y = 100;
    for (const auto& k : cases) {
        y += 60;
        Fighter(k.fighter_x, y);
        GUnitCreature* c = Creature(301, y, k.heavy_walker ? &Brute() : nullptr);
        // The end is 4 units away, exactly one step at speed 16, so this single call decides
        // whether the end may be taken. A fighter at 305.5 is half a unit from it, one at 309 is
        // 4.
        ASSERT_TRUE(c->FindPath(305, y, 0, false)) << k.what;
        UpdateBounds();
        EXPECT_EQ(c->FollowPath(16), k.moved) << k.what;
        EXPECT_EQ(c->PositionEnd[0], k.moved ? 305.0f : 301.0f) << k.what;
        // A blocked creature gives up the path as well, so it does not try the held end again at
        // the next step.
        EXPECT_TRUE(c->Path.empty()) << k.what;
    }
}

TEST_F(Movement, FightersPushCreaturesAsideByTheCollisionForce)
{
    Brute().HeavyWeight = 1;
    const struct {
        const char* what;
        float speed; // 0: idle
        bool heavy;
        bool friendly_collision;
        bool wall;
        bool pushed;
    } cases[] = {
        {"an idle creature", 0, false, true, false, true},
        {"a walker", 16, false, true, false, true},
        {"a fast runner", 40, false, true, false, true},
        {"a heavy creature and a light fighter", 0, true, true, false, false},
        {"a fighter without friendly collision", 0, false, false, false, false},
        {"a wall where the push ends", 0, false, true, true, false},
    };
    float y = 100;
    for (const auto& k : cases) {
        y += 60;
        peasant.FriendlyCollision = k.friendly_collision;
        // Cell 13 begins at x = 104. A push of 2.5 from 103 would end at 105.5 inside it, so the
        // creature must stay put. Three rows are closed to cover a push that is slightly off the
        // horizontal.
        if (k.wall)
            Wall(13, static_cast<int>(y / 8) - 1, 14, static_cast<int>(y / 8) + 2);
        Fighter(100, y);
        GUnitCreature* c = Creature(103, y, k.heavy ? &Brute() : nullptr);
        if (k.speed > 0) {
            c->WalkSpeed = k.speed;
            // The goal lies straight along y while the fighter stands to the side along x, which
            // keeps the share of the push apart from the share of the walk.
            ASSERT_TRUE(c->MoveToLocation(&state.L, 103, y + 200, 0, false, false, false)) << k.what;
        }
        UpdateBounds();
        Step(c);
        const float dx = c->PositionEnd[0] - c->X, dy = c->PositionEnd[1] - c->Y;
        if (!k.pushed) {
            EXPECT_EQ(dx, 0.0f) << k.what;
            EXPECT_EQ(dy, k.speed * 0.25f) << k.what;
            continue;
        }
        // The push sets the length of the whole step instead of adding to it: at speed 40 the
        // creature would walk 10 units, yet it moves 2.5 like the idle one.
        EXPECT_NEAR(std::hypot(dx, dy), 2.5f, 1e-5f) << k.what;
        EXPECT_GT(dx, 0.0f) << k.what << ": away from the fighter";
        EXPECT_EQ(dy > 0.0f, k.speed > 0) << k.what << ": along its way";
    }
    peasant.FriendlyCollision = 1;
}

TEST_F(Movement, TheTwinTurnsAtTheTurnSpeedAndShowsTheSightRadius)
{
    // Static, so that it outlives the creatures and twins that point to it.
    static GMesh mesh;
    peasant.FogofWarView = 90;
    const struct {
        const char* what;
        bool ai;
        int32_t player;
        float sight;
    } cases[] = {{"unit AI on", true, 1, 90}, {"unit AI off, another player", false, 2, 0}};
    for (const auto& k : cases) {
        host.settings.EnableUnitAI = k.ai;
        GUnitCreature* c = Make<GUnitCreature>(peasant, next++, 100, 100, k.player);
        c->CurMesh = &mesh;
        c->Flags &= ~GMapObjectBase::BlocksPath;
        c->Action.Type = ACTION_MOVE; // the order itself is refused without the AI
        // The goal lies along y while the creature starts out facing along x, so the twin has a
        // quarter turn to make.
        c->Path.assign(1, GCreaturePathNode{100, 300, 0});
        Step(c);
        GFXModeledObject* twin = c->Twins[0];
        ASSERT_NE(twin, nullptr) << k.what;
        EXPECT_EQ(twin->viewRadius, k.sight) << k.what;
        auto* straight = dynamic_cast<GFXMapObjectMovement_Strait*>(twin->movement.get());
        ASSERT_NE(straight, nullptr) << k.what;
        EXPECT_EQ(straight->from[1], 100.0f);
        EXPECT_EQ(straight->to[1], 104.0f);
        // The turning movement derives from the straight one, so the cast above succeeds for both
        // and this one tells them apart.
        auto* turning = dynamic_cast<GFXMapObjectMovement_StraitAndTurning*>(straight);
        if (!k.ai) {
            EXPECT_EQ(turning, nullptr) << k.what;
            continue;
        }
        // 180 degrees a second: 45 a step, then the rest.
        ASSERT_NE(turning, nullptr);
        EXPECT_EQ(turning->fromForward[0], 1.0f);
        EXPECT_NEAR(turning->toForward[0], std::cos(kPi / 4), 1e-6f);
        EXPECT_NEAR(turning->toForward[1], std::sin(kPi / 4), 1e-6f);
        EXPECT_EQ(c->Forward[1], 1.0f) << "the simulation faces its way at once";
        Step(c);
        // Fetched again from the twin, because a step may put a new movement object in place of
        // the one read before.
        turning = dynamic_cast<GFXMapObjectMovement_StraitAndTurning*>(twin->movement.get());
        ASSERT_NE(turning, nullptr);
        EXPECT_NEAR(turning->toForward[0], std::cos(kPi / 2), 1e-6f);
        EXPECT_NEAR(turning->toForward[1], 1.0f, 1e-6f);
        Step(c);
        // The exact type is compared, as a cast to the straight type would accept a turning
        // movement too. Two steps of 45 degrees used up the quarter turn.
        EXPECT_EQ(typeid(*twin->movement), typeid(GFXMapObjectMovement_Strait)) << "turned";
    }
    host.settings.EnableUnitAI = true;
}

TEST_F(Movement, HiddenCreaturesReleaseTheirTwin)
{
    static GMesh mesh;
    // The creature belongs to player 2, so both ways of hiding it apply to the local player.
    GUnitCreature* c = Make<GUnitCreature>(peasant, next++, 100, 100, 2);
    c->CurMesh = &mesh;
    Step(c);
    ASSERT_NE(c->Twins[0], nullptr);
    peasant.VisibleOnlyByOwner = 1; // the local player is 1
    Step(c);
    EXPECT_EQ(c->Twins[0], nullptr);
    peasant.VisibleOnlyByOwner = 0;
    peasant.HideInFogofWar = 1;
    // The twin is already gone at this point, so the next check shows that fog keeps a new one
    // from being made.
    scenario.SetFogOfWar(true); // a new map is fogged everywhere
    Step(c);
    EXPECT_EQ(c->Twins[0], nullptr);
    scenario.SetFogOfWar(false);
    // HideInFogofWar is still set; lifting the fog is enough to bring the twin back.
    Step(c);
    EXPECT_NE(c->Twins[0], nullptr);
}

} // namespace
