// The scenario's script face: map lookups through MapList and the ID setters.
#include "script/tests/lib_fixture.h"

#include "bindings/game_sources.h"
#include "bindings/lua_setup_scenario.h"
#include "scenario/scenario.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"

#include <memory>
#include <string>

using libtest::Case;
using libtest::ExpectCase;
using libtest::ScriptState;

namespace {

// Drives the scenario through the globals that scripts use: MapList for finding maps, and the
// setters for the next object and formation IDs. The fixture makes a scenario with three maps and
// publishes them in the script state; the bindings then reach it through this pointer, which a
// test may set to null or move to another scenario.
GScenario* running = nullptr;

// Map handles of the test read their map's list position (1-based) as "Position".
int MapPosition(LuaState* L)
{
    // The handle holds the map's serial, so a map that is gone is simply not found and reads as
    // nil.
    const GAIMap* map = GAIMap::FindBySerial(static_cast<uint32_t>(L->ToHandle(1)));
    if (map)
        L->PushNumber(static_cast<float>(map->Index + 1));
    else
        L->PushNil();
    return 1;
}

// Prints the position of the map that the expression gives, or nil.
std::string PositionOf(const std::string& expression)
{
    // Tests m first because indexing nil would raise an error in place of printing nil.
    return "local m = " + expression + " if m then out(m.Position) else out(m) end";
}

class ScenarioScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata(); // a new scenario logs its missing start script
        LuaSetUp_Scenario(&state.L);
        // The getter ignores the member name, so any member of a map handle gives the position.
        state.L.RegisterHandleType("Map").get = MapPosition;
        host.main_state = &state.L;
        scenario = std::make_unique<GScenario>(host);
        // Two maps share a name so that a lookup by name has to choose between them.
        for (const char* name : {"Hills", "Hills", "Caves"})
            scenario->NewMap(name, 16, 16);
        // Must come after the maps are made, as it publishes Map1, Map2 and MapList from those
        // present.
        scenario->SetMapGlobals();
        running = scenario.get();
        LuaSetGameSources([] { return running; }, nullptr);
    }
    // The source and the pointer go first, so that nothing can reach the scenario while it is
    // destroyed.
    void TearDown() override
    {
        LuaSetGameSources(nullptr, nullptr);
        running = nullptr;
        scenario.reset();
    }

    ScriptState state;
    GTestSimHost host;
    std::unique_ptr<GScenario> scenario;
};

TEST_F(ScenarioScript, MapListFindsMapsByPositionAndName)
{
    struct lookup {
        const char* key;
        int map; // -1: nil
    };
    // Number keys are cut to whole positions counted from 1, so 1.9 finds the first map and 2.7
    // the second. Zero, negative and too large keys give nil, even 1e30. A name finds the first
    // map that bears it, and case matters.
    const lookup lookups[] = {
        {"1", 0},      {"1.9", 0}, {"2.7", 1},        {"3", 2},        {"0", -1},      {"4", -1},
        {"-1", -1},    {"1e30", -1}, {"'Hills'", 0}, {"'Caves'", 2}, {"'hills'", -1}, {"true", -1},
    };
    for (const lookup& l : lookups) {
        const libtest::Run run = state.RunScript(PositionOf(std::string("MapList[") + l.key + "]"));
        EXPECT_EQ(run.error, "") << l.key;
        EXPECT_EQ(run.output, std::vector<std::string>{l.map < 0 ? "nil" : std::to_string(l.map + 1)}) << l.key;
    }
    EXPECT_EQ(state.RunScript("out(Map1.Position, Map2.Position)").output, std::vector<std::string>{"1 2"});
}

TEST_F(ScenarioScript, AScenarioWithOneMapHasNoMap2)
{
    // The script state stays the same, so Map2 from SetUp must not survive the change to a
    // scenario with one map.
    scenario = std::make_unique<GScenario>(host);
    running = scenario.get();
    scenario->NewMap("Only", 16, 16);
    scenario->SetMapGlobals();
    EXPECT_EQ(state.RunScript("out(MapList[1.9].Position, MapList[2.7], Map2)").output,
              std::vector<std::string>{"1 nil nil"});
}

