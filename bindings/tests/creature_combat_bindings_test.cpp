// The combat methods and weapon lists of creatures through scripts: attack
// orders, scripted strikes and their roll, restarting attacks, firing
// projectiles, and the "WeaponList" / "WeaponTemplateList" handles.
#include "script/tests/lib_fixture.h"

#include "app/records/settings.h"
#include "bindings/bind_actioner.h"
#include "bindings/bind_bi.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_projectile.h"
#include "bindings/bind_static_modeled.h"
#include "bindings/tests/running_scenario.h"
#include "render/animation.h"
#include "render/raster.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/engine/globals.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using libtest::Case;

namespace {

// A running scenario with two fighters of the template "Peasant": c (ID 1,
// player 1) and its enemy e (ID 2, player 2) 8 units away, both able to
// attack; p is the template, a far (ID 3, player 2) stands 300 units off.
class World : public libtest::ScriptState, public bindtest::RunningScenario {
public:
    // The scenario comes from a base class, so it already exists when the map member is built on
    // it. The body then follows a fixed order: handle types and bindings first, then the template,
    // then the creatures. The globals c, e and far are filled last, once Get is registered and the
    // creatures can be found by ID.
    World() : map(scenario, 0, "Map1", 32, 32)
    {
        OpenPathMap();
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        LuaSetUp_Actioner(&L);
        LuaSetUp_BI(&L);
        LuaSetUp_Creature(&L);
        L.RegisterHandleType("BattalionTemplate");
        for (const char* type : {"Mesh", "Texture", "Animation", "ProjectileObject"})
            L.RegisterHandleType(type);
        peasant = std::make_shared<GUnitCreatureTemplate>("Peasant");
        peasant->HasCollision = 0; // walks without the grid search
        peasant->HitPointCap = 30;
        peasant->DefenceRating = 20;
        peasant->View = 100; // charges within 198 units, walks toward targets beyond
        // The template only borrows the address of this member. swing is declared after peasant
        // and is therefore destroyed before it, so the destructor empties the table while both
        // still exist.
        peasant->Animations[3] = &swing;
        registry.Add(peasant);
        // The lambda captures nothing and reaches the fixture through current(). What
        // PushScriptValue returns is passed on as the number of script results. The name must
        // belong to a registered template, because the lookup is dereferenced at once.
        L.RegisterFunction("Tpl",
                           [](LuaState* L) { return current()->registry.FindByName(L->ToString(1))->PushScriptValue(L); });
        for (const char* g : {"c", "e", "far", "p"})
            L.DeclareGlobal(g, LuaValue());
        // These handlers sit on the template and not on the single creature: a later case sets
        // p.OnAttack to nil after c was made, and c:BeginAttackAgain(e) then returns false.
        EXPECT_EQ(RunScript("p = Tpl('Peasant') p.OnAttack = 3 p.OnAttackReady = 3").result, 0);
        // All three creatures stand at y = 100, so their distances are plain differences in x. 108
        // - 100 = 8 puts e within reach of c, while 400 - 100 = 300 is more than the 198 units of
        // a charge, so an attack order on far begins with walking.
        Make(1, 100, 1);
        Make(2, 108, 2);
        Make(3, 400, 2);
        // An ID that is not found gives nil to the script. The comma expression drops the result
        // of the push, so one value is reported in both cases.
        L.RegisterFunction("Get", [](LuaState* L) {
            GMapObjectBase* o = current()->scenario.MapObjects().Find(static_cast<uint32_t>(L->ToNumber(1)));
            return (o ? o->PushScriptValue(L) : L->PushNil()), 1;
        });
        // The cast holds only while the current state is a World, because Rig belongs to this
        // fixture and not to ScriptState.
        L.RegisterFunction("Roll", [](LuaState* L) {
            auto* w = static_cast<World*>(current());
            w->Rig(static_cast<uint32_t>(L->ToNumber(1)), static_cast<int32_t>(L->ToNumber(2)));
            return 0;
        });
        L.RegisterFunction("Faint", [](LuaState* L) { // no hit points, not yet dead
            current()->scenario.MapObjects().Find(static_cast<uint32_t>(L->ToNumber(1)))->AsBI()->HitPoints = 0;
            return 0;
        });
        L.RegisterFunction("Flags", [](LuaState* L) {
            const cstrike_flags& f = StrikeFlags();
            L->PushBoolean(f.hit != 0);
            L->PushBoolean(f.projectile != 0);
            return 2;
        });
        // StrikeFlags() returns a reference to state that lives outside this object. Without the
        // reset, a strike from an earlier World could still show up in the first Flags() of the
        // next one.
        StrikeFlags() = cstrike_flags();
        EXPECT_EQ(RunScript("c = Get(1) e = Get(2) far = Get(3)").result, 0);
    }
    ~World()
    {
        // Undoes the LinkToSector of Make. It has to come before the clear below, which deletes
        // the creatures, so that no sector is left with a pointer to a deleted object.
        for (auto& o : creatures)
            o->UnlinkFromSector(o->Sector);
        creatures.clear();
        peasant->Animations.clear();
    }

