// The map tick: timed height changes, relinking, garrison requests and units
// released from garrisons; and the battalions' heart beat.
#include "scenario/tests/fake_objects.h"

#include "game/battalion.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/state.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A tick works through queues that the tests fill by hand: height changes, relinks, garrison
// requests and released units. The queues of height changes and garrison requests hold IDs that
// the map resolves through this host, so an object has to be registered in objects to be found;
// relinks and released units carry pointers. The fakes record what they are offered or asked for,
// and a script counter shows how often the idle handler ran. The last test leaves the map out and
// drives battalion script handlers directly.
class TickHost : public GAIMapHost {
public:
    GMapObjectBase* FindObject(uint32_t id) const override
    {
        // An ID that is not registered gives null, which is how the tests stand in for an object
        // that is gone.
        auto found = objects.find(id);
        return found == objects.end() ? nullptr : found->second;
    }
    LuaState* MainState() const override { return L; }
    uint32_t StepCounter() const override { return 77; }
    // A fixed value that the garrison test expects to see passed on to the container.
    int FillBuffer() const override { return 1; }

    std::map<uint32_t, GMapObjectBase*> objects;
    LuaState* L = nullptr;
};

// A container that takes or refuses what it is offered.
struct Barracks : fake::BI {
    bool AddGarrisonUnit(GUnitCreature* unit, int buffer) override
    {
        // Logged before the decision, so refused offers appear in the list too.
        offered.push_back(unit->ID);
        offered_at = buffer;
        // The container marks the unit itself; the tick leaves an accepted unit alone.
        if (accept)
            unit->Flags |= Garrisoned;
        return accept;
    }
    bool accept = false;
    std::vector<uint32_t> offered;
    int offered_at = -1;
};

// A creature whose path requests succeed when it says so.
struct Walker : fake::Creature {
    bool FindPath(float x, float y, int32_t level, bool run) override
    {
        // The run flag is stored as 1 or 0 beside the position so one vector comparison covers the
        // request; the level is not recorded.
        requests.push_back({x, y, run ? 1.0f : 0.0f});
        return path_found;
    }
    bool path_found = false;
    std::vector<std::vector<float>> requests;
};

// The number of "OnIdle" calls so far, kept in the script global idle.
double Global(LuaState& L, const char* name)
{
    const LuaValue& value = L.GlobalValue(name);
    // -1 tells a missing or non-numeric global from a counter that is still 0.
    return value.tag == LUA_TNUMBER ? value.n : -1.0;
}
double IdleCalls(LuaState& L) { return Global(L, "idle"); }
// Scripts may only assign globals that exist.
void DefineGlobal(LuaState& L, const char* name)
{
    // The name goes on the stack first and the value second, then SetGlobal uses both.
    L.PushString(name);
    L.PushNumber(0.0f);
    L.SetGlobal();
}

class MapTick : public testing::Test {
protected:
    MapTick() : map(host, 0, "Tick", 32, 32)
    {
        testsupport::use_temporary_appdata();
        L.Open();
        host.L = &L;
        // The counter has to exist before the handler runs, since the handler assigns to it.
        DefineGlobal(L, "idle");
        const char* chunk = "return function(o) idle = idle + 1 end";
        EXPECT_EQ(L.Compile(chunk, std::strlen(chunk), "idle"), 0);
        // Running the chunk leaves its one result, the handler function, on top of the stack.
        EXPECT_EQ(L.CallFunction("idle", 0, 1), 0);
        // The reference keeps the function alive after the next line takes it off the stack.
        soldier.OnIdle = L.GetObjectRef(L.GetTop());
        L.SetTop(L.GetTop() - 1);
    }
    // Places the object and registers it with the host under the same ID. The map owns it; the
    // host only keeps the pointer.
    template <class T>
    T* Add(uint32_t id, float x, float y, int player = 1, GMapObjectBaseTemplate* t = nullptr)
    {
        T* o = fake::Place<T>(map, id, x, y, player, t);
        host.objects[id] = o;
        return o;
    }

    // Destruction runs in reverse: the map and its objects first, then the templates with their
    // script references, then the script state those references belong to.
    TickHost host;
    LuaState L;
    GUnitCreatureTemplate soldier{"Soldier"};
    GUnitBITemplate hall{"Hall"};
    GAIMap map;
};