TEST_F(ScenarioScript, IDSettersCombineFourBytesUnmasked)
{
    struct setter {
        const char* call;
        uint32_t object_id;
        uint32_t formation_id;
    };
    // The value is b0 + b1 * 256 + b2 * 65536 + b3 * 16777216, after each number is cut to an
    // integer: (1, 2, 0, 0) gives 1 + 512 = 513. A first number of 256 is kept whole instead of
    // being reduced to a byte. The battalion setter changes neither counter.
    const setter setters[] = {
        {"SetObjectIDCurrentIndex(1, 2, 0, 0)", 513, 1},
        {"SetObjectIDCurrentIndex(256, 0, 0, 0)", 256, 1},
        {"SetObjectIDCurrentIndex(1.9, 0, 0, 1)", 0x01000001, 1},
        {"SetFormationIDCurrentIndex(0, 0, 1, 0)", 1, 65536},
        {"SetBattalionIDCurrentIndex(9, 9, 9, 9)", 1, 1},
    };
    for (const setter& s : setters) {
        // Both counters return to 1 for each call, so the one that should stay untouched can be
        // checked too.
        scenario->SetNextObjectID(1);
        scenario->SetNextFormationID(1);
        EXPECT_EQ(state.RunScript(s.call).error, "") << s.call;
        EXPECT_EQ(scenario->NextObjectID(), s.object_id) << s.call;
        EXPECT_EQ(scenario->NextFormationID(), s.formation_id) << s.call;
    }
}

TEST_F(ScenarioScript, IDSettersCheckTheirArguments)
{
    const Case cases[] = {
        {"three arguments", "SetBattalionIDCurrentIndex(1, 2, 3)", {},
         "Incorrect number of paramters wanted 4 got 3"},
        {"five arguments", "SetObjectIDCurrentIndex(1, 2, 3, 4, 5)", {},
         "Incorrect number of paramters wanted 4 got 5"},
        {"a string", "SetFormationIDCurrentIndex(1, 'x', 3, 4)", {},
         "Paramter 2 incorrect type wanted Number got String"},
        {"nil", "SetObjectIDCurrentIndex(1, 2, 3, nil)", {}, "Paramter 4 incorrect type wanted Number got Nil"},
    };
    for (const Case& c : cases)
        ExpectCase(state, c);
    // None of the refused calls may have moved a counter from its starting value.
    EXPECT_EQ(scenario->NextObjectID(), 1u);
    EXPECT_EQ(scenario->NextFormationID(), 1u);
}

TEST_F(ScenarioScript, WithoutAScenarioTheSettersDoNothing)
{
    // Without a running scenario a correct call is silently ignored, but the arguments are checked
    // first and a wrong count still raises.
    running = nullptr;
    ExpectCase(state, {"no scenario", "SetObjectIDCurrentIndex(1, 2, 0, 0) SetFormationIDCurrentIndex(1, 2, 0, 0)", {}});
    EXPECT_EQ(scenario->NextObjectID(), 1u);
    ExpectCase(state, {"still checked", "SetObjectIDCurrentIndex(1)", {}, "Incorrect number of paramters wanted 4 got 1"});
}

TEST_F(ScenarioScript, AHandleOfAnEndedScenarioFindsNothing)
{
    // The old scenario ends before the new one is made, and the new one does not publish its
    // globals, so MapList is still the old handle. Looking through it must give nil and no error.
    scenario.reset(); // the global MapList still holds its handle
    scenario = std::make_unique<GScenario>(host);
    running = scenario.get();
    const libtest::Run run = state.RunScript("out(MapList[1])");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, std::vector<std::string>{"nil"});
}

} // namespace
