// Buildings: the gestation queue and its population hold, the finishing
// handler, removal by name, the period rule and the thorough hash.
#include "game/tests/unit_world.h"

namespace {

using unitworld::Units;

const bool no_turn[3] = {false, false, false};

// A period is the time in seconds times the rate times four, with fractions dropped: 1.5 x 10 x 4
// is 60, and 0.3 x 4 is 1.2, which gives 1. Converting a float outside the range of uint32_t is
// undefined in C++, so a negative product has to become 0 and a huge one the largest value before
// the conversion.
TEST(Gestation, PeriodsAreFourStepsASecondAtTheRate)
{
    EXPECT_EQ(GestationPeriod(1.5f, 10.0f), 60u);
    EXPECT_EQ(GestationPeriod(1.0f, 10.0f), 40u);
    EXPECT_EQ(GestationPeriod(1.0f, 0.3f), 1u);
    EXPECT_EQ(GestationPeriod(1.0f, -2.0f), 0u);
    EXPECT_EQ(GestationPeriod(1.0f, 1e30f), 0xFFFFFFFFu);
}

// The queue works on its front entry alone. "Other" needs just 2 steps but is still there after
// 40, since it waits behind "Train". An entry without a template is not queued.
TEST_F(Units, AnEntryFinishesOnItsLastStepAtTheFront)
{
    hall.OnGestationFinished = Function("done = '' function finished(b, t, n) done = done .. t .. '/' .. n .. ';' end",
                                        "finished", {"done"});
    auto* b = Make<GUnitBuilding>(hall, 1);
    b->AddGestatingUnit(&peasant, "Train", 40, 0);
    b->AddGestatingUnit(&peasant, "Other", 2, 0);
    b->AddGestatingUnit(nullptr, "Nothing", 2, 0);
    ASSERT_EQ(b->GestationList.size(), 2u);
    for (int step = 1; step < 40; ++step)
        b->HeartBeat(0, no_turn, nullptr);
    // After 39 of 40 steps the entry must still be in the queue; the step that brings Elapsed to
    // the period is also the one that removes it and calls the handler.
    EXPECT_EQ(b->GestationList.front().Elapsed, 39u);
    b->HeartBeat(0, no_turn, nullptr);
    ASSERT_EQ(b->GestationList.size(), 1u);
    EXPECT_EQ(b->GestationList.front().Name, "Other");
    EXPECT_EQ(Output("out(done)"), (std::vector<std::string>{"Peasant/Train;"}));
}

// An entry that needs population the owner doesn't have is held eight steps before its end and
// goes on from there once there is room. Short entries are held at 0, as the subtraction must not
// go below zero: 40 gives 32, 9 gives 1, 6 gives 0.
TEST_F(Units, WithoutPopulationRoomProgressStopsEightStepsShort)
{
    struct row {
        uint32_t period;
        uint32_t held_at;
    };
    for (const row r : {row{40, 32}, row{6, 0}, row{9, 1}}) {
        peasant.PopValue = 1;
        // Each row makes another building, so the ID is taken from the number already made to keep
        // it unique.
        auto* b = Make<GUnitBuilding>(hall, static_cast<uint32_t>(made.size() + 1));
        GPlayer& owner = *scenario.Players()[1];
        // Set after the building was made, so that what its construction added to the owner
        // doesn't count. 5 of 5 leaves no room for the peasant's 1.
        owner.Population = 5;
        owner.PopulationCap = 5;
        b->AddGestatingUnit(&peasant, "Train", r.period, 0);
        // 50 steps are more than the longest period, so an entry that wasn't held would have
        // finished by now.
        for (int i = 0; i < 50; ++i)
            b->HeartBeat(0, no_turn, nullptr);
        EXPECT_EQ(b->GestationList.front().Elapsed, r.held_at) << r.period;
        owner.PopulationCap = 6;
        // The hold costs no progress: the remaining 8, 6 and 8 steps are enough. The loop stops
        // one short to show that the entry doesn't finish early.
        const uint32_t left = r.period - r.held_at;
        for (uint32_t i = 1; i < left; ++i)
            b->HeartBeat(0, no_turn, nullptr);
        EXPECT_EQ(b->GestationList.size(), 1u) << r.period;
        b->HeartBeat(0, no_turn, nullptr);
        EXPECT_TRUE(b->GestationList.empty()) << r.period << ": " << left << " more steps";
    }
}

// An error in the handler must not leave the entry in front, or the queue would be stuck. The
// handler is emptied on the template, so it is gone for every building of this kind.
TEST_F(Units, AFailingHandlerIsClearedAndTheEntryStillGoes)
{
    hall.OnGestationFinished = Function("function broken() error('x') end", "broken");
    auto* b = Make<GUnitBuilding>(hall, 1);
    b->AddGestatingUnit(&peasant, "Train", 1, 0);
    b->HeartBeat(0, no_turn, nullptr);
    EXPECT_TRUE(b->GestationList.empty());
    EXPECT_TRUE(hall.OnGestationFinished.IsEmpty());
}

// The queue is searched from the back, so cancelling takes the entry that has waited least and
// spares the one in progress. The last argument sets Elapsed and serves here to tell the two
// entries named "A" apart: the one with 3 goes, the one with 1 stays.
TEST_F(Units, RemovalTakesTheLaterOfTwoEqualNames)
{
    auto* b = Make<GUnitBuilding>(hall, 1);
    // The building has to be selected for its owner to be told of the change through
    // GestationChanged.
    scenario.Players()[1]->Selection.Entries.push_back({b, nullptr});
    b->AddGestatingUnit(&peasant, "A", 10, 1);
    b->AddGestatingUnit(&peasant, "B", 10, 2);
    b->AddGestatingUnit(&peasant, "A", 10, 3);
    EXPECT_TRUE(scenario.Players()[1]->GestationChanged);
    EXPECT_TRUE(b->RemoveGestatingUnit("A"));
    ASSERT_EQ(b->GestationList.size(), 2u);
    EXPECT_EQ(b->GestationList[0].Elapsed, 1u);
    EXPECT_EQ(b->GestationList[1].Name, "B");
    EXPECT_FALSE(b->RemoveGestatingUnit("C"));
    EXPECT_EQ(b->GestationList.size(), 2u);
}

TEST_F(Units, ANewBuildingHasTheTemplatesSpawnPointAndNoRallyPoint)
{
    hall.SpawnPoint[0] = 3.0f;
    auto* b = Make<GUnitBuilding>(hall, 1);
    EXPECT_EQ(b->SpawnPoint[0], 3.0f);
    EXPECT_EQ(b->SpawnPoint[1], 0.0f);
    // Level -1 marks a rally point that isn't set; 0 can't serve for that, as it is a valid level.
    EXPECT_EQ(b->RallyLocation.Level, -1);
    EXPECT_EQ(b->RallyTargetID, 0u);
    EXPECT_EQ(b->Level, 1);
    EXPECT_EQ(map.SectorAt(100, 100)->players[1].buildings.head, b);
    EXPECT_EQ(scenario.Players()[1]->Buildings.count(1), 1u);
}

// Buildings with the same queue must agree on the hash, and a different number of entries must
// show in it. The period of 100 keeps entries from finishing during the one step.
TEST_F(Units, TheThoroughHashCountsTheEntries)
{
    host.settings.DoThoroughOutofSyncCheck = true;
    auto hash_with = [&](int entries) {
        auto* b = Make<GUnitBuilding>(hall, 1, 100, 100);
        for (int i = 0; i < entries; ++i)
            b->AddGestatingUnit(&peasant, "T", 100, 0);
        uint32_t h = 0;
        b->HeartBeat(0, no_turn, &h);
        // The building leaves its sector before it is dropped from the list, so the sector isn't
        // left with a stale pointer and the next building starts under the same conditions with
        // the same ID.
        b->UnlinkFromSector(b->Sector);
        made.pop_back();
        return h;
    };
    const uint32_t three = hash_with(3);
    EXPECT_EQ(hash_with(3), three) << "the same building hashes the same";
    EXPECT_NE(hash_with(2), three);
}

// The summary adds one row per name to the table on top of the stack and returns whether it added
// any. An empty queue returns false.
TEST_F(Units, TheGestationSummaryGroupsTheQueueByName)
{
    auto* b = Make<GUnitBuilding>(hall, 1);
    EXPECT_FALSE([&] {
        int counter = 0;
        state.L.PushNewTable();
        const bool any = b->PushGestationSummary(&state.L, LUA_THANDLE, counter, LuaValue());
        state.L.SetTop(state.L.GetTop() - 1);
        return any;
    }());
    for (const char* name : {"B", "A", "B"})
        b->AddGestatingUnit(&peasant, name, 10, 0);
    state.L.DeclareGlobal("rows", LuaValue());
    // SetGlobal needs the name below the value, so the name is pushed before the table that the
    // summary fills.
    state.L.PushCString("rows");
    state.L.PushNewTable();
    // The counter holds the last index in use and is moved on for each row: from 4, the two names
    // get rows 5 and 6. Rows are ordered by name, so "A" comes first although "B" was queued
    // first; "B" counts 2 and is active because it is at the front.
    int counter = 4;
    EXPECT_TRUE(b->PushGestationSummary(&state.L, LUA_THANDLE, counter, LuaValue::Number(9)));
    state.L.SetGlobal();
    EXPECT_EQ(counter, 6);
    EXPECT_EQ(Output("for i = 5, 6 do local r = rows[i] out(r.ActionerName, r.Count, r.Active, r.LIndex, r.Icon) end"),
              (std::vector<std::string>{"A 1 false 9 nil", "B 2 true 9 nil"}));
}

// CollectActioners puts the state of the queue onto entries that exist already, whether at the top
// or one level down.
TEST_F(Units, TheQueueCountsOnTheActionerEntriesOfItsNames)
{
    auto* b = Make<GUnitBuilding>(hall, 1);
    GActionerEntries entries;
    entries["Train"].SubEntries["Levy"];
    entries["Idle"];
    for (const char* name : {"Levy", "Train", "Levy", "Unknown"})
        b->AddGestatingUnit(&peasant, name, 8, 0);
    // 2 of 8 steps make the 0.25 expected below. The progress goes to "Levy", whose entry is at
    // the front; "Train" is counted but not active.
    b->GestationList[0].Elapsed = 2;
    b->CollectActioners(&state.L, entries, nullptr);
    const GActionerEntry& levy = entries["Train"].SubEntries["Levy"];
    EXPECT_EQ(levy.GestationCount, 2) << "sub-entries are found by name too";
    EXPECT_TRUE(levy.Active) << "the front entry marks progress";
    EXPECT_FLOAT_EQ(levy.PercentComplete, 0.25f);
    EXPECT_EQ(entries["Train"].GestationCount, 1);
    EXPECT_FALSE(entries["Train"].Active);
    EXPECT_EQ(entries["Idle"].GestationCount, 0);
    EXPECT_EQ(entries.size(), 2u) << "a queued name without an entry adds none";
}

} // namespace
