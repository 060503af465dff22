// The running scenario: the order of its construction and destruction, its
// players, maps, ID table and counters, selections and queued sounds.
#include "scenario/scenario.h"

#include "audio/audio_system.h"
#include "audio/sound_effect.h"
#include "game/unit_bi.h"
#include "scenario/tests/fake_objects.h"
#include "script/tests/lib_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"
#include "scene/map_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using calls = std::vector<std::string>;

// A host that notes, in one list in order, what the scenario asked of it.
struct RecordingHost : GTestSimHost {
    // Host calls and the start script's note calls share this one list, so a test can compare the
    // order of both with a single vector.
    GSimSettings Settings() const override
    {
        log.push_back("settings");
        return settings;
    }
    void PlayerColor(int slot, bool minimap, float out[3]) override
    {
        // Slots 9 to 29 have no entry, so operator[] adds a zeroed array for them. That is where
        // the black colours come from, and why each table grows from 9 to 30 entries.
        const auto& colour = colour_tables[minimap][slot]; // a missing entry is added
        std::copy(colour.begin(), colour.end(), out);
    }
    void ResetStepAccumulator() override { log.push_back("accumulator"); }
    void SeedRandom(uint32_t seed) override { log.push_back("seed " + std::to_string(seed)); }
    GTemplateRegistry* Registry() override
    {
        log.push_back("templates");
        return nullptr;
    }

    // Mutable because Settings() is const and still has to leave its mark in the list.
    mutable calls log;
    std::map<int, std::array<float, 3>> colour_tables[2]; // PlayerColor, PlayerMiniMapColor
};
// Note is a plain function with no fixture to hand, so it reaches the current test's host through
// this pointer. It is valid only between SetUp and TearDown.
RecordingHost* engine = nullptr;

// The script function "note" adds its first argument to the host's list. Returning 0 tells Lua
// that no results were pushed.
int Note(LuaState* L)
{
    engine->log.push_back(L->ToString(1));
    return 0;
}

// The member order matters. in_work needs the path of work, and since members are destroyed in
// reverse, the working directory guard goes before the directory itself.
class Scenarios : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This and the script state must be in place before a test makes its scenario, because the
        // constructor already runs the start script and writes to the log.
        testsupport::use_temporary_appdata();
        engine = &fake;
        fake.main_state = &script.L;
        script.L.RegisterFunction("note", Note);
        // The third component carries the slot number, so a test can tell which table entry a
        // player received: slot 8 gives 8.0.
        for (int slot = 0; slot < 9; ++slot) // the default tables have nine entries
            fake.colour_tables[0][slot] = fake.colour_tables[1][slot] = {0.5f, 0.25f, float(slot)};
    }
    void TearDown() override { engine = nullptr; }

    // Call this before making the scenario, which reads the file once during construction. The
    // relative path resolves inside the temporary working directory.
    void WriteStartScript(const std::string& text) { work.write("Resource/Scripts/ScenarioStartup.fus", text); }
    // The type name of a global.
    std::string Global(const char* name)
    {
        LuaState& L = script.L;
        // GetGlobal pushes a value. Setting the top back afterwards leaves the stack as it was, so
        // a check cannot disturb later script calls.
        const int top = L.GetTop();
        L.GetGlobal(name);
        std::string type = L.TypeName(L.Type(-1));
        L.SetTop(top);
        return type;
    }

    testsupport::temp_dir work;
    testsupport::scoped_cwd in_work{work.path()};
    libtest::ScriptState script{false};
    RecordingHost fake;
};

