// The creature family through scripts: template names and their departures
// from the frame, object names, the stance table and actioners, the orders
// and state tests, and the setters the saved creature statements call.
#include "script/tests/lib_fixture.h"

#include "bindings/bind_actioner.h"
#include "bindings/bind_bi.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_static_modeled.h"
#include "bindings/tests/running_scenario.h"
#include "game/formation.h"
#include "render/animation.h"
#include "scenario/ai_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using libtest::Case;

namespace {

// A running scenario on a 32 x 32-cell map with, all of player 1: creature 1
// at (100, 100) and creature 2 at (200, 120), both of the template "Peasant",
// and unit 3 at (300, 300) of the template "Depot", which takes resource 2.
// Globals c and p are creature 1 and its template; action(), prev(), path()
// where() and formation() describe creature 1's records.
class World : public libtest::ScriptState, public bindtest::RunningScenario {
public:
    // The body runs in a needed order: the libraries first, then the templates, then the objects
    // made from them, and last the script that fills c and p, which relies on all of these.
    World() : map(scenario, 0, "Map1", 32, 32)
    {
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        LuaSetUp_Actioner(&L);
        LuaSetUp_BI(&L);
        LuaSetUp_Creature(&L);
        // Registered by hand so that a test can look up the tag and push a battalion template's
        // handle.
        L.RegisterHandleType("BattalionTemplate");
        peasant = std::make_shared<GUnitCreatureTemplate>("Peasant");
        peasant->HasCollision = 0; // walks without the grid search
        wave.duration = 2.0f;
        // Only animation 7 is given to the template here, so Perform(7) starts an action and
        // Perform(8) leaves the creature idle. The template holds the address of the member wave,
        // not a copy.
        peasant->Animations[7] = &wave;
        registry.Add(peasant);
        auto depot = std::make_shared<GUnitBITemplate>("Depot");
        // The array counts from 0 and scripts count resources from 1, so index 1 answers
        // FindNearestDropOff(2).
        depot->ResourceDropOff[1] = true;
        registry.Add(depot);
        // creature() and the describing functions report on the first object placed, so creature 1
        // has to stay first.
        Place(*peasant, 1, 100, 100);
        Place(*peasant, 2, 200, 120);
        Place(*depot, 3, 300, 300);
        for (const char* g : {"c", "p"})
            L.DeclareGlobal(g, LuaValue());
        // Get(id) gives the object's script value, or nil for an ID that names nothing; either way
        // the comma expression returns 1, the number of results.
        L.RegisterFunction("Get", [](LuaState* L) {
            GMapObjectBase* o = current()->scenario.MapObjects().Find(static_cast<uint32_t>(L->ToNumber(1)));
            return (o ? o->PushScriptValue(L) : L->PushNil()), 1;
        });
        L.RegisterFunction("Tpl",
                           [](LuaState* L) { return current()->registry.FindByName(L->ToString(1))->PushScriptValue(L); });
        // Forget(id): the ID no longer names an object.
        L.RegisterFunction("Forget", [](LuaState* L) {
            // Only the ID is dropped. The object itself stays in objects until the World ends, so
            // script handles to it go stale while its memory stays valid.
            current()->scenario.MapObjects().Erase(static_cast<uint32_t>(L->ToNumber(1)));
            return 0;
        });
        L.RegisterFunction("action", [](LuaState* L) { return Describe(L, First()->Action); });
        L.RegisterFunction("prev", [](LuaState* L) { return Describe(L, First()->PrevAction); });
        L.RegisterFunction("path", DescribePath);
        L.RegisterFunction("where", DescribeWhere);
        L.RegisterFunction("formation", [](LuaState* L) {
            return (L->PushNumber(static_cast<float>(First()->FormationID))), 1;
        });
        EXPECT_EQ(RunScript("c = Get(1) p = Tpl('Peasant')").result, 0);
    }
    ~World()
    {
        // Every object leaves its sector before the first one is freed, so no sector still refers
        // to an object that is gone.
        for (auto& o : objects)
            o->UnlinkFromSector(o->Sector);
        objects.clear();
    }