    // Every cell of level 0 open.
    void OpenPathMap()
    {
        // The limit is 1 just long enough to process the single region queued here, which covers
        // the whole world, and goes back to 0 so that the cases start with the setting switched
        // off again.
        host.settings.map.PathMapUpdatePerStepLimit = 1;
        map.PathMap->add_update_region(cpathmap_update_region(0, 0, map.WorldWidth, map.WorldHeight));
        map.ProcessPathMapUpdates(false);
        host.settings.map.PathMapUpdatePerStepLimit = 0;
    }
    // Goes through the template directly with a fixed ID, so scripts can rely on 1, 2 and 3. The
    // creature faces along x with z up and gets its full 30 hit points. The creatures vector owns
    // it, and the order of the calls sets its index: ID 1 is creatures[0].
    void Make(uint32_t id, float x, int32_t player)
    {
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        GMapObjectBase* o = peasant->NewObject(&map, id, x, 100, 0, 0, forward, up, player);
        o->LinkToSector(o->Sector);
        o->AsCreature()->HitPoints = 30;
        creatures.emplace_back(o);
    }
    // Sets the creature's seed so that its next RandomRange (0, 31) is the roll.
    void Rig(uint32_t id, int32_t roll)
    {
        GMapObjectBase* o = scenario.MapObjects().Find(id);
        // Tries seeds from 1 upward until one yields the wanted roll. The draw itself moves
        // RandomSeed on, so the matching seed is written back before returning. The roll must lie
        // in 0 to 31, ends included; for another value the loop would find no match.
        for (uint32_t seed = 1;; ++seed) {
            o->RandomSeed = seed;
            if (o->RandomInRange(0, 31) == roll) {
                o->RandomSeed = seed;
                return;
            }
        }
    }

    std::shared_ptr<GUnitCreatureTemplate> peasant;
    GAnimation swing;
    GAIMap map;
    std::vector<std::unique_ptr<GMapObjectBase>> creatures;
};

void ExpectCases(const std::vector<Case>& cases) { bindtest::ExpectCasesEach<World>(cases); }

TEST(CreatureCombatBindings, AttackOrders)
{
    // Each case holds a title, a script, the lines it prints and, where one is expected, the error
    // text. The messages are compared in the spelling the bindings use, "paramters" included, so a
    // change of wording there has to be repeated here. A refused AttackUnitInRange also leaves the
    // creature idle, whereas AttackUnit accepts the same distant target and sets out for it.
    ExpectCases({
        {"attack a unit in reach", "out(c:AttackUnit(e), c:IsInCombat(), c:IsMoving())", {"true true false"}},
        {"charge a unit in reach", "out(c:ChargeUnit(e), c:IsInCombat())", {"true true"}},
        {"in range", "out(c:AttackUnitInRange(e, true), c:IsInCombat())", {"true true"}},
        {"already the target", "c:AttackUnit(e) out(c:AttackUnitInRange(e, false))", {"true"}},
        {"out of range", "out(c:AttackUnitInRange(far, false), c:IsIdle())", {"false true"}},
        {"an attacker without hit points", "Faint(1) out(c:AttackUnitInRange(e, false), c:AttackUnit(e))", {"false false"}},
        {"far away it walks to the target", "out(c:AttackUnit(far), c:IsMoving())", {"true true"}},
        {"no target", "c:AttackUnit()", {}, "Incorrect number of paramters wanted atleast 1 got 0"},
        {"a target that is no unit", "c:AttackUnit(5)", {},
         "Paramter 1 incorrect type wanted BIObject got Number"},
        {"a flag that is no boolean", "c:AttackUnit(e, 1)", {},
         "Paramter 2 incorrect type wanted Boolean or Nil got Number"},
        {"in range wants two", "c:AttackUnitInRange(e)", {}, "Incorrect number of paramters wanted atleast 2 got 1"},
        {"called with a dot", "c.AttackUnit(5)", {},
         "Self Parameter incorrect type wanted CreatureObject got Number did you forget to use ':' instead of '.'"},
    });
}

TEST(CreatureCombatBindings, AFailedChargeIsLogged)
{
    World world;
    // The log may already hold lines from other tests, so the test counts them first and then
    // expects exactly one more.
    const size_t before = testsupport::log_lines(program_log().file_path()).size();
    // far is 300 units away and both speeds are 0, so c has no way to reach it and the charge is
    // refused.
    ASSERT_EQ(world.RunScript("c.WalkSpeed = 0 c.RunSpeed = 0 out(c:ChargeUnit(far))").output,
              std::vector<std::string>{"false"});
    const std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), "Script Forced Charge failed for Peasant");
}