TEST_F(Scenarios, ConstructionRunsTheStartScriptBeforeSeedingAndMakesPlayersLast)
{
    // The note is made only if Objects is still nil at that moment. If the constructor created the
    // table before running the script, the entry would be missing from the list below.
    WriteStartScript("if Objects == nil then note('start script, no Objects yet') end");
    fake.settings.EnableFogofWar = true;
    GScenario s(fake, 3, 1234);
    // The random seed comes after the start script, so random numbers drawn by the script cannot
    // shift the sequence that the seed 1234 starts.
    EXPECT_EQ(fake.log, (calls{"settings", "start script, no Objects yet", "accumulator", "seed 1234"}));
    // 180000 ms is three minutes.
    EXPECT_EQ(script.L.time_limit_ms, 180000u);
    EXPECT_TRUE(s.FogOfWar());
    EXPECT_EQ(s.LocalPlayer(), s.Players()[3].get());
    EXPECT_EQ(Global("Objects"), "Table");
    EXPECT_EQ(Global("Saved"), "Table");
    EXPECT_EQ(script.RunScript("out(LocalPlayerIndex)").output, calls{"1"}) << "whatever the local slot";
    EXPECT_EQ(s.NextObjectID(), 1u);
    EXPECT_EQ(s.NextFormationID(), 1u);
    EXPECT_TRUE(s.Maps().empty());
    EXPECT_EQ(s.CurrentMap(), nullptr);
}

TEST_F(Scenarios, AMissingStartScriptIsLoggedAndConstructionGoesOn)
{
    // No start script was written for this test, so opening it fails.
    GScenario s(fake, 1, 7);
    const calls lines = testsupport::log_lines(program_log().file_path());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Couldn't open scenario start script \"Resource/Scripts/ScenarioStartup.fus\""),
              lines.end());
    // Seeding comes after the script step, so finding it last in the list shows that the failed
    // open did not end construction early.
    EXPECT_EQ(fake.log.back(), "seed 7");
    EXPECT_EQ(Global("Saved"), "Table");
}

TEST_F(Scenarios, ThirtyPlayersWithNamesColoursAndGaiasRelations)
{
    GScenario s(fake);
    ASSERT_TRUE(std::all_of(std::begin(s.Players()), std::end(s.Players()), [](const auto& p) { return p != nullptr; }));
    EXPECT_EQ(s.Players()[0]->Name, "Gaia");
    EXPECT_EQ(s.Players()[1]->Name, "Player1");
    EXPECT_EQ(s.Players()[29]->Name, "Player29");
    EXPECT_EQ(s.Players()[29]->Index, 29);
    // Slot 8 is the last one with an entry of its own; slot 9, checked next, is the first without.
    EXPECT_EQ(s.Players()[8]->Color[2], 8.0f);
    EXPECT_EQ(s.Players()[9]->Color[0], 0.0f) << "slots past the table's nine entries are black";
    EXPECT_EQ(s.Players()[29]->MiniMapColor[1], 0.0f);
    EXPECT_EQ(fake.colour_tables[0].size(), 30u) << "the missing entries were added";
    EXPECT_EQ(fake.colour_tables[1].size(), 30u);
    EXPECT_TRUE(std::all_of(std::begin(s.Players()[0]->Relations), std::end(s.Players()[0]->Relations),
                            [](uint8_t r) { return r == 1; }));
    // Player 5 shows the three starting values: 1 towards Gaia, 2 towards itself and 0 towards
    // another player. Gaia's own row is 1 throughout, even towards itself.
    EXPECT_EQ(s.Players()[5]->Relations[0], 1);
    EXPECT_EQ(s.Players()[5]->Relations[5], 2);
    EXPECT_EQ(s.Players()[5]->Relations[6], 0);
}

TEST_F(Scenarios, ALocalIndexOutsideThePlayersBecomesOneAndIsLogged)
{
    // -1 and 30 are the nearest values outside the valid range of 0 to 29. Each scenario ends with
    // its loop pass, so two never share the script state.
    for (int32_t index : {-1, 30, 1000}) {
        GScenario s(fake, index, 0);
        EXPECT_EQ(s.LocalPlayerIndex(), 1) << index;
        EXPECT_EQ(s.LocalPlayer(), s.Players()[1].get()) << index;
        EXPECT_EQ(testsupport::log_lines(program_log().file_path()).back(),
                  "Local player index " + std::to_string(index) + " is outside 0 to 29; using 1");
    }
    // Index 0 is inside the range, so Gaia can be the local player and is not replaced by 1.
    GScenario gaia(fake, 0, 0);
    EXPECT_EQ(gaia.LocalPlayer(), gaia.Players()[0].get());
}

