// A projectile through the scenario's own step: an archer's arrow flies to an
// enemy post, the hit runs the template's handler once, and the update pass
// removes the arrow after it has lain for 21 steps.
#include "scenario/scenario.h"

#include "scenario/tests/fake_objects.h"

#include "game/object_services.h"
#include "game/projectile_object.h"
#include "game/unit_creature.h"
#include "game/weapon.h"
#include "script/engine/script_random.h"
#include "script/tests/lib_fixture.h"
#include "testsupport/program_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

GScenario* running = nullptr;
LuaState* script = nullptr;

class ProjectileSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        saved_hooks = scenario_hooks();
        saved_services = object_services();
        GScenarioHooks& hooks = scenario_hooks();
        hooks.settings = [] {
            GScenarioSettings s;
            s.EnableUnitAI = true;
            return s;
        };
        hooks.seed_random = ScriptRandomSeed;
        hooks.random_draw = [] { return static_cast<uint32_t>(ScriptRandomEngine()()); };
        hooks.main_state = [] { return script; };
        GObjectServices& s = object_services();
        s.test_projectile_hit = [](GAIMapSector& sector, const HitSegment& segment, int32_t player,
                                   const GObjectFilter& filter, GProjectileHit& best) {
            sector.TestProjectileHit(segment, player, filter, best);
        };
        s.enter_object = [](GMapObjectBase* o) { running->map_objects.Insert(o); };
        s.find_object = [](uint32_t id) { return running->map_objects.Find(id); };
        s.erase_object = [](uint32_t id) { running->map_objects.Erase(id); };
        s.new_object_id = [](const std::string& name) { return running->NewMapObjectID(name); };
        s.main_state = [] { return script; };
        scenario = std::make_unique<GScenario>(1, 13);
        running = scenario.get();
        script = &state.L;
        state.L.RegisterHandleType("ProjectileObject");
        state.L.RegisterHandleType("SMObject");
    }
    void TearDown() override
    {
        std::vector<GMapObjectBase*> left;
        for (const auto& entry : scenario->map_objects)
            left.push_back(entry.second);
        for (GMapObjectBase* o : left) {
            if (o->Sector)
                o->UnlinkFromSector(o->Sector);
            delete o;
        }
        scenario.reset();
        running = nullptr;
        script = nullptr;
        scenario_hooks() = saved_hooks;
        object_services() = saved_services;
    }
    // A unit of the fake kinds, in the object table.
    template <class T>
    T* Place(GAIMap& map, float x, float y, int player, GMapObjectBaseTemplate* t)
    {
        T* o = fake::Place<T>(map, scenario->NewMapObjectID(t->Name), x, y, player, t);
        o->Player = player;
        o->HitPoints = 30;
        scenario->map_objects.Insert(o);
        map.SectorAt(x, y)->UpdateBounds();
        return o;
    }

    libtest::ScriptState state;
    std::unique_ptr<GScenario> scenario;
    GScenarioHooks saved_hooks;
    GObjectServices saved_services;
};

TEST_F(ProjectileSteps, AnArrowHitsItsTargetAndItsHandlerRuns)
{
    GAIMap& map = *scenario->NewMap("Map1", 32, 32);
    GProjectileObjectTemplate arrow{"Arrow"};
    arrow.MaxErrorFactor = 0;
    state.L.DeclareGlobal("h", LuaValue());
    ASSERT_EQ(state.RunScript("h = function(archer, target, arrow, weapon) out(\"hit\", target ~= nil) end").result,
              0);
    arrow.OnHit = state.L.g->MakeObjectRef(state.L.GlobalValue("h"));
    GUnitCreatureTemplate archer_kind{"Archer"};
    archer_kind.CollisionHeight = 20;
    archer_kind.Weapon[0].Projectile = &arrow;
    archer_kind.Weapon[0].HitRating = 100;
    archer_kind.Weapon[0].Piercing = 12;
    GUnitBITemplate post_kind{"Post"};
    post_kind.CollisionRadius = 8;
    post_kind.CollisionHeight = 20;
    auto* archer = Place<fake::Creature>(map, 100, 100, 1, &archer_kind);
    archer->Weapon.assign(archer_kind.Weapon.begin(), archer_kind.Weapon.end());
    auto* post = Place<fake::BI>(map, 400, 100, 2, &post_kind);

    GProjectileObject* p = GCreatureWeapon::Launch(archer->Weapon[0], &state.L, 0, archer, post);
    ASSERT_NE(p, nullptr);
    const uint32_t id = p->ID;
    std::vector<std::string> lines;
    libtest::Lines() = &lines;
    int steps = 0;
    while (scenario->map_objects.Find(id) && steps < 40) {
        scenario->Step();
        ++steps;
    }
    libtest::Lines() = nullptr;
    EXPECT_EQ(lines, std::vector<std::string>{"hit true"});
    EXPECT_EQ(post->HitPoints, 18);
    // About four steps of flight, then 21 lying, and the pass removes it.
    EXPECT_GE(steps, 23);
    EXPECT_LE(steps, 27);
    EXPECT_EQ(map.Sector(0, 0).players[1].projectiles.head, nullptr);
}

} // namespace
