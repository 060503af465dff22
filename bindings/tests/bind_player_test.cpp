// The player family: the Player list of the running scenario, the Player
// handle's properties, methods, custom-property fallback and equality, the
// Resource list with its change flag, and the group summaries.
#include "script/tests/lib_fixture.h"

#include "bindings/bind_player.h"
#include "bindings/game_sources.h"
#include "game/template_registry.h"
#include "game/unit_creature.h"
#include "scenario/scenario.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using libtest::Case;
using libtest::ExpectCase;

namespace {

// These are namespace variables because the sources given to LuaSetGameSources are lambdas without
// captures. A test can also set running to null to act as if no scenario were loaded.
GScenario* running = nullptr;
GTemplateRegistry* templates = nullptr;

// Pushes its ID as a plain number, so callbacks can name it.
class Peasant : public GUnitCreature {
public:
    // The script can then write c == 5 in a callback. A float holds whole numbers exactly up to
    // 16777216, far above the IDs used here.
    int PushScriptValue(LuaState* L) override { return L->PushNumber(static_cast<float>(ID)); }
};

class World : public libtest::ScriptState {
public:
    World()
    {
        // The members declared further down are already built when this body runs, so the scenario
        // and the registry can be handed out here.
        running = scenario.get();
        templates = &registry;
        LuaSetGameSources([] { return running; }, [] { return templates; });
        LuaSetUp_Player(&L);
        farmer = std::make_shared<GUnitCreatureTemplate>("Farmer");
        // With a PopValue of 2, adding one farmer takes a population of 8 to 10, which the
        // population test uses to fill a cap of 10 exactly.
        farmer->PopValue = 2;
        registry.Add(farmer);
        // The tree is a plain object template and not a creature template. It exists in the
        // registry, so the tests can tell a template of the wrong type from an unknown name.
        tree = std::make_shared<GUnitObjectTemplate>("Tree");
        registry.Add(tree);
        world = this;
        L.RegisterFunction("forget", Forget);
    }
    ~World()
    {
        // The sources are withdrawn before the scenario and the registry are destroyed, so the
        // bindings cannot reach them afterwards.
        LuaSetGameSources(nullptr, nullptr);
        world = nullptr;
    }
    GPlayer& P(int slot) { return *scenario->Players()[slot]; }
    // The creature lives on the heap behind a unique_ptr. The pointer given to the player and the
    // reference returned here therefore stay valid when a later Add makes the vector grow.
    Peasant& Add(int slot, uint32_t id)
    {
        auto& c = peasants.emplace_back(std::make_unique<Peasant>());
        c->ID = id;
        c->Template = farmer.get();
        c->Player = slot;
        c->HitPoints = c->HitPointCap = 1; // alive, at full health
        c->FatigueCap = 1.0f;
        P(slot).AddObject(c.get());
        return *c;
    }
    // forget(slot, id): the player no longer owns that creature.
    static int Forget(LuaState* L)
    {
        GPlayer& p = world->P(static_cast<int>(L->ToNumber(1)));
        // The creature only leaves the player's list and stays alive in peasants, so a walk that
        // is in the middle of visiting it does not touch freed memory.
        for (auto& c : world->peasants)
            if (c->ID == static_cast<uint32_t>(L->ToNumber(2)))
                p.RemoveObject(c.get());
        return 0;
    }