TEST_F(Scenarios, DestructionClearsSelectionsDropsMapsAndResetsTemplates)
{
    fake.settings.EnableTriggerScript = true;
    auto* s = new GScenario(fake);
    s->NewMap("Map1", 16, 16);
    // Weak pointers watch the map and the player without keeping them alive, so expired() shows
    // that the scenario held the last strong reference.
    std::weak_ptr<GAIMap> map = s->Maps().back();
    ASSERT_TRUE(s->Triggers().Load(&script.L, ""));
    GUnitBI unit;
    s->Players()[2]->Selection.Entries.push_back({&unit, nullptr});
    s->Players()[2]->Groups[4].Entries.push_back({&unit, nullptr});
    std::weak_ptr<GPlayer> player = s->Players()[2];
    // Cleared so that the list below holds what destruction asks for and nothing from construction
    // or NewMap.
    fake.log.clear();
    delete s;
    // The last FinishStep's inline-step check, then the trigger setting.
    EXPECT_EQ(fake.log, (calls{"settings", "settings", "templates"}));
    EXPECT_TRUE(map.expired());
    EXPECT_TRUE(player.expired());
    // Objects goes with the scenario, while Saved stays in the script state and outlives it.
    EXPECT_EQ(Global("Objects"), "Nil");
    EXPECT_EQ(Global("Saved"), "Table");
}

TEST_F(Scenarios, NewMapAppendsAndKeepsTheFocusOnTheFirstMap)
{
    GScenario s(fake);
    GAIMap* first = s.NewMap("Upper", 100, 70);
    EXPECT_EQ(s.CurrentMap(), first);
    GAIMap* second = s.NewMap("Lower", 32, 32);
    EXPECT_EQ(s.CurrentMap(), first);
    EXPECT_EQ(second->Index, 1);
    EXPECT_EQ(&second->host, &s);
    // Sizes are rounded down to whole sectors of 16 cells: 100 / 16 = 6 gives 96, and 70 / 16 = 4
    // gives 64.
    EXPECT_EQ(first->Width, 96);
    EXPECT_EQ(first->Height, 64);
    ASSERT_NE(second->scenes[0], nullptr);
    // A map has one scene for each of the two buffers, and the scene's index is its buffer number.
    EXPECT_EQ(second->scenes[0]->buffer, 0);
    EXPECT_EQ(second->scenes[1]->buffer, 1);
    EXPECT_EQ(second->host.Player(29), s.Players()[29].get());
    // There are 30 slots, so 29 is the last valid one. The lookup answers null beyond it instead
    // of reading past the array.
    EXPECT_EQ(second->host.Player(30), nullptr);
    EXPECT_EQ(Global("CurMap"), "Nil") << "NewMap does not touch CurMap";

    script.L.RegisterHandleType("Map");
    // Buffer 0 is filled first. After one swap CurrentScene must pick scenes[1] of the current
    // map, which tells it apart from a lookup that ignores the buffer.
    s.SwapBuffers(); // the next step fills buffer 1
    ASSERT_EQ(s.FillBuffer(), 1);
    s.SetCurrentMap(second);
    EXPECT_EQ(s.CurrentMap(), second);
    EXPECT_EQ(s.CurrentScene(), second->scenes[1]);
    EXPECT_EQ(s.CurrentScene(), second->scenes[1]);
    EXPECT_EQ(Global("CurMap"), "Map");
}