    GUnitCreature* creature() const { return objects.front()->AsCreature(); }

    std::shared_ptr<GUnitCreatureTemplate> peasant;
    GAnimation wave;
    GAIMap map;
    std::vector<std::unique_ptr<GMapObjectBase>> objects;

private:
    void Place(GMapObjectBaseTemplate& t, uint32_t id, float x, float y)
    {
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        objects.emplace_back(t.NewObject(&map, id, x, y, 0, 0, forward, up, 1));
        objects.back()->LinkToSector(objects.back()->Sector);
        // With the flag cleared, the placed objects do not start out blocking paths. It also means
        // that a BlocksPath found set later was set by the code under test, as in the PathLock
        // test.
        objects.back()->Flags &= ~GMapObjectBase::BlocksPath;
    }
    // The registered functions have no captures, so they reach the creature through current(),
    // which must therefore be a World.
    static GUnitCreature* First() { return static_cast<World*>(current())->creature(); }
    // Formats into a fixed buffer, cutting text beyond 255 characters, pushes it and returns 1,
    // the number of results. The values must match the format's conversions in type and count.
    static int Text(LuaState* L, const char* format, auto... values)
    {
        char text[256];
        std::snprintf(text, sizeof text, format, values...);
        return L->PushCString(text), 1;
    }
    // "type x,y,level target tx,ty,tlevel flags delay"
    static int Describe(LuaState* L, const GCreatureAction& a)
    {
        // A walk to (150, 100) reads "2 150,100,0 0 0,0,-1 2 -1": type 2, the place on level 0,
        // target ID 0 at 0,0 on level -1, flags 2 and delay -1.
        return Text(L, "%u %g,%g,%d %u %g,%g,%d %u %d", a.Type, a.Location[0], a.Location[1], a.Level, a.TargetID,
                    a.TargetLocation[0], a.TargetLocation[1], a.TargetLevel, a.Flags, a.AutoAttackDelay);
    }
    // "kind x,y,level owner wait" per node, separated by "; "
    static int DescribePath(LuaState* L)
    {
        std::string text;
        // The separator is written only once text holds something, so an empty path gives an empty
        // string.
        for (const GCreaturePathNode& n : First()->Path) {
            char node[128];
            std::snprintf(node, sizeof node, "%s%d %g,%g,%d %u %u", text.empty() ? "" : "; ", n.kind, n.x, n.y,
                          n.level, n.owner, n.wait);
            text += node;
        }
        return L->PushString(text), 1;
    }
    // "pe x,y dest x,y,level"
    static int DescribeWhere(LuaState* L)
    {
        const GUnitCreature* c = First();
        return Text(L, "pe %g,%g dest %g,%g,%d", c->PositionEnd[0], c->PositionEnd[1], c->Dest->x, c->Dest->y,
                    c->Dest->level);
    }
};

// Each case needs a World of its own: cases change c and p freely, and some call Forget(1), after
// which creature 1 cannot be found.
void ExpectCases(const std::vector<Case>& cases) { bindtest::ExpectCasesEach<World>(cases); }

// Each entry gives a label, a script, the lines its out calls must produce and, for a script that
// must fail, the error text. Reading an unknown name gives nil, while writing one raises an error.
// Argument counts in the messages leave out the receiver, so p:SetAttackAttachPoint(3, 1) counts
// as two.
TEST(CreatureBindings, TemplateNames)
{
    // Numbers are converted to the field's type: HitRating 4.8 becomes 4, DefaultWeapon 2.9
    // becomes 2, a DefaultWeapon outside the signed 32-bit range stops at the nearer limit, and
    // 1e999 - 1e999, which is not a number, gives 0. MassSelectionPriority is unsigned, so -1
    // wraps to 4294967295, printed as 4.2949673e+09. In the ambient case a is a view of the
    // template's own point, so it shows later writes made through p.
    ExpectCases({
        {"defaults", "out(p.WalkSpeed, p.RunSpeed, p.Stance, p.FatigueCap, p.PathingRadius, p.Agility, p.Taskable)",
         {"16 32 5 100 8 16 true"}},
        {"more defaults", "local a = p.AmbientMultiplier out(p.FollowingDistance, p.TurnSpeed, p.FriendlyCollision, "
                          "p.HeavyWeight, p.MassSelectionPriority, p.ExperienceCapFactor, a.x, a.y, a.z)",
         {"14 180 true false 1 10 1 1 1"}},
        {"masks reset", "out(p.TargetExcludeSubTypes ~= nil)", {"true"}},
        {"writes", "p.WalkSpeed = 12.5 p.HeavyWeight = 1 p.ExperienceCapFactor = 'x' "
                   "out(p.WalkSpeed, p.HeavyWeight, p.ExperienceCapFactor)",
         {"12.5 true 0"}},
        {"stance unchecked", "p.Stance = 9 out(p.Stance)", {"9"}},
        {"weapon 1", "out(p.Range, p.HitRating) p.Range = 12 p.HitRating = 4.8 out(p.Range, p.HitRating)",
         {"0 1", "12 4"}},
        {"default weapon", "out(p.DefaultWeapon) p.DefaultWeapon = 'x' out(p.DefaultWeapon) p.DefaultWeapon = 2.9 "
                           "out(p.DefaultWeapon)",
         {"1", "0", "2"}},
        {"default weapon beyond the range", "p.DefaultWeapon = -1e30 out(p.DefaultWeapon) p.DefaultWeapon = 1e999 "
                                            "out(p.DefaultWeapon) p.DefaultWeapon = 1e999 - 1e999 out(p.DefaultWeapon)",
         {"-2.14748365e+09", "2.14748365e+09", "0"}},
        {"selection priority unsigned", "p.MassSelectionPriority = -1 out(p.MassSelectionPriority)", {"4.2949673e+09"}},
        {"ambient through its point", "local a = p.AmbientMultiplier a.y = 0.5 out(p.AmbientMultiplier.y) "
                                      "p.AmbientMultiplier = {2, 3, 4} out(a.x, a.z) p.AmbientMultiplier = 1 out(a.x)",
         {"0.5", "2 4", "0"}},
        {"handlers", "p.OnIdle = function() end out(p.OnIdle ~= nil) p.OnIdle = nil out(p.OnIdle)", {"true", "nil"}},
        {"unknown names read nil", "out(p.NoSuchName, p.count)", {"nil nil"}},
        {"unknown names are not written", "p.NoSuchName = 1", {},
         "CreatureTemplate has no member named \"NoSuchName\""},
        {"methods are read only", "p.SetAttackAttachPoint = 1", {},
         "CreatureTemplate member \"SetAttackAttachPoint\" is read only"},
        {"write-only names", "out(p.CollisionRadius)", {}, "CreatureTemplate member \"CollisionRadius\" is write only"},
        {"stance table", "out(CombatStance.Passive, CombatStance.StandGround, CombatStance.Defensive, "
                         "CombatStance.Aggressive)",
         {"2 3 4 5"}},
        {"constructors", "out(NewCreatureTemplate ~= nil, NewUnitCreatureTemplate == NewCreatureTemplate)",
         {"true true"}},
        {"attach point count", "p:SetAttackAttachPoint(3, 1)", {},
         "Incorrect number of paramters wanted atleast 3 got 2"},
        {"attach point receiver", "p.SetAttackAttachPoint(3, 1, 2)", {},
         "Self Parameter incorrect type wanted CreatureTemplate got Number did you forget to use ':' instead of '.'"},
        {"attach point on an object", "c:SetAttackAttachPoint(3, 1, 2)", {},
         "Self Parameter incorrect type wanted CreatureTemplate got CreatureObject did you forget to use ':' instead "
         "of '.'"},
    });
}

// What the template names reach besides the script's view of them.
TEST(CreatureBindings, TemplateNamesReachWeaponOneAndTheAttachPoints)
{
    World world;
    // The attach point calls show how arguments are read. Key 3.7 becomes 3, and the second call
    // replaces what the first stored, leaving {4, 5}. Under 'hand' the coordinates go in pairs and
    // 'x' counts as 0, giving {1, 0} and {3, 4}. The key true, neither number nor string, stores
    // nothing.
    ASSERT_EQ(world.RunScript("p.Range = 12 p.OnAttemptStrike = function() end p.OnProjectileHit = 5 "
                              "p:SetAttackAttachPoint(3, 1, 2, 9) p:SetAttackAttachPoint(3.7, 4, 5) "
                              "p:SetAttackAttachPoint('hand', 1, 'x', 3, 4) p:SetAttackAttachPoint(true, 1, 2)")
                  .result,
              0);
    // Range and the strike handlers set on the template land in its first weapon. OnAttemptStrike
    // is held there as OnStrike, and a handler is stored even when it is the number 5.
    const GCreatureWeapon& w = world.peasant->Weapon.front();
    EXPECT_EQ(w.Range, 12.0f);
    EXPECT_FALSE(w.OnStrike.IsEmpty());
    EXPECT_FALSE(w.OnProjectileHit.IsEmpty());
    EXPECT_EQ(world.creature()->Weapon.front().Range, 0.0f) << "made before the change";
    using Points = std::vector<GAttachPoint>;
    EXPECT_EQ(world.peasant->AttachPointsBySubType, (std::map<int32_t, Points>{{3, Points{{4, 5}}}}));
    EXPECT_EQ(world.peasant->AttachPointsByName, (std::map<std::string, Points>{{"hand", Points{{1, 0}, {3, 4}}}}));
}

// Battalion templates take attach points through the same method.
TEST(CreatureBindings, BattalionTemplatesTakeAttachPoints)
{
    World world;
    auto band = std::make_shared<GBattalionTemplate>("Band");
    world.registry.Add(band);
    world.L.DeclareGlobal("b", LuaValue());
    // SetGlobal takes the name and the value from the stack, pushed in that order. The handle
    // carries the battalion tag, which marks it as a battalion template rather than a creature's.
    world.L.PushCString("b");
    world.L.PushHandle(band->Serial(), LuaFindHandleTag(&world.L, "BattalionTemplate"));
    world.L.SetGlobal();
    // The method is fetched from p but called with a dot, so b is the receiver. The point must
    // land in the battalion template and leave p untouched.
    ASSERT_EQ(world.RunScript("p.SetAttackAttachPoint(b, 'flank', 1, 2)").result, 0);
    EXPECT_EQ(band->AttachPointsByName.at("flank"), (std::vector<GAttachPoint>{{1, 2}}));
    EXPECT_TRUE(world.peasant->AttachPointsByName.empty());
}

TEST(CreatureBindings, ObjectNames)
{
    // Some names are the creature's own copies, so writing c.Range leaves p.Range alone; TurnSpeed
    // is read through to the template and refuses writes. Unlike the template, the object checks
    // Stance: 3.7 is cut to 3, while 1, 6 or a string is refused. Fatigue 25 of 100 gives 0.25,
    // and a cap of 0 gives 0. HideFromEnemies follows Lua truth, so 0 turns it on. In the case of
    // the gone call, Idle is fetched before Forget, so the receiver check fails instead of the
    // member lookup.
    ExpectCases({
        {"copied from the template", "out(c.WalkSpeed, c.Fatigue, c.Level, c.Stance, c.Experience, c.Skill)",
         {"16 100 1 5 0 0"}},
        {"template reads through", "out(c.TurnSpeed, c.Strength)", {"180 16"}},
        {"template names are not written through the object", "c.TurnSpeed = 1", {},
         "CreatureObject has no member named \"TurnSpeed\""},
        {"unknown names read nil", "out(c.NoSuchName)", {"nil"}},
        {"stance", "c.Stance = 3.7 out(c.Stance)", {"3"}},
        {"stance too low", "c.Stance = 1", {}, "Creature Stance set to bad value"},
        {"stance too high", "c.Stance = 6", {}, "Creature Stance set to bad value"},
        {"stance not a number", "c.Stance = 'x'", {}, "Creature Stance set to bad value"},
        {"fatigue as a fraction", "c.Fatigue = 25 out(c.FatiguePercent) c.FatigueCap = 0 out(c.FatiguePercent)",
         {"0.25", "0"}},
        {"fatigue percent read only", "c.FatiguePercent = 1", {},
         "CreatureObject member \"FatiguePercent\" is read only"},
        {"own weapon 1", "c.Range = 7 c.HitRating = 3 out(c.Range, c.HitRating, p.Range, p.HitRating)", {"7 3 0 1"}},
        {"current weapon", "out(c.CurWeapon) c.CurWeapon = 2 out(c.CurWeapon) c.CurWeapon = 'x' out(c.CurWeapon)",
         {"1", "2", "0"}},
        {"current weapon beyond the range", "c.CurWeapon = -1e30 out(c.CurWeapon) c.CurWeapon = 1e999 out(c.CurWeapon)",
         {"-2.14748365e+09", "2.14748365e+09"}},
        {"hidden", "out(c.HideFromEnemies) c.HideFromEnemies = 0 out(c.HideFromEnemies) c.HideFromEnemies = nil "
                   "out(c.HideFromEnemies)",
         {"false", "true", "false"}},
        {"no battalion", "out(c.Battalion)", {"nil"}},
        {"gone on read", "Forget(1) out(c.Level)", {}, "Attempt to access Creature that no longer exists"},
        {"gone on write", "Forget(1) c.Level = 2", {}, "Attempt to access Creature that no longer exists"},
        {"gone on a call", "local idle = c.Idle Forget(1) idle(c)", {},
         "Self Parameter incorrect type wanted CreatureObject got CreatureObject did you forget to use ':' instead of "
         "'.'"},
        {"path lock refuses moves", "c.PathLock = 1 out(c.PathLock) c:WalkTo(150, 100) out(c:IsMoving()) "
                                    "c.PathLock = false out(c.PathLock)",
         {"true", "false", "false"}},
    });
}

TEST(CreatureBindings, PathLockBlocksThePathMapAndStaysBlocking)
{
    World world;
    GUnitCreature* c = world.creature();
    // Place cleared BlocksPath, so the creature starts without it. Locking sets both flags;
    // unlocking takes back Static only, and BlocksPath stays set instead of returning to its
    // starting state.
    ASSERT_EQ(world.RunScript("c.PathLock = true").result, 0);
    EXPECT_EQ(c->Flags & (GMapObjectBase::Static | GMapObjectBase::BlocksPath),
              GMapObjectBase::Static | GMapObjectBase::BlocksPath);
    ASSERT_EQ(world.RunScript("c.PathLock = false").result, 0);
    EXPECT_EQ(c->Flags & (GMapObjectBase::Static | GMapObjectBase::BlocksPath), GMapObjectBase::BlocksPath);
}

TEST(CreatureBindings, StanceActionersSetTheUnitsStance)
{
    World world;
    auto* c = world.creature();
    // A new creature has stance 5. The order of these cases makes each call change it, from 5 to
    // 3, 4, 2 and back to 5, so an actioner that did nothing would be noticed. The names are
    // looked up exactly as spelled here.
    const struct {
        const char* name;
        int32_t stance;
    } cases[] = {{"_SetStandGround", 3}, {"_SetDefensive", 4}, {"_SetPassive", 2}, {"_SetAggresive", 5}};
    const GStanceFunctions stances = LuaStanceActioners(&world.L);
    for (const auto& k : cases) {
        CLuaObjectRef f = world.peasant->FindActioner(k.name, stances);
        ASSERT_FALSE(f.IsEmpty()) << k.name;
        world.L.PushObjectRef(f);
        c->PushScriptValue(&world.L);
        ASSERT_EQ(world.L.CallFunction(k.name, 1, 0), 0);
        EXPECT_EQ(c->Stance, k.stance) << k.name;
    }
}

TEST(CreatureBindings, Orders)
{
    // A walk has flags 2 and a run flags 3; the delay is -1, or 0 when the order attacks on sight.
    // Level 7 is held to 1 and 0.5 is cut to 0. The fourth argument is a handle: c.ID names object
    // 1 and becomes formation 1. WalkToObject stores object 2's place, 200,120, and leaves the
    // target ID at 0. FindNearestDropOff finds the depot for resource 2 and gives nil for 1, 17
    // and 0.
    ExpectCases({
        {"walk", "out(c:IsIdle(), c:WalkTo(150, 100)) out(c:IsMoving(), c:IsRunning(), c:IsIdle(), action())",
         {"true", "true false false 2 150,100,0 0 0,0,-1 2 -1"}},
        {"run then idle", "c:RunTo(150, 100) out(c:IsRunning()) c:Idle() out(c:IsIdle(), c:IsMoving())",
         {"true", "true false"}},
        {"level and value", "c:WalkTo(150, 100, 7, c.ID) out(action(), formation())",
         {"2 150,100,1 0 0,0,-1 2 -1 1"}},
        {"a fractional level walks on level 0", "c:RunTo(150, 100, 0.5) out(action())",
         {"2 150,100,0 0 0,0,-1 3 -1"}},
        {"attack on sight", "c:WalkToAttackOnSight(150, 100, 1) out(action()) c:RunToAttackOnSight(160, 100) "
                            "out(action())",
         {"2 150,100,1 0 0,0,-1 2 0", "2 160,100,0 0 0,0,-1 3 0"}},
        {"to an object", "c:WalkToObject(Get(2)) out(action())", {"2 200,120,0 0 0,0,-1 2 -1"}},
        {"patrol orders nothing", "c:Patrol(Get(2), Get(3)) out(c:IsIdle())", {"true"}},
        {"too few", "c:WalkTo(150)", {}, "Incorrect number of paramters wanted atleast 2 got 1"},
        {"attack on sight takes no value", "c:WalkToAttackOnSight(1, 2, 0, 4)", {},
         "Incorrect number of paramters wanted 2 or 3 got 4"},
        {"x not a number", "c:WalkTo('a', 1)", {}, "Paramter 1 incorrect type wanted Number got String"},
        {"level not a number", "c:WalkTo(150, 100, 'a')", {},
         "Paramter 3 incorrect type wanted Number or Nil got String"},
        {"value not a handle", "c:RunTo(150, 100, 0, 5)", {},
         "Paramter 4 incorrect type wanted Handle or Nil got Number"},
        {"object not one", "c:WalkToObject(5)", {}, "Paramter 1 incorrect type wanted MapObjectBase got Number"},
        {"patrol needs two", "c:Patrol(c)", {}, "Incorrect number of paramters wanted 2 got 1"},
        {"idle takes nothing", "c:Idle(1)", {}, "Incorrect number of paramters wanted 0 got 1"},
        {"dot instead of colon", "c.Idle()", {},
         "Self Parameter incorrect type wanted CreatureObject got Nil did you forget to use ':' instead of '.'"},
        {"perform", "c:Perform(7, -3, 2.9) out(c:IsIdle(), c.AnimationSpeed, action())",
         {"false 1 64 0,0,-1 0 0,0,-1 0 0"}},
        {"perform without the animation", "c:Perform(8, 1, 1) out(c:IsIdle())", {"true"}},
        {"perform arguments", "c:Perform(7, 1, 'x')", {}, "Paramter 3 incorrect type wanted Number got String"},
        {"loot", "c:TurnLootable() out(c.HitPoints, c:IsIdle())", {"-1 true"}},
        {"drop-off", "out(c:FindNearestDropOff(2).ID, c:FindNearestDropOff(1), c:FindNearestDropOff(17), "
                     "c:FindNearestDropOff(0))",
         {"Handle:00000003 nil nil nil"}},
    });
}

TEST(CreatureBindings, StateTestsFollowTheActionType)
{
    // Type 1 is idle; 2, 4 and 8 are moving; 16 and 32 are in combat; 64 is none of these. Type 3
    // has the bits of 1 and 2 yet passes neither test, so the type is compared whole. IsRunning
    // comes out as the flag passed in, which is true here for 2 and 32.
    const struct {
        int type;
        const char* running;
        const char* expected; // IsIdle IsMoving IsInCombat IsRunning
    } cases[] = {
        {1, "false", "true false false false"}, {2, "true", "false true false true"},
        {4, "false", "false true false false"}, {8, "false", "false true false false"},
        {16, "false", "false false true false"}, {32, "true", "false false true true"},
        {64, "false", "false false false false"}, {3, "false", "false false false false"},
    };
    for (const auto& k : cases) {
        World world;
        const std::string script = "c:SetAction2(" + std::to_string(k.type) + ",0,0,0,0,0,0,0,-1," + k.running +
                                   ",false,0,0) out(c:IsIdle(), c:IsMoving(), c:IsInCombat(), c:IsRunning())";
        libtest::ExpectCase(world, {"state", script.c_str(), {k.expected}});
    }
}

// A path node is five table entries: kind, x, y, level, then nil or a table. That table holds the
// owner's four bytes, low first, and a time: 112 + 17 x 256 + 65536 = 70000, and 0.75 becomes a
// wait of 3. The optional start counts from 0, so a start of 1 skips the first node. Reading ends
// where the table does, so a count of 2000000000 still yields one node, while fields missing
// within a node read as 0.
TEST(CreatureBindings, RestoreSetters)
{
    // Wide values arrive in pieces, low piece first. SetForID takes bytes: 2 and 1 give 2 + 256 =
    // 258, and 300 keeps only its low byte 44, so a high byte of 1 makes 16777216 + 44 = 16777260.
    // SetAction2 takes 16-bit halves: 2 and 3 give a target ID of 2 + 3 x 65536 = 196610, and
    // 65535 twice gives a delay of -1. SetPE ignores coordinates of -1 or 1024, and SetDest holds
    // the level between 0 and 1.
    ExpectCases({
        {"path end", "c:SetPE(110.5, 0) out(where()) c:SetPE(-1, 5) c:SetPE(1024, 5) c:SetPE(5, 1024) out(where())",
         {"pe 110.5,0 dest 100,100,0", "pe 110.5,0 dest 100,100,0"}},
        {"destination", "c:SetDest(120, 130, -2) out(where()) c:SetDest(140, 150, 7) out(where())",
         {"pe 100,100 dest 120,130,0", "pe 100,100 dest 140,150,1"}},
        {"formation", "c:SetForID(2, 1, 0, 0) out(formation()) c:SetForID(300, 0, 0, 1) out(formation())",
         {"258", "16777260"}},
        {"path", "c:SetPath(2, {0, 120, 200, 0, nil, 2, 130, 210.5, 1, {112, 17, 1, 0, 0.75}}) out(path())",
         {"0 120,200,0 0 0; 2 130,210.5,1 70000 3"}},
        {"path from a start", "c:SetPath(3, 1, {1,1,1,0,nil, 2,6,7,1,nil, 3,11,12,0,nil}) out(path())",
         {"2 6,7,1 0 0; 3 11,12,0 0 0"}},
        {"path with missing entries", "c:SetPath(2, {4, 5}) out(path())", {"4 5,0,0 0 0"}},
        {"path count past the table", "c:SetPath(2000000000, {1, 2, 3, 0}) out(path())", {"1 2,3,0 0 0"}},
        {"path emptied", "c:SetPath(1, {1, 2, 3, 0}) c:SetPath(0, {1, 2, 3, 0}) out(path() == '')", {"true"}},
        {"path table", "c:SetPath(2, 1, 'x')", {}, "Paramter 3 incorrect type wanted Table got String"},
        {"path count", "c:SetPath(2)", {}, "Incorrect number of paramters wanted 2 or 3 got 1"},
        {"path start", "c:SetPath(2, 'x', {})", {}, "Paramter 2 incorrect type wanted Number got String"},
        {"turn info", "c:SetTurnInfo(1, 2, 3, 4, 5, 6, 7, 8, 9) out(action())", {"1 0,0,-1 0 0,0,-1 0 0"}},
        {"turn info count", "c:SetTurnInfo(1, 2, 3, 4, 5, 6, 7, 8)", {},
         "Incorrect number of paramters wanted 9 got 8"},
        {"action", "c:SetAction2(16, 1.5, 2, 1, 2, 3, 4.5, 5, 0, false, true, 65535, 65535) out(action(), prev())",
         {"16 1.5,2,1 196610 4.5,5,0 2 -1 1 0,0,-1 0 0,0,-1 0 0"}},
        {"previous action", "c:SetPrevAction2(2, 10, 20, 0, 7, 0, 0, 0, -1, true, false, 4464, 1) out(prev())",
         {"2 10,20,0 7 0,0,-1 1 70000"}},
        {"action flags", "c:SetAction2(1, 0, 0, 0, 0, 0, 0, 0, -1, 1, false, 0, 0)", {},
         "Paramter 10 incorrect type wanted Boolean got Number"},
        {"action numbers", "c:SetAction2(1, 0, 0, 0, 0, 0, 0, 'x', -1, true, false, 0, 0)", {},
         "Paramter 8 incorrect type wanted Number got String"},
        {"action count", "c:SetAction2(1, 0, 0, 0, 0, 0, 0, 0, -1, true, false, 0)", {},
         "Incorrect number of paramters wanted 13 got 12"},
    });
}

// The type codes of older saves.
TEST(CreatureBindings, SetActionTranslatesOldCodes)
{
    // Several old codes fold into one type: 2, 8, 16 and 32 become 2, 4 and 64 become 8, and 1, 3
    // and 4096 become 1. Old and new numbers overlap, so a code must be translated just once: old
    // 4 gives 8, and 8 translated again would give 2.
    const std::pair<int, int> codes[] = {{2, 2},     {8, 2},      {16, 2},      {32, 2},    {4, 8},
                                         {64, 8},    {128, 16},   {256, 32},    {512, 64},  {1024, 128},
                                         {2048, 256}, {8192, 512}, {1, 1},       {3, 1},     {4096, 1}};
    for (const auto& [code, type] : codes) {
        World world;
        // The level 1.9 is cut to 1. The last four arguments are the bytes of the target ID, low
        // first: 2 and 1 give 258, and a final byte of 1 gives 16777216.
        const std::string script = "c:SetAction(" + std::to_string(code) + ", 1, 2, 1.9, 2, 1, 0, 0) "
                                   "c:SetPrevAction(" + std::to_string(code) + ", 3, 4, 0, 0, 0, 0, 1) "
                                   "out(action(), prev())";
        const std::string expected = std::to_string(type) + " 1,2,1 258 0,0,-1 0 0 " + std::to_string(type) +
                                     " 3,4,0 16777216 0,0,-1 0 0";
        libtest::ExpectCase(world, {"code", script.c_str(), {expected}});
    }
}

} // namespace