    // The host is declared before the scenario that is constructed with it, so it is built first
    // and destroyed last.
    GTestSimHost host;
    std::unique_ptr<GScenario> scenario = std::make_unique<GScenario>(host);
    GTemplateRegistry registry;
    std::shared_ptr<GUnitCreatureTemplate> farmer;
    std::shared_ptr<GUnitObjectTemplate> tree;
    std::vector<std::unique_ptr<Peasant>> peasants;
    // Script functions are plain functions without a context argument, so Forget finds its world
    // through this pointer. It supports one living World at a time.
    static World* world;
};
World* World::world = nullptr;

void ExpectCases(const std::vector<Case>& cases)
{
    // A new World for each case keeps writes such as p.Index = 5 from reaching the next case.
    for (const Case& c : cases) {
        World w;
        ExpectCase(w, c);
    }
}

TEST(PlayerBindings, ThePlayerList)
{
    // Number keys lose their fraction, so 3.9 reads slot 3, and comparing with a number does the
    // same: p == 3.5 is true for slot 3. Slots run from 0 to 29, and 30, -1 and text keys such as
    // '3' give nil. A player handle is accepted as a key too.
    ExpectCases({
        {"in range", "out(Player[0].Index, Player[29].Index, Player[3.9].Index)", {"0 29 3"}},
        {"out of range and other keys", "out(Player[30], Player[-1], Player.x, Player['3'])", {"nil nil nil nil"}},
        {"equality", "local p = Player[3] out(Player[p] == p, p == 3, p == 3.5, p == 4, p == Player[4], p == 'x')",
         {"true true true false false false"}},
        {"Diplomacy", "out(Diplomacy.Enemy, Diplomacy.Neutral, Diplomacy.Ally)", {"0 1 2"}},
    });
    World w;
    // This has to follow the construction of World, which sets running itself. The Player list
    // still exists in the script, but a lookup without a scenario gives nil.
    running = nullptr;
    EXPECT_EQ(w.RunScript("out(Player[3])").output, std::vector<std::string>{"nil"}) << "no scenario";
}

TEST(PlayerBindings, PropertiesAndMembers)
{
    // Whole-number members drop the fraction, so a cap of 7.8 reads back as 7 and stance 2.7 is
    // stored as 2. Stance 7 is none of the values 0 to 2 and reads back as 0, as do the slots 30
    // and -1. Towards itself player 4 reads 2, an ally. Index accepts 5 but keeps its old value
    // when given 30 or -1.
    ExpectCases({
        {"counters", "local p = Player[2] p.PopulationCap = 7.8 out(p.Population, p.PopulationCap)", {"0 7"}},
        {"index is writable", "local p = Player[2] p.Index = 5 out(p.Index, p == 5)", {"5 true"}},
        {"index stays a slot", "local p = Player[2] p.Index = 30 p.Index = -1 out(p.Index)", {"2"}},
        {"civ", "local p = Player[2] out(p.Civ) p.Civ = 'elves' out(p.Civ)", {"nil", "elves"}},
        {"minimap flag", "out(Player[0].ShowOnMiniMap, Player[1].ShowOnMiniMap)", {"false true"}},
        {"population read only", "Player[1].Population = 3", {}, "Player member \"Population\" is read only"},
        {"unknown names raise", "out(Player[1].Gold)", {}, "Player has no member named \"Gold\""},
        {"unknown writes raise", "Player[1].Gold = 1", {}, "Player has no member named \"Gold\""},
        {"stances", "local p = Player[4] out(p:GetStance(4), p:GetStance(0), p:GetStance(5)) p:SetStance(5, 2.7) "
                    "p:SetStance(6, 7) out(p:GetStance(5), p:GetStance(6), p:GetStance(30), p:GetStance(-1))",
         {"2 1 0", "2 0 0 0"}},
        {"stance outside the table changes nothing", "local p = Player[4] p:SetStance(30, 1) p:SetStance(-1, 1) "
                                                     "out(p:GetStance(30))",
         {"0"}},
        {"self", "local f = Player[1].GetStance f(3, 1)", {}, "Self Parameter incorrect type wanted Player got Number did you forget to use ':' instead of '.'"},
        {"share view", "local p = Player[1] p:ShareView(2, true) p:ShareView(30, true) p:ShareView(-1, true)", {}},
        {"is local", "out(Player[1]:IsLocal(), Player[2]:IsLocal())", {"true false"}},
    });
}

TEST(PlayerBindings, ResourcesAndTheirFlag)
{
    World w;
    GPlayer& p = w.P(2);
    // Resource numbers run from 1 to 16. Writes to 0 and 17 are dropped without an error and read
    // as nil, while the untouched number 16 reads 0.
    EXPECT_EQ(w.RunScript("local r = Player[2].Resource r[1] = 10.5 r[0] = 5 r[17] = 5 "
                          "out(r[1], r[0], r[17], r[16], r['x'])")
                  .output,
              std::vector<std::string>{"10.5 nil nil 0 nil"});
    struct row {
        const char* write;
        bool flag;
    };
    // The rows build on each other, starting from the 10.5 stored above. 10.9 and 10.4 have the
    // same whole part, 10, so the flag stays down. 11 changes the whole part and raises it. A text
    // stores 0, which is again a change, and number 0 lies outside the list, so nothing happens.
    for (const row& r : {row{"Player[2].Resource[1] = 10.9", false}, row{"Player[2].Resource[1] = 10.4", false}, row{"Player[2].Resource[1] = 11", true},
                         row{"Player[2].Resource[1] = 'lots'", true}, row{"Player[2].Resource[0] = 99", false}}) {
        // Clearing the flag before each write ties the result to that row alone. The resource
        // value is left as it is on purpose.
        p.ResourcesChanged = false;
        EXPECT_EQ(w.RunScript(r.write).error, "") << r.write;
        EXPECT_EQ(p.ResourcesChanged, r.flag) << r.write;
    }
    EXPECT_EQ(p.GetResource(1), 0.0f) << "a text stores 0";
}

TEST(PlayerBindings, PopulationRoomAndCounts)
{
    World w;
    w.P(2).PopulationCap = 10;
    w.P(2).Population = 8;
    // The cap and the population must be set first, because Add raises the population by the
    // farmer's 2.
    w.Add(2, 40);
    EXPECT_EQ(w.RunScript("out(Player[2]:HasPopRoom('Farmer', 0))").output, std::vector<std::string>{"false"})
        << "the farmer added 2: room 0";
    // Back at 8 there is room for 2, exactly what a farmer needs, so a need equal to the room
    // still fits. The type count stays at 1 because writing Population does not touch it.
    w.P(2).Population = 8;
    EXPECT_EQ(w.RunScript("out(Player[2]:HasPopRoom('Farmer', 0), Player[2]:TypePopulation('Farmer'), "
                          "Player[3]:TypePopulation('Farmer'), Player[2]:TypePopulation('Nothing'))")
                  .output,
              std::vector<std::string>{"true 1 0 nil"});
    // HasPopRoom raises for an unknown template name, whereas TypePopulation above answers nil for
    // the same name.
    EXPECT_EQ(w.RunScript("Player[2]:HasPopRoom('Nothing', 0)").error,
              "Map Object Template not found \"Nothing\"");
    EXPECT_EQ(w.RunScript("Player[2]:HasPopRoom('Tree', 0)").error, "Map Object Template not valid type \"Tree\"");
    EXPECT_EQ(w.RunScript("Player[2]:HasPopRoom('Farmer', 'x')").error,
              "Paramter 2 incorrect type wanted Number got String");
}

TEST(PlayerBindings, ObjectTypeModifiers)
{
    // A modifier belongs to one player and its name is compared with regard to case, so 'strong'
    // and player 3 both give false. A template of the wrong type and an unknown name raise the
    // same message.
    ExpectCases({
        {"added and asked", "local p = Player[2] p:AddObjectTypeModifier('Farmer', 'Strong', function(o) end) "
                            "out(p:HasObjectTypeModifier('Farmer', 'Strong'), p:HasObjectTypeModifier('Farmer', "
                            "'strong'), Player[3]:HasObjectTypeModifier('Farmer', 'Strong'))",
         {"true false false"}},
        {"not interactive", "Player[2]:HasObjectTypeModifier('Tree', 'Strong')", {},
         "Map Object Template not found or not valid for this function \"Tree\""},
        {"unknown", "Player[2]:AddObjectTypeModifier('Nothing', 'Strong', function() end)", {},
         "Map Object Template not found or not valid for this function \"Nothing\""},
        {"function wanted", "Player[2]:AddObjectTypeModifier('Farmer', 'Strong', 3)", {},
         "Paramter 3 incorrect type wanted Function got Number"},
    });
}

TEST(PlayerBindings, ObjectivesKeepTheirNumbers)
{
    World w;
    GPlayer& p = w.P(1);
    // The number 2.5 becomes 2, so 'c' replaces 'b' rather than adding a third objective. The
    // order in which the script sets them does not matter to the map.
    EXPECT_EQ(w.RunScript("local p = Player[1] p:SetObjective(2, 'b') p:SetObjective(1, 'a') p:SetObjective(2.5, 'c')")
                  .error,
              "");
    EXPECT_EQ(p.Objectives, (std::map<int32_t, std::string>{{1, "a"}, {2, "c"}}));
    EXPECT_TRUE(p.ObjectivesChanged);
    // The flag is lowered by hand so the next two calls can be told apart: removing the unknown
    // number 9 must leave it down, and removing number 1 must raise it.
    p.ObjectivesChanged = false;
    w.RunScript("Player[1]:RemoveObjective(9)");
    EXPECT_FALSE(p.ObjectivesChanged);
    w.RunScript("Player[1]:RemoveObjective(1)");
    EXPECT_TRUE(p.ObjectivesChanged);
    w.RunScript("Player[1]:ClearObjectives()");
    EXPECT_TRUE(p.Objectives.empty());
}

TEST(PlayerBindings, EnumerationSurvivesChangesAndStopsAtAnError)
{
    World w;
    for (uint32_t id : {5u, 6u, 7u, 8u})
        w.Add(3, id);
    // The callback removes creatures 5 and 6 while 5 is being visited, which leaves 7 and 8. A
    // walk that counted positions would go on to position 1, find 8 and miss 7.
    EXPECT_EQ(w.RunScript("Player[3]:EnumCreature(function(c) out(c) if c == 5 then forget(3, 5) forget(3, 6) end end)")
                  .output,
              (std::vector<std::string>{"5", "7", "8"}))
        << "after 5 the walk seeks the next ID that is left";
    // Creatures 5 and 6 are already gone from the run before, so this walk starts at 7. The error
    // raised there must end it before 8 is printed.
    const auto run = w.RunScript("Player[3]:EnumCreature(function(c) out(c) if c == 7 then error('stop') end end)");
    EXPECT_EQ(run.output, std::vector<std::string>{"7"});
    EXPECT_EQ(w.RunScript("Player[3]:EnumCreature(3)").error, "Paramter 1 incorrect type wanted Function got Number");
}

TEST(PlayerBindings, GroupSummaries)
{
    World w;
    Peasant& a = w.Add(1, 5);
    Peasant& b = w.Add(1, 6);
    // Creature a has health 5 of 10, or 0.5, and b is full at 1, so the group's mean is 0.75. For
    // fatigue a has 3 of 4, or 0.75, and b counts as 1, which gives 0.875.
    a.HitPointCap = 10;
    a.HitPoints = 5;
    a.Fatigue = 3;
    a.FatigueCap = 4;
    b.Fatigue = 5; // clamped to its cap of 1
    w.scenario->LocalPlayer()->Groups[2].Entries = {{&a, nullptr}, {&b, nullptr}};
    EXPECT_EQ(w.RunScript("out(_GetGroupHealth(2), _GetGroupFatigue(2))").output,
              std::vector<std::string>{"0.75 0.875"});
    // Three calls print only two values. A call that returns nothing becomes nil in the middle of
    // an argument list but adds nothing at its end.
    EXPECT_EQ(w.RunScript("out(_GetGroupHealth(3), _GetGroupHealth(30), _GetGroupFatigue(-1))").output,
              std::vector<std::string>{"nil nil"})
        << "empty and out-of-range groups give no value";
    // As the only argument, the same call leaves out without any arguments, so the line is empty
    // rather than nil.
    EXPECT_EQ(w.RunScript("out(_GetGroupHealth(3))").output, std::vector<std::string>{""});
    EXPECT_EQ(w.RunScript("_GetGroupHealth('2')").error, "Paramter 1 incorrect type wanted Number got String");
}

} // namespace