// Six maps of 1008 x 1008 cells would take 3 GB: a scenario holds at most 16
// maps and two largest maps' worth of cells.
TEST_F(Scenarios, MapsStayWithinTheScenariosBudget)
{
    // maps and cells describe what the scenario already holds; width and height are those of the
    // map being asked for.
    struct Case {
        const char* what;
        size_t maps;
        int64_t cells;
        int32_t width, height;
        const char* refusal; // empty: taken
    };
    // The largest map has 1008 * 1008 = 1016064 cells. Two make 2032128, which equals the limit
    // and is still taken, while a third brings the total to 3048192. The map count works alike:
    // with 15 held the sixteenth fits, and with 16 held the next is refused as map 17.
    const Case cases[] = {
        {"a first largest map", 0, 0, 1008, 1008, ""},
        {"a second one", 1, 1008 * 1008, 1008, 1008, ""},
        {"a third one", 2, 2 * 1008 * 1008, 1008, 1008,
         "Map size 1008 x 1008 refused: the scenario's maps would hold 3048192 cells, more than 2032128"},
        {"the last small map", 15, 15 * 256, 16, 16, ""},
        {"one map too many", 16, 16 * 256, 16, 16, "Map 17 refused: a scenario holds at most 16 maps"},
    };
    for (const Case& c : cases) {
        std::string refusal;
        try {
            // The check is static and takes plain numbers, so the largest sizes can be tried
            // without allocating any map.
            GScenario::CheckMapBudget(c.maps, c.cells, c.width, c.height);
        } catch (const GMapSizeException& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.refusal) << c.what;
    }
    GScenario s(fake);
    for (int i = 0; i < GScenario::max_maps; ++i)
        s.NewMap("Small", 16, 16);
    // Sixteen maps of 256 cells hold just 4096, far below the cell limit, so it is the count that
    // refuses this one. The refusal must leave the map list as it was.
    EXPECT_THROW(s.NewMap("Small", 16, 16), GMapSizeException);
    EXPECT_EQ(s.Maps().size(), static_cast<size_t>(GScenario::max_maps));
}

TEST_F(Scenarios, ObjectIDsCountFromOneAndGoToTheCreationLog)
{
    fake.settings.LogMapObjectCreation = true;
    {
        GScenario s(fake);
        EXPECT_EQ(s.NewMapObjectID("Peasant"), 1u);
        // The value set is the very next ID handed out, not the last one used: the Tower gets 513
        // and the counter moves on to 514.
        s.SetNextObjectID(513);
        EXPECT_EQ(s.NewMapObjectID("Tower"), 513u);
        EXPECT_EQ(s.NextObjectID(), 514u);
    }
    // Read after the inner block, when the scenario is gone and has finished with its log.
    EXPECT_EQ(work.read("map_object_creation_log.txt"), "1 Peasant\n513 Tower\n");
    EXPECT_FALSE(std::filesystem::exists(work.file("random_log.txt")));
    EXPECT_FALSE(std::filesystem::exists(work.file("projectile_log.txt")));
}

// Removal works from the unit's Player field: that player's selection and groups lose the entry,
// while the other players lose their focus on it.
TEST_F(Scenarios, AGoneUnitLeavesItsOwnersSelectionAndGroupsAndOthersFocus)
{
    GScenario s(fake);
    GUnitBI unit, other;
    unit.Player = 3;
    GPlayer& owner = *s.Players()[3];
    owner.Selection.Entries = {{&other, nullptr}, {&unit, nullptr}};
    owner.Groups[0].Entries = {{&unit, nullptr}};
    owner.Groups[7].Entries = {{&other, nullptr}};
    owner.Focused = {&unit, nullptr}; // the owner keeps its focus
    s.Players()[5]->Focused = {&unit, nullptr};
    s.Players()[6]->Focused = {&other, nullptr};
    s.RemoveUnitFromSelections(&unit);
    EXPECT_EQ(owner.Selection.Entries, (std::vector<GPlayerSelectionEntry>{{&other, nullptr}}));
    EXPECT_TRUE(owner.SelectionChanged);
    EXPECT_TRUE(owner.Groups[0].Entries.empty());
    // Regroupings counts up only for a group that lost an entry; group 7 held just the other unit
    // and stays at 0.
    EXPECT_EQ(owner.Groups[0].Regroupings, 1);
    EXPECT_EQ(owner.Groups[7].Regroupings, 0);
    EXPECT_TRUE(owner.GroupsChanged);
    EXPECT_EQ(owner.Focused, (GPlayerSelectionEntry{&unit, nullptr}));
    // A lost focus becomes a default entry with neither unit nor battalion, and SelectionChanged
    // is raised for that player. Player 6, focused on another unit, sees neither change.
    EXPECT_EQ(s.Players()[5]->Focused, GPlayerSelectionEntry{});
    EXPECT_TRUE(s.Players()[5]->SelectionChanged);
    EXPECT_EQ(s.Players()[6]->Focused, (GPlayerSelectionEntry{&other, nullptr}));
    EXPECT_FALSE(s.Players()[6]->SelectionChanged);

    GBattalion battalion;
    battalion.Player = 2;
    // An entry names either a unit or a battalion, with null in the other half. Group 29 is used
    // to reach the high end of the groups.
    s.Players()[2]->Groups[29].Entries = {{nullptr, &battalion}};
    s.Players()[2]->Selection.Entries = {{&unit, nullptr}}; // not the battalion's entry
    s.RemoveBattalionFromSelections(&battalion);
    EXPECT_TRUE(s.Players()[2]->Groups[29].Entries.empty());
    EXPECT_TRUE(s.Players()[2]->GroupsChanged);
    // The change flags are separate: losing a group entry raises GroupsChanged, but the selection
    // held nothing of the battalion and its flag stays down.
    EXPECT_FALSE(s.Players()[2]->SelectionChanged);
    EXPECT_EQ(s.Players()[2]->Selection.Entries.size(), 1u);
}