// The cases fit one rule: roll + HitRating must exceed 35 plus the target's bonus for that kind of
// strike. With HitRating 5, a roll of 30 gives 35 and misses, while 31 gives 36 and hits. In the
// weapon case the bonus is 1, so 20 + 16 = 36 misses and 21 + 16 = 37 hits, taking 7 from 30 hit
// points. The roll is drawn from the attacker's seed, which is why Roll(1, n) stands before each
// strike whose outcome is checked.
TEST(CreatureCombatBindings, ScriptedStrikes)
{
    // DefenceRating 20, bonus 0, HitRating 1 of weapon 1: a hit needs a roll of 35 - 1.
    ExpectCases({
        {"a blade strike hits only on 31 with HitRating 5",
         "c.Weapon[1].HitRating = 5 Roll(1, 30) out(c:AttemptBladeStrike(e, 10, 0, 0, 0, 0, 0, 0), e.HitPoints) "
         "out(Flags()) Roll(1, 31) out(c:AttemptBladeStrike(e, 10, 0, 0, 0, 0, 0, 0), e.HitPoints) out(Flags())",
         {"false 30", "false false", "true 20", "true false"}},
        {"the blade bonus counts", "c.Weapon[1].HitRating = 6 e.DefenceBonus.Blade = 1 Roll(1, 30) "
                                   "out(c:AttemptBladeStrike(e, 1, 0, 0, 0, 0, 0, 0))",
         {"false"}},
        {"a blunt strike reads the blunt bonus", "c.Weapon[1].HitRating = 6 e.DefenceBonus.Blade = 1 Roll(1, 30) "
                                                 "out(c:AttemptBluntStrike(e, 0, 5, 0, 0, 0, 0, 0), e.HitPoints)",
         {"true 25"}},
        {"a projectile strike", "c.Weapon[1].HitRating = 30 e.DefenceBonus.Projectile = 10 Roll(1, 5) "
                                "out(c:AttemptProjectileStrike(e, 0, 0, 3, 0, 0, 0, 0), e.HitPoints)",
         {"false 30"}},
        {"a weapon strike uses the weapon's type and damage",
         "local w = c.Weapon[1] w.Type = 3 w.HitRating = 16 w.Piercing = 7 e.DefenceBonus.Projectile = 1 "
         "Roll(1, 20) out(c:AttemptWeaponStrike(e, w), e.HitPoints) Roll(1, 21) out(c:AttemptWeaponStrike(e, w), "
         "e.HitPoints)",
         {"false 30", "true 23"}},
        {"seven numbers", "c:AttemptBladeStrike(e, 1, 2, 3)", {}, "Incorrect number of paramters wanted 8 got 4"},
        {"damage must be numbers", "c:AttemptBluntStrike(e, 1, 2, 3, 'x', 5, 6, 7)", {},
         "Paramter 5 incorrect type wanted Number got String"},
        {"a weapon wanted", "c:AttemptWeaponStrike(e, 1)", {}, "Paramter 2 incorrect type wanted Weapon got Number"},
    });
}

