// The creature family through scripts: template defaults and writes, the
// stance table and actioners, object properties and the move orders.
#include "script/tests/lib_fixture.h"

#include "bindings/bind_actioner.h"
#include "bindings/bind_bi.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_static_modeled.h"
#include "bindings/tests/running_scenario.h"
#include "scenario/ai_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using libtest::Case;
using libtest::ExpectCase;

namespace {

// A running scenario with creature 1 of the template "Peasant" (globals c and p).
class World : public libtest::ScriptState, public bindtest::RunningScenario {
public:
    World() : map(scenario, 0, "Map1", 32, 32)
    {
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        LuaSetUp_Actioner(&L);
        LuaSetUp_BI(&L);
        LuaSetUp_Creature(&L);
        L.RegisterHandleType("BattalionTemplate");
        peasant = std::make_shared<GUnitCreatureTemplate>("Peasant");
        peasant->HasCollision = 0; // walks without the grid search
        registry.Add(peasant);
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        creature.reset(peasant->NewObject(&map, 1, 100, 100, 0, 0, forward, up, 1));
        creature->LinkToSector(creature->Sector);
        creature->Flags &= ~GMapObjectBase::BlocksPath;
        for (const char* g : {"c", "p"})
            L.DeclareGlobal(g, LuaValue());
        L.RegisterFunction("Get", [](LuaState* L) {
            GMapObjectBase* o = current()->scenario.map_objects.Find(static_cast<uint32_t>(L->ToNumber(1)));
            return (o ? o->PushScriptValue(L) : L->PushNil()), 1;
        });
        L.RegisterFunction("Tpl",
                           [](LuaState* L) { return current()->registry.FindByName(L->ToString(1))->PushScriptValue(L); });
        EXPECT_EQ(RunScript("c = Get(1) p = Tpl('Peasant')").result, 0);
    }
    ~World()
    {
        creature->UnlinkFromSector(creature->Sector);
        creature.reset();
        unit_services() = GUnitServices();
    }

    std::shared_ptr<GUnitCreatureTemplate> peasant;
    GAIMap map;
    std::unique_ptr<GMapObjectBase> creature;
};

void ExpectCases(const std::vector<Case>& cases) { bindtest::ExpectCasesEach<World>(cases); }

TEST(CreatureBindings, Template)
{
    ExpectCases({
        {"defaults", "out(p.WalkSpeed, p.RunSpeed, p.Stance, p.FatigueCap, p.PathingRadius, p.Agility, p.Taskable)",
         {"16 32 5 100 8 16 true"}},
        {"masks reset", "out(p.TargetExcludeSubTypes ~= nil)", {"true"}},
        {"writes", "p.WalkSpeed = 12.5 p.HeavyWeight = 1 p.ExperienceCapFactor = 'x' "
                   "out(p.WalkSpeed, p.HeavyWeight, p.ExperienceCapFactor)",
         {"12.5 true 0"}},
        {"handlers", "p.OnIdle = function() end out(p.OnIdle ~= nil) p.OnIdle = nil out(p.OnIdle)", {"true", "nil"}},
        {"stance table", "out(CombatStance.Passive, CombatStance.StandGround, CombatStance.Defensive, "
                         "CombatStance.Aggressive)",
         {"2 3 4 5"}},
        {"constructors", "out(NewCreatureTemplate ~= nil, NewUnitCreatureTemplate == NewCreatureTemplate)",
         {"true true"}},
    });
}

TEST(CreatureBindings, Object)
{
    ExpectCases({
        {"copied from the template", "out(c.WalkSpeed, c.Fatigue, c.Level, c.Stance)", {"16 100 1 5"}},
        {"template reads through", "out(c.TurnSpeed)", {"180"}},
        {"stance", "c.Stance = 3.7 out(c.Stance)", {"3"}},
        {"stance too low", "c.Stance = 1", {}, "Creature Stance set to bad value"},
        {"stance too high", "c.Stance = 6", {}, "Creature Stance set to bad value"},
        {"walk", "out(c:IsIdle(), c:WalkTo(150, 100), c:IsMoving(), c:IsRunning(), c:IsIdle())",
         {"true true true false false"}},
        {"run then idle", "c:RunTo(150, 100) out(c:IsRunning()) c:Idle() out(c:IsIdle(), c:IsMoving())",
         {"true", "true false"}},
    });
}

TEST(CreatureBindings, StanceActionersSetTheUnitsStance)
{
    World world;
    auto* c = world.creature->AsCreature();
    const struct {
        const char* name;
        int32_t stance;
    } cases[] = {{"_SetStandGround", 3}, {"_SetDefensive", 4}, {"_SetPassive", 2}, {"_SetAggresive", 5}};
    for (const auto& k : cases) {
        CLuaObjectRef f = world.peasant->FindActioner(k.name);
        ASSERT_FALSE(f.IsEmpty()) << k.name;
        world.L.PushObjectRef(f);
        c->PushScriptValue(&world.L);
        ASSERT_EQ(world.L.CallFunction(k.name, 1, 0), 0);
        EXPECT_EQ(c->Stance, k.stance) << k.name;
    }
}

} // namespace