TEST_F(Scenarios, FindUnitBIByIDAndQueuedSounds)
{
    GScenario s(fake);
    GUnitBI unit;
    unit.ID = 4;
    fake::Particle plain;
    plain.ID = 5;
    s.MapObjects().Insert(&unit);
    s.MapObjects().Insert(&plain);
    EXPECT_EQ(s.FindUnitBIByID(4), &unit);
    // The object is in the table under ID 5, yet the lookup filters by kind and gives null, just
    // as it does for an ID that is absent.
    EXPECT_EQ(s.FindUnitBIByID(5), nullptr) << "not bare-interactive";
    EXPECT_EQ(s.FindUnitBIByID(0), nullptr);
    EXPECT_EQ(s.FindUnitBIByID(6), nullptr);

    GSoundEffect effect(audio_system(), "Step", true, 1);
    // This one use stands for the test's own hold. Queueing raises it to 2 and playing brings it
    // back to 1, so a leaked or doubled release would show.
    effect.use_count = 1;
    s.QueueSoundEffect(&effect, 1.0f, 2.0f, 3.0f);
    ASSERT_EQ(s.QueuedSounds().size(), 1u);
    EXPECT_EQ(effect.use_count, 2u) << "the queued record holds a use";
    EXPECT_EQ(s.QueuedSounds()[0].z, 3.0f);
    s.PlayQueuedSounds(); // unheard in an inactive window; the record gives its use back
    EXPECT_TRUE(s.QueuedSounds().empty());
    EXPECT_EQ(effect.use_count, 1u);
}

// The table takes its key from the object's ID member, so a struct with nothing else is enough.
struct entry_object {
    uint32_t ID;
};

TEST(ObjectIDTable, InsertionOrderReplacementAndIDZero)
{
    GObjectIDTable<entry_object> table;
    std::vector<entry_object> objects;
    // IDs go in from 40 down to 1, so insertion order differs from numeric order and the iteration
    // check can tell them apart.
    for (uint32_t id = 40; id > 0; --id) // more than the buckets, so the table grows
        objects.push_back({id});
    // Inserted in a second loop because the table keeps pointers: push_back may move the elements
    // while the vector is still growing.
    for (entry_object& o : objects)
        table.Insert(&o);
    EXPECT_EQ(table.Size(), 40u);
    EXPECT_GE(table.BucketCount(), 40u);
    entry_object replacement{17};
    table.Insert(&replacement);
    table.Erase(39);
    table.Erase(1000); // not there
    std::vector<uint32_t> order;
    for (const auto& [id, object] : table) {
        order.push_back(id);
        EXPECT_EQ(object->ID, id);
    }
    std::vector<uint32_t> expected;
    for (uint32_t id = 40; id > 0; --id)
        if (id != 39)
            expected.push_back(id);
    EXPECT_EQ(order, expected) << "insertion order; a replaced ID keeps its place";
    EXPECT_EQ(table.Find(17), &replacement);
    EXPECT_EQ(table.Find(39), nullptr);

    entry_object zero{0};
    table.Insert(&zero);
    EXPECT_EQ(table.Find(0), nullptr) << "ID 0 is never found";
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    // Clear also gives back the growth: from at least 40 buckets the table returns to 8.
    EXPECT_EQ(table.BucketCount(), 8u);
    EXPECT_EQ(table.Find(40), nullptr);
}

