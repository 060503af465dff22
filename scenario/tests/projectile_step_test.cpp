// A projectile through the scenario's own step: an archer's arrow flies to an
// enemy post, the hit runs the template's handler once, and the update pass
// removes the arrow after it has lain for 21 steps.
#include "scenario/scenario.h"

#include "scenario/tests/fake_objects.h"

#include "game/projectile_object.h"
#include "game/unit_creature.h"
#include "game/weapon.h"
#include "script/tests/lib_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class ProjectileSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        host.settings.EnableUnitAI = true;
        scenario = std::make_unique<GScenario>(host, 1, 13);
        host.main_state = &state.L;
        state.L.RegisterHandleType("ProjectileObject");
        state.L.RegisterHandleType("SMObject");
    }
    void TearDown() override
    {
        // The pointers are copied out first, so the loop does not walk the object table while
        // objects are being destroyed. Linked objects leave their sector before the delete, or its
        // list would keep a dangling pointer.
        std::vector<GMapObjectBase*> left;
        for (const auto& entry : scenario->MapObjects())
            left.push_back(entry.second);
        for (GMapObjectBase* o : left) {
            if (o->Sector)
                o->UnlinkFromSector(o->Sector);
            delete o;
        }
        scenario.reset();
    }
    // A unit of the fake kinds, in the object table.
    template <class T>
    T* Place(GAIMap& map, float x, float y, int player, GMapObjectBaseTemplate* t)
    {
        T* o = fake::Place<T>(map, scenario->NewMapObjectID(t->Name), x, y, player, t);
        o->Player = player;
        // The starting value for the damage check: 30 less the arrow's 12 leaves 18.
        o->HitPoints = 30;
        scenario->MapObjects().Insert(o);
        map.SectorAt(x, y)->UpdateBounds();
        return o;
    }

    libtest::ScriptState state;
    GTestSimHost host;
    std::unique_ptr<GScenario> scenario;
};

TEST_F(ProjectileSteps, AnArrowHitsItsTargetAndItsHandlerRuns)
{
    GAIMap& map = *scenario->NewMap("Map1", 32, 32);
    GProjectileObjectTemplate arrow{"Arrow"};
    arrow.MaxErrorFactor = 0;
    state.L.DeclareGlobal("h", LuaValue());
    ASSERT_EQ(state.RunScript("h = function(archer, target, arrow, weapon) out(\"hit\", target ~= nil) end").result,
              0);
    // The handler is fetched from the global h after the script has assigned it, since the
    // reference is made from the value found at that moment.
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
    // The creature gets its own copy of the template's weapons, and Launch fires from that copy.
    archer->Weapon.assign(archer_kind.Weapon.begin(), archer_kind.Weapon.end());
    auto* post = Place<fake::BI>(map, 400, 100, 2, &post_kind);

    GProjectileObject* p = GCreatureWeapon::Launch(archer->Weapon[0], &state.L, 0, archer, post);
    ASSERT_NE(p, nullptr);
    // The update pass deletes the arrow, so the loop looks it up by ID and never touches p again.
    const uint32_t id = p->ID;
    std::vector<std::string> lines;
    libtest::Lines() = &lines;
    int steps = 0;
    // The limit of 40 ends the loop if the arrow is never removed, and the upper bound on steps
    // then fails.
    while (scenario->MapObjects().Find(id) && steps < 40) {
        scenario->Step();
        ++steps;
    }
    // The output pointer refers to a local vector and is detached before that goes out of scope.
    libtest::Lines() = nullptr;
    // A single line proves that the handler did not run again while the arrow lay on the ground.
    EXPECT_EQ(lines, std::vector<std::string>{"hit true"});
    EXPECT_EQ(post->HitPoints, 18);
    // About four steps of flight, then 21 lying, and the pass removes it.
    EXPECT_GE(steps, 23);
    EXPECT_LE(steps, 27);
    // The archer's player is 1, and x = 100 to 400 lies in the first sector, so this is the list
    // that the arrow must have left.
    EXPECT_EQ(map.Sector(0, 0).players[1].projectiles.head, nullptr);
}

} // namespace