TEST_F(MapTick, HeightModifiersStepTowardTheirEndThenGo)
{
    fake::Particle* lift = Add<fake::Particle>(5, 100.0f, 100.0f);
    // From 0 to 8 in 4 steps is 2 per tick. The fifth tick finds nothing left to do and the
    // elevation stays at 8.
    map.AddHeightModifier(5, 4, 0.0f, 8.0f);
    map.AddHeightModifier(6, 4, 0.0f, 8.0f); // no such object
    std::vector<float> heights;
    for (int step = 0; step < 5; ++step) {
        map.Tick();
        heights.push_back(lift->Elevation);
        if (step == 0)
            EXPECT_EQ(map.HeightModifiers.count(6), 0u) << "a missing object's entry is dropped";
    }
    EXPECT_EQ(heights, (std::vector<float>{2.0f, 4.0f, 6.0f, 8.0f, 8.0f}));
    EXPECT_TRUE(map.HeightModifiers.empty());
}

TEST_F(MapTick, RelinkedObjectsMoveIntoTheSectorOfTheirPosition)
{
    fake::Particle* moving = Add<fake::Particle>(5, 100.0f, 100.0f);
    // Writing X alone leaves the object in its old sector; the entry in RelinkSet makes the tick
    // move it. 700 / 512 gives sector column 1.
    moving->X = 700.0f;
    map.RelinkSet[5] = moving;
    map.Tick();
    EXPECT_TRUE(map.RelinkSet.empty());
    EXPECT_EQ(moving->Sector, &map.Sector(1, 0));
    EXPECT_EQ(map.Sector(1, 0).particles.head, moving);
    EXPECT_EQ(map.Sector(0, 0).particles.count, 0);
    EXPECT_FALSE(map.Sector(1, 0).bounds.IsEmpty()) << "bounds follow in the same tick";
}

TEST_F(MapTick, RefusedOrOrphanedGarrisonRequestsLeaveTheUnitIdle)
{
    auto* full = Add<Barracks>(1, 100.0f, 100.0f, 1, &hall);
    auto* open = Add<Barracks>(2, 100.0f, 100.0f, 1, &hall);
    open->accept = true;
    auto* refused = Add<fake::Creature>(10, 120.0f, 130.0f, 1, &soldier);
    refused->Action.Type = 0x2;
    auto* dest = new GCreatureDest{nullptr, nullptr, 400.0f, 400.0f, 0, 4.0f, nullptr};
    // The record is linked to the sector of its target, (400, 400), before the unit gets it.
    map.Sector(0, 0).LinkDest(dest);
    refused->Dest = dest;
    auto* taken = Add<fake::Creature>(11, 120.0f, 130.0f, 1, &soldier);
    auto* orphan = Add<fake::Creature>(12, 150.0f, 150.0f, 1, &soldier);
    auto* inside = Add<fake::Creature>(13, 150.0f, 150.0f, 1, &soldier);
    inside->Flags |= GMapObjectBase::Garrisoned;
    // Each pair is a container and a unit. Container 99 and unit 98 do not exist, and unit 13 is
    // already garrisoned when it is offered.
    map.GarrisonRequests = {{1, 10}, {2, 11}, {99, 12}, {1, 13}, {1, 98}};

    map.Tick();
    EXPECT_TRUE(map.GarrisonRequests.empty());
    // The request for the missing unit 98 reaches no container.
    EXPECT_EQ(full->offered, (std::vector<uint32_t>{10, 13}));
    EXPECT_EQ(full->offered_at, 1) << "the buffer the step fills";
    EXPECT_EQ(open->offered, (std::vector<uint32_t>{11}));
    EXPECT_EQ(refused->idled, 1);
    EXPECT_EQ(refused->Action.Type, ACTION_IDLE);
    // Stopping pulls the destination from (400, 400) back to where the unit stands.
    EXPECT_EQ(dest->x, 120.0f);
    EXPECT_EQ(dest->y, 130.0f);
    EXPECT_EQ(orphan->idled, 1) << "a container that is gone counts as a refusal";
    EXPECT_EQ(taken->idled, 0);
    EXPECT_EQ(inside->idled, 0) << "a garrisoned unit is not stopped";
    // The handler ran for units 10 and 12 only.
    EXPECT_EQ(IdleCalls(L), 2.0);
}