TEST(CreatureCombatBindings, BeginAttackAgainAndReady)
{
    // Both calls need an attack in progress: on an idle creature they return false and leave it
    // idle. The handler is looked up at the time of the call, so removing it from the template
    // also affects an attack that has already begun.
    ExpectCases({
        {"an idle creature", "out(c:BeginAttackAgain(e), c:BeginAttackReady(e), c:IsIdle())", {"false false true"}},
        {"while attacking", "c:AttackUnit(e) out(c:BeginAttackReady(e), c:IsInCombat()) out(c:BeginAttackAgain(e))",
         {"true true", "true"}},
        {"without an attack handler", "c:AttackUnit(e) p.OnAttack = nil out(c:BeginAttackAgain(e))", {"false"}},
        {"one argument", "c:BeginAttackAgain()", {}, "Incorrect number of paramters wanted 1 got 0"},
    });
}

TEST(CreatureCombatBindings, Projectiles)
{
    // These are the refusals: the argument count is checked before the types, and a weapon that
    // cannot be fired gives nil and leaves both strike flags false. An actual shot is covered by
    // the archer's battle further down.
    ExpectCases({
        {"nine arguments", "c:FireProjectile(0, 0, 70, 0, 0, e)", {}, "Incorrect number of paramters wanted 9 got 6"},
        {"numbers first", "c:FireProjectile(0, 'a', 70, 0, 0, e, nil, nil, nil)", {},
         "Paramter 2 incorrect type wanted Number got String"},
        {"a mesh or nil", "c:FireProjectile(0, 0, 70, 0, 0, e, 1, nil, nil)", {},
         "Paramter 7 incorrect type wanted Mesh or Nil got Number"},
        {"an animation or nil", "c:FireProjectile(0, 0, 70, 0, 0, e, nil, nil, true)", {},
         "Paramter 9 incorrect type wanted Animation or Nil got Boolean"},
        {"a weapon without projectile fires nothing", "out(c:FireWeaponProjectile(e, c.Weapon[1]), Flags())",
         {"nil false false"}},
        {"another creature's weapon fires nothing", "out(c:FireWeaponProjectile(e, e.Weapon[1]), Flags())",
         {"nil false false"}},
        {"a weapon wanted", "c:FireWeaponProjectile(e, p.Weapon[1])", {},
         "Paramter 2 incorrect type wanted Weapon got WeaponTemplate"},
    });
}

TEST(CreatureCombatBindings, WeaponLists)
{
    // Scripts count weapons from 1. Range, HitRating and OnAttemptStrike on the owner are other
    // names for fields of Weapon[1]. A creature has its own copy: p.HitRating = 3 leaves
    // c.HitRating at 1. On a template, touching index Count + 1 appends an entry, even by reading,
    // and makes handles taken earlier unusable. A table is read by position: type, hit rating,
    // range, a fourth entry that is nil here, then seven damage values, so Cold is the fourth of
    // these and Fire the fifth.
    ExpectCases({
        {"count and entries", "out(c.Weapon.Count, c.Weapon[1].HitRating, p.Weapon.Count, p.Weapon[1].Type)",
         {"1 1 1 1"}},
        {"first weapon properties", "p.Range = 12 p.HitRating = 3 out(p.Weapon[1].Range, p.Weapon[1].HitRating) "
                                    "c.Range = 7 out(c.Weapon[1].Range, c.Range, c.HitRating)",
         {"12 3", "7 7 1"}},
        {"first weapon handlers", "p.OnAttemptStrike = 4 out(p.Weapon[1].OnStrike, p.OnProjectileHit)", {"4 nil"}},
        {"a creature's list does not grow", "c.Weapon[2] = {2, 7, 30}", {}, "Index out of bounds"},
        {"reading past the end", "out(c.Weapon[2])", {}, "Index out of bounds"},
        {"a template's list grows by one", "local w = p.Weapon[2] out(p.Weapon.Count, w.HitRating, w.LaunchBoneIndex)",
         {"2 1 -1"}},
        {"but not by two", "out(p.Weapon[3])", {}, "Index out of bounds"},
        {"the count is spelt Count", "out(p.Weapon.count)", {}, "Member Invalid Access"},
        {"writes want a table", "c.Weapon[1] = 5", {}, "Member Invalid Access"},
        {"writes want a number key", "c.Weapon.x = {}", {}, "Member Invalid Access"},
        {"a table replaces a creature's weapon",
         "c.Weapon[1] = {2, 7, 30, nil, 1, 2, 3, 4, 5, 6, 7} local w = c.Weapon[1] "
         "out(w.Type, w.HitRating, w.Range, w.Cold, w.Fire)",
         {"2 7 30 4 5"}},
        {"a table appends to a template and clears the handlers",
         "p.Weapon[1].OnStrike = 1 p.Weapon[1].Projectile = 'Arrow' p.Weapon[1] = {3, 2, 50} p.Weapon[2] = {1, 9} "
         "out(p.Weapon.Count, p.Weapon[1].Type, p.Weapon[1].OnStrike, p.Weapon[1].Projectile, p.Weapon[2].HitRating)",
         {"2 3 nil nil 9"}},
        {"a handle kept across growth", "local w = p.Weapon[1] local n = p.Weapon[2] out(w.HitRating)", {},
         "Attempt to access Weapon that no longer exists"},
        {"the list is read only", "c.Weapon = 3", {}, "CreatureObject member \"Weapon\" is read only"},
    });
}