TEST(ObjectIDTable, HashIsFnv1aOverTheFourBytesLowFirst)
{
    EXPECT_EQ(GObjectIDHash(0), 0x4b95f515u);
    // ID 1 is hashed as the bytes 1, 0, 0, 0. Taking the high byte first would give another value,
    // while for ID 0 the order makes no difference.
    EXPECT_EQ(GObjectIDHash(1), 0xfb69b604u);
}

} // namespace

// A battalion of the running scenario takes its ID from the shared counter,
// stands in the battalion table and its player's map while it lives, and
// leaves them and every selection when it goes.
TEST_F(Scenarios, BattalionsRegisterForTheirLifetime)
{
    GScenario s(fake);
    GBattalionTemplate t("militia");
    // The probe uses up ID 1, so the battalion, made next from the same counter, must get 2.
    const uint32_t next = s.NewMapObjectID("probe") + 1;
    GUnitBI unit;
    unit.ID = 3;
    std::unique_ptr<GBattalion> b = std::make_unique<GBattalion>(&s, &t, 6);
    GBattalion* raw = b.get();
    EXPECT_EQ(b->ID, next);
    EXPECT_EQ(s.Battalions().Find(next), raw);
    EXPECT_EQ(s.Players()[6]->Battalions.count(next), 1u);
    s.Players()[6]->Groups[2].Entries = {{nullptr, raw}, {&unit, nullptr}};
    // Destroying the battalion takes out its own entry and leaves the unit's entry in the same
    // group.
    b.reset();
    EXPECT_EQ(s.Battalions().Find(next), nullptr);
    EXPECT_EQ(s.Players()[6]->Battalions.count(next), 0u);
    EXPECT_EQ(s.Players()[6]->Groups[2].Entries, (std::vector<GPlayerSelectionEntry>{{&unit, nullptr}}));

    // This constructor takes the ID as given. The battalion table still holds it under 500, and
    // being declared after s, it is destroyed while the scenario is alive.
    GBattalion saved(&s, &t, 500u, 31);  // a player outside the slots registers nowhere
    EXPECT_EQ(s.Battalions().Find(500), &saved);
}

namespace {

TEST_F(Scenarios, TheFogStandsStillWhileFogOfWarIsOffAndRevealersStillRunOut)
{
    GScenario s(fake, 1, 7);
    s.SetFogOfWar(false);
    s.NewMap("m", 64, 64);
    GAIMap& map = *s.Maps()[0];
    map.FogOfWar->hide_all();
    map.FogOfWar->reveal_disc(100.0f, 300.0f, 300.0f);
    const auto before = map.FogOfWar->bits;
    // The last value is the number of steps left: 2 becomes 1 in the first update, fog or no fog,
    // and the second update uses up the rest.
    map.TimedMapRevealers.push_back({1, 1500.0f, 1500.0f, 80.0f, 2});

    map.UpdateFogOfWar();
    EXPECT_EQ(map.FogOfWar->bits, before) << "nothing is drawn from the fog: it is left alone";
    ASSERT_EQ(map.TimedMapRevealers.size(), 1u);
    EXPECT_EQ(map.TimedMapRevealers.front().RemainingSteps, 1);

    s.SetFogOfWar(true);
    // With fog on, the bits are built afresh, so the disc drawn by hand at (300, 300) is lost. The
    // revealer still clears its spot in the very update that removes it from the list.
    map.UpdateFogOfWar();
    EXPECT_TRUE(map.TimedMapRevealers.empty());
    EXPECT_TRUE(map.IsFogged(300.0f, 300.0f)) << "rebuilt from what reveals now";
    EXPECT_FALSE(map.IsFogged(1500.0f, 1500.0f));
}

} // namespace