TEST_F(MapTick, ReleasedUnitsRejoinTheMapAndWalkOrIdle)
{
    auto* stuck = new Walker();
    auto* going = new Walker();
    for (Walker* w : {stuck, going}) {
        // These units are not placed through the fixture, so they start in no sector and need
        // their map, template and owner set by hand. The owner decides which player list they
        // join.
        w->Map = &map;
        w->Template = &soldier;
        w->owner = w->Player = 2;
        w->Flags |= GMapObjectBase::Garrisoned;
        w->X = 600.0f;
        w->Y = 700.0f;
        w->Dest = new GCreatureDest{nullptr, nullptr, 100.0f, 900.0f, 0, 4.0f, nullptr};
    }
    stuck->ID = 20;
    going->ID = 21;
    going->path_found = true;
    // The manual bit of the action flags goes to the search, not the action type.
    going->Action.Type = ACTION_MOVE;
    going->Action.Flags = GCreatureAction::Manual;
    stuck->Action.Type = ACTION_MOVE;
    // The list holds pointers, so the units need no entry in the host. After the tick they belong
    // to the sector they were linked into.
    map.ReleasedUnits = {stuck, going};

    map.Tick();
    EXPECT_TRUE(map.ReleasedUnits.empty());
    for (Walker* w : {stuck, going}) {
        EXPECT_EQ(w->Flags & GMapObjectBase::Garrisoned, 0u) << w->ID;
        // Position (600, 700) lies in sector (1, 1), and the destination (100, 900) in sector (0,
        // 1).
        EXPECT_EQ(w->Sector, &map.Sector(1, 1)) << w->ID;
        // Idling moves the record to where the unit stands.
        EXPECT_EQ(w->Dest->sector, w == going ? &map.Sector(0, 1) : &map.Sector(1, 1)) << w->ID;
        // Each unit asks once for a path to its stored destination, and only the one with the
        // manual bit asks to run.
        EXPECT_EQ(w->requests, (std::vector<std::vector<float>>{{100.0f, 900.0f, w == going ? 1.0f : 0.0f}}));
    }
    EXPECT_EQ(map.Sector(1, 1).players[2].creatures.count, 2);
    EXPECT_EQ(stuck->idled, 1);
    EXPECT_EQ(going->idled, 0);
    EXPECT_EQ(IdleCalls(L), 1.0);
}

TEST(BattalionHeartBeat, EveryBattalionWithAHandlerAndAFailingHandlerOnlyOnce)
{
    testsupport::use_temporary_appdata();
    LuaState L;
    L.Open();
    // Static because the message hook is a plain function pointer, so its lambda cannot capture a
    // local. It is cleared in case the test runs more than once in a process.
    static std::vector<std::string> errors;
    errors.clear();
    L.g->message_hook = [](const char* text) { errors.push_back(text); };
    DefineGlobal(L, "beats");
    DefineGlobal(L, "fails");
    // The failing handler counts itself before raising the error, so each attempt shows in fails.
    const char* chunk = "return function(b) beats = beats + 1 end, "
                        "function(b) fails = fails + 1 error('broken') end";
    ASSERT_EQ(L.Compile(chunk, std::strlen(chunk), "beats"), 0);
    ASSERT_EQ(L.CallFunction("beats", 0, 2), 0);
    GBattalionTemplate marching{"Marching"}, broken{"Broken"}, quiet{"Quiet"};
    // Two results are on the stack: the counting function below, the failing one on top.
    marching.OnBattalionHeartBeat = L.GetObjectRef(L.GetTop() - 1);
    broken.OnBattalionHeartBeat = L.GetObjectRef(L.GetTop());
    L.SetTop(L.GetTop() - 2);

    GTestSimHost host;

    GScenario scenario{host};
    GBattalion b[5];
    GBattalionTemplate* templates[5] = {&marching, &broken, &quiet, &broken, &marching};
    for (uint32_t k = 0; k < 5; ++k) {
        b[k].ID = 100 + k;
        b[k].Template = templates[k];
        scenario.Battalions().Insert(&b[k]);
    }
    const int top = L.GetTop();
    scenario.BattalionHeartBeat(&L);
    scenario.BattalionHeartBeat(&L);
    // The failing call must leave nothing behind on the script stack.
    EXPECT_EQ(L.GetTop(), top);
    // Two marching battalions times two beats make 4. The first failure empties the handler on the
    // shared template, so the other broken battalion and the second beat skip it, leaving one
    // failure and one message.
    EXPECT_EQ(Global(L, "beats"), 4.0);
    EXPECT_EQ(Global(L, "fails"), 1.0);
    EXPECT_TRUE(broken.OnBattalionHeartBeat.IsEmpty());
    EXPECT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors.front());
    // The battalions are locals destroyed before the scenario, so they are taken out while its
    // list still points at live objects.
    for (GBattalion& battalion : b)
        scenario.Battalions().Erase(battalion.ID);
}

} // namespace