TEST(CreatureCombatBindings, AGoneCreaturesListRaises)
{
    World world;
    world.L.DeclareGlobal("l", LuaValue());
    ASSERT_EQ(world.RunScript("l = c.Weapon").result, 0);
    // Erase only takes the creature out of the ID lookup; the creatures vector still owns it. The
    // list handle held in l fails on its next access, which shows that it finds its creature anew
    // each time.
    world.scenario.MapObjects().Erase(1);
    EXPECT_EQ(world.RunScript("out(l.Count)").error, "Attempt to access Creature that no longer exists");
    // Puts the creature back under its ID, so that the destructor meets the same state as after
    // the other tests.
    world.scenario.MapObjects().Insert(world.creatures[0].get());
}

} // namespace

namespace {

// The sample data's fighters in a running scenario: an archer of player 1
// and a footman of player 2, 150 units apart on an open map.
class SampleBattle : public libtest::ScriptState, public bindtest::RunningScenario {
public:
    SampleBattle()
    {
        host.settings.EnableUnitAI = true;
        host.settings.map.PathMapUpdatePerStepLimit = 1;
        LuaSetUp_Globals(&L);
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        LuaSetUp_Actioner(&L);
        LuaSetUp_BI(&L);
        LuaSetUp_Creature(&L);
        LuaSetUp_Projectile(&L);
        LuaSetUp_AppSetting(&L, &setting);
        L.RegisterHandleType("BattalionTemplate");
        registry.Load(host); // no main state yet: the built-ins
        // Set between the two loads on purpose: the first load runs without a main state, the
        // second one, on the sample data, runs with it.
        host.main_state = &L;
        {
            // The data is loaded with its own directory as the working directory. The inner braces
            // end that as soon as the load is done.
            testsupport::scoped_cwd cwd(BRX_DATA_DIR);
            registry.Load(host);
        }
        map = scenario.NewMap("Field", 32, 32);
        map->PathMap->add_update_region(cpathmap_update_region(0, 0, map->WorldWidth, map->WorldHeight));
        map->ProcessPathMapUpdates(false);
    }
    ~SampleBattle()
    {
        // The objects go before the registry that holds their templates.
        std::vector<GMapObjectBase*> objects;
        // The pointers are copied out first, so the loop that destroys the objects does not depend
        // on the scenario's container staying unchanged.
        for (const auto& entry : scenario.MapObjects())
            objects.push_back(entry.second);
        for (GMapObjectBase* o : objects) {
            if (o->Sector)
                o->UnlinkFromSector(o->Sector);
            o->OnDestruction();
            delete o;
        }
    }

    // Unlike World::Make, this takes a new ID from the scenario and calls OnCreation. The returned
    // pointer is borrowed: the object can go away during a battle, and the destructor deletes
    // those that remain.
    GUnitCreature* Make(const char* name, float x, int32_t player)
    {
        GMapObjectBaseTemplate* t = registry.FindByName(name);
        EXPECT_NE(t, nullptr) << name;
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        GMapObjectBase* o = map->NewObject(&L, t, scenario.NewMapObjectID(name), x, 100, 0, 0, forward, up, player);
        o->OnCreation(&L, true);
        // What the renderer does each frame: load the resources in use.
        testsupport::scoped_cwd cwd(BRX_DATA_DIR);
        raster.MeshManager.UpdateLoaded();
        raster.AnimationManager.UpdateLoaded();
        return o->AsCreature();
    }

    QuendralSetting setting;
    GAIMap* map = nullptr;
};

// The arrow's handler writes its line only while the projectile debug log is
// on: a battle shoots thousands of arrows.
TEST(SampleTemplates, AnArcherShootsAFootmanAndTheArrowsHandlerRuns)
{
    for (const bool logged : {true, false}) {
        SCOPED_TRACE(logged ? "projectile log on" : "projectile log off");
        SampleBattle battle;
        // The bindings were given the address of this setting in the constructor, so a change made
        // now still reaches the arrow's handler.
        battle.setting.LogProjectiles = logged;
        GUnitCreature* archer = battle.Make("Archer", 100, 1);
        GUnitCreature* footman = battle.Make("Footman", 250, 2);
        ASSERT_NE(archer, nullptr);
        ASSERT_NE(footman, nullptr);
        ASSERT_NE(archer->Weapon[0].Projectile, nullptr) << "the bow's arrow is found by name";
        // Kept because the footman may be destroyed during the fight. From then on it has to be
        // looked up by ID and not through the pointer.
        const uint32_t footman_id = footman->ID;
        const size_t before = testsupport::log_lines(program_log().file_path()).size();
        // Stops at the first loss of hit points, or after 40 steps, in which case the check below
        // fails.
        for (int step = 0; step < 40 && footman->HitPoints == footman->HitPointCap; ++step) {
            battle.scenario.Step();
        }
        std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
        // Drops the lines written before this battle; otherwise the run with logging off would
        // find the arrow's line left by the run before it.
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_LT(footman->HitPoints, footman->HitPointCap);
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "Arrow struck Footman") != lines.end(), logged);
        for (const std::string& error : libtest::Errors())
            EXPECT_EQ(error.find("Arrow.fus"), std::string::npos) << error;
        if (!logged)
            continue;
        // The footman charges the archer and the fight goes on until one is left.
        for (int step = 0; step < 2000 && archer->HitPoints > 0 && battle.scenario.MapObjects().Find(footman_id); ++step)
            battle.scenario.Step();
        // Either fighter may win. The check fails only if both are still standing after 2000
        // steps.
        EXPECT_TRUE(archer->HitPoints <= 0 || !battle.scenario.MapObjects().Find(footman_id));
    }
}

// Two runs of the same battle step for step give the same fight.
TEST(SampleTemplates, TheSameBattleRunsTheSameWay)
{
    auto run = [] {
        SampleBattle battle;
        battle.Make("Archer", 100, 1);
        battle.Make("Footman", 250, 2);
        battle.Make("Footman", 260, 2);
        std::vector<std::string> trace;
        for (int step = 0; step < 160; ++step) {
            battle.scenario.Step();
            // One line per step: ID, hit points, x and action type of each creature, then the hash
            // of the scenario's state. The readable part helps to see at which step and in which
            // creature two runs part.
            std::string line;
            for (const auto& entry : battle.scenario.MapObjects())
                if (const GUnitCreature* c = entry.second->AsCreature())
                    line += std::to_string(c->ID) + ":" + std::to_string(c->HitPoints) + "@" + std::to_string(c->X) +
                            "," + std::to_string(c->Action.Type) + " ";
            trace.push_back(line + std::to_string(battle.scenario.StateHash()));
        }
        return trace;
    };
    const std::vector<std::string> first = run();
    EXPECT_EQ(first, run());
    // Two runs in which nothing ever changed would also be equal, so the first and last steps have
    // to differ.
    EXPECT_NE(first.front(), first.back()) << "something happened";
}

} // namespace
