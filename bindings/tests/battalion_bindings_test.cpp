// The battalion family through scripts: the template table on top of the
// creature one, the members read and written through the battalion, the
// save-text forms, spawning against the caps, the tasking guard, and handles
// of battalions that are empty or gone.
#include "script/tests/lib_fixture.h"

#include "bindings/bind_actioner.h"
#include "bindings/bind_battalion.h"
#include "bindings/bind_bi.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_static_modeled.h"
#include "bindings/lua_setup_map.h"
#include "bindings/tests/running_scenario.h"
#include "game/player.h"
#include "scenario/ai_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

using libtest::Case;
using libtest::ExpectCase;

namespace {

// A running scenario with the template "Pikes" (caps 4 of at most 6; global
// t), its battalion of 4 members near (400, 400) for player 1 (global b), an
// empty battalion (global e) and a lone creature far away (global lone).
class World : public libtest::ScriptState, public bindtest::RunningScenario {
public:
    // The order matters: the map exists before the script side is set up, the set-up calls come
    // before the script that makes the templates, and the templates come before the battalions and
    // the creature built from them.
    World()
    {
        host.main_state = &L;
        map = scenario.NewMap("Map1", 64, 64);
        // The region covers the whole path map and both lists are empty, so nothing stands in the
        // way of the walking tests.
        map->PathMap->core.rebuild_region(0, 0, map->PathMap->core.width, map->PathMap->core.height, {}, {});
        LuaSetUp_Map(&L);
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        LuaSetUp_Actioner(&L);
        LuaSetUp_BI(&L);
        LuaSetUp_Creature(&L);
        LuaSetUp_Battalion(&L);
        // Introduces the names before a script assigns them, as "t = ..." and "lone = ..." do
        // below. b, e and M are declared again with their values once those exist.
        for (const char* g : {"t", "b", "e", "lone", "M"})
            L.DeclareGlobal(g, LuaValue());
        L.RegisterFunction("Get", [](LuaState* L) {
            // An ID that is not found gives nil; otherwise the object pushes its own script value,
            // so the handle carries the right kind.
            GMapObjectBase* o = current()->scenario.MapObjects().Find(static_cast<uint32_t>(L->ToNumber(1)));
            return (o ? o->PushScriptValue(L) : L->PushNil()), 1;
        });
        // Exposes the number inside a handle, which lets a script compare members by ID.
        L.RegisterFunction("Id", [](LuaState* L) { return (L->PushNumber(static_cast<float>(L->ToHandle(1)))), 1; });
        L.RegisterFunction("First", [](LuaState* L) {
            // The downcast requires the current scenario to be a World, which holds as long as
            // this fixture is the one running. Leader() is dereferenced unchecked, so the
            // battalion must have a member.
            return (L->PushNumber(static_cast<float>(static_cast<World*>(current())->battalion->Leader()->ID))), 1;
        });
        // Assigns through the reference that ClickOnLocationInProgress returns. The flag lives
        // outside the script state, which is why the destructor clears it.
        L.RegisterFunction("SetClickGuard", [](LuaState* L) { return (ClickOnLocationInProgress() = L->ToBoolean(1)), 0; });
        // Sets the caps before the battalion is made, because it takes its size from
        // InitialMemberCap: 4 members now, with room for 2 more under the maximum of 6.
        EXPECT_EQ(RunScript("t = NewBattalionTemplate('Pikes') t.MaxMemberCap = 6 t.InitialMemberCap = 4 "
                            "NewCreatureTemplate('Lone')")
                      .result,
                  0);
        pikes = registry.FindByName("Pikes")->AsBattalion();
        battalion = map->NewBattalion(&L, pikes, 400, 400, 0, 1, 1, 0);
        // Built directly instead of through the map, so it gets no members. This pointer keeps it
        // alive; RemovedBattalion resets it to make the handle in e refer to a battalion that is
        // gone.
        empty = std::make_shared<GBattalion>(&scenario, pikes, 1);
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        // From (400, 400) to (1500, 1500) is about 1556. The search case relies on that: radius
        // 100 misses the creature and radius 1600 finds it.
        loner = map->NewObject(&L, registry.FindByName("Lone"), scenario.NewMapObjectID("Lone"), 1500, 1500, 0, 0,
                               forward, up, 2)
                    ->AsCreature();
        // The tag can be looked up here because LuaSetUp_Battalion has already run. The two
        // handles carry IDs and do not keep their battalions alive.
        const int tag = LuaFindHandleTag(&L, lua_type::Battalion);
        L.DeclareGlobal("b", LuaValue::Handle(battalion->ID, tag));
        L.DeclareGlobal("e", LuaValue::Handle(empty->ID, tag));
        // Goes through Get so that lone holds the value the creature pushes for itself, rather
        // than a handle assembled by hand.
        EXPECT_EQ(RunScript("lone = Get(" + std::to_string(loner->ID) + ")").result, 0);
        // The objects were placed without a tick of the map, so the sector bounds are brought up
        // to date by hand before any script searches.
        for (int i = 0; i < map->SectorCount; ++i) // as the map's tick does
            map->sectors[i].UpdateBounds();
        LuaPushMap(&L, map);
        L.DeclareGlobal("M", *L.Slot(-1));
        // Takes the pushed map value off again, so scripts start with the stack as it was before.
        L.SetTop(L.GetTop() - 1);
    }
    ~World()
    {
        // A case may have set the flag, and it would otherwise refuse the orders of the next
        // World.
        ClickOnLocationInProgress() = false;
        // The battalions were given the scenario, so these references are dropped while it still
        // exists; it belongs to a base class and is destroyed after this body.
        empty.reset();
        battalion.reset();
        // The objects go with their map while the registry still holds their templates.
        scenario.RemoveMaps();
    }

    // Returns a copy of the pointers, so a caller can keep the list while orders change the
    // battalion. It follows the container's order, and the drop test relies on that being ID
    // order.
    std::vector<GUnitCreature*> Members() const
    {
        std::vector<GUnitCreature*> out;
        for (const auto& [id, m] : battalion->Members)
            out.push_back(m);
        return out;
    }

    GAIMap* map = nullptr;
    GBattalionTemplate* pikes = nullptr;
    // The fixture shares ownership of these two, while the map, template and loner pointers beside
    // them merely refer to objects held elsewhere.
    std::shared_ptr<GBattalion> battalion, empty;
    GUnitCreature* loner = nullptr;
};

// Cases count on an untouched World: one teleports b to (800, 700), and the later "centre" case
// still expects it near (400, 400).
void ExpectCases(const std::vector<Case>& cases) { bindtest::ExpectCasesEach<World>(cases); }

// A call to AddFormation checks its key before counting points. With the cap of 6, t wants 12
// coordinates, yet t:AddFormation('a', 1, 2) complains about the type of 'a' and not about the
// count.
TEST(BattalionBindings, Template)
{
    // Caps are cut to whole numbers and held between 1 and 64: 100 gives 64, 3.9 gives 3, and 0,
    // -5 and 'x' give 1, as text counts as 0. The number of points follows MaxMemberCap and not
    // the first argument: at the default of 9 both key 3 and key 40 take 18 coordinates, and 17
    // are reported as 8.5 pairs.
    ExpectCases({
        {"defaults", "local n = NewBattalionTemplate('Fresh') out(n.MaxMemberCap, n.InitialMemberCap, "
                     "n.DefaultFormation, n.IgnoreAttackTaskDistance, n.OnBattalionIdle)",
         {"9 9 1 1500 nil"}},
        {"creature names copied", "out(t.WalkSpeed, t.PathingRadius)", {"16 8"}},
        {"cap clamping", "t.MaxMemberCap = 100 out(t.MaxMemberCap) t.MaxMemberCap = 0 out(t.MaxMemberCap) "
                         "t.MaxMemberCap = 'x' out(t.MaxMemberCap) t.InitialMemberCap = 3.9 out(t.InitialMemberCap) "
                         "t.InitialMemberCap = -5 out(t.InitialMemberCap)",
         {"64", "1", "1", "3", "1"}},
        {"non-numbers store 0", "t.DefaultFormation = 'x' t.IgnoreAttackTaskDistance = {} "
                                "out(t.DefaultFormation, t.IgnoreAttackTaskDistance)",
         {"0 0"}},
        {"handlers", "t.OnBattalionDeath = function() end out(t.OnBattalionDeath ~= nil) t.OnBattalionDeath = nil "
                     "out(t.OnBattalionDeath)",
         {"true", "nil"}},
        {"unknown reads nil", "out(t.NoSuchName)", {"nil"}},
        {"unknown write", "t.NoSuchName = 1", {}, "BattalionTemplate has no member named \"NoSuchName\""},
        {"write only", "out(t.BattalionCustomProperties)", {},
         "BattalionTemplate member \"BattalionCustomProperties\" is write only"},
        {"AddFormation takes the cap's pairs for any count",
         "local n = NewBattalionTemplate('Nine') n:AddFormation(3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, "
         "15, 16, 17, 18) n:AddFormation(40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18) out('ok') "
         "n:AddFormation(3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17)",
         {"ok"}, "AddFormation has the wrong number of points for the set number of members wants 9 pairs got 8.5 pairs"},
        {"AddFormation key", "t:AddFormation('a', 1, 2)", {}, "Paramter 1 incorrect type wanted Number got String"},
        {"AddFormation with a dot", "t.AddFormation(1, 2, 3)", {},
         "Self Parameter incorrect type wanted BattalionTemplate got Number did you forget to use ':' instead of '.'"},
    });
}

// Reads fall through to the template, as b.TurnSpeed does, but a write to such a name is refused
// as unknown. Member values written through b go to the creatures, with text stored as 0 and a
// hit-point cap of -3 raised to 1. A number assigned to a flag counts as true, even 0.
TEST(BattalionBindings, Object)
{
    // SMC ignores a cap outside InitialMemberCap to MaxMemberCap instead of clamping it: with 4
    // and 6, the calls 3 and 7 leave 4, and 5.9 gives 5. Once the initial cap is 5, SMC(4) leaves
    // the 6 in place. SetFormation cuts 2.7 to 2 and returns true, then false for the repeated 2
    // and for the undefined 7. Members fills its stack with the leader at s[1] and hands out from
    // the top, so the leader comes last. CurWeapon stops at the 32-bit integer limits instead of
    // wrapping.
    ExpectCases({
        {"counts and name", "out(b.TemplateName, b.MemberCount, b.MemberCap, b.Player)", {"Pikes 4 4 1"}},
        {"read-through", "out(b.WalkSpeed, b.TurnSpeed, b.MaxMemberCap)", {"16 180 6"}},
        {"template names are not writable", "b.TurnSpeed = 1", {}, "Battalion has no member named \"TurnSpeed\""},
        {"unknown names", "out(b.Nothing) b.Nothing = 1", {"nil"}, "Battalion has no member named \"Nothing\""},
        {"read only", "b.MemberCount = 2", {}, "Battalion member \"MemberCount\" is read only"},
        {"writes reach every member",
         "b.WalkSpeed = 20 b.Agility = 'x' b.HitPointCap = -3 local n = 0 "
         "for m in b:Members() do if m.WalkSpeed == 20 and m.Agility == 0 and m.HitPointCap == 1 then n = n + 1 end end "
         "out(n, b.HitPointCap)",
         {"4 1"}},
        {"fractions at full health", "out(b.HealthPercent, b.FatiguePercent)", {"1 1"}},
        {"current weapon is 1-based", "out(b.CurWeapon) b.CurWeapon = 3 out(b.CurWeapon)", {"1", "3"}},
        {"current weapon beyond the range", "b.CurWeapon = -1e30 out(b.CurWeapon) b.CurWeapon = 1e999 out(b.CurWeapon)",
         {"-2.14748365e+09", "2.14748365e+09"}},
        {"flags", "b.Selectable = false out(b.Selectable) b.Selectable = 0 out(b.Selectable) "
                  "b.HideFromEnemies = 1 out(b.HideFromEnemies)",
         {"false", "true", "true"}},
        {"path blocking and weapon range", "b.HasCollision = false b.Range = 50 out(b.HasCollision, b.Range) "
                                           "b.HasCollision = 1 out(b.HasCollision)",
         {"false 50", "true"}},
        {"teleport", "b:TeleportToPosition(800, 700) local x, y, l = b:GetAverageLoc() "
                     "out(math.abs(x - 800) < 10, math.abs(y - 700) < 10, l, b:IsIdle())",
         {"true true 0 true"}},
        {"teleport to an object", "b:TeleportToMarker(lone) out(b:DistanceTo(lone) < 10)", {"true"}},
        {"stance and transparency", "b.Stance = 3.8 b.Transparency = 0.5 out(b.Stance, b.Transparency)", {"3 0.5"}},
        {"SMC", "b:SMC(3) out(b.MemberCap) b:SMC(7) out(b.MemberCap) b:SMC(5.9) out(b.MemberCap) "
                "b:SMC(6) t.InitialMemberCap = 5 b:SMC(4) out(b.MemberCap)",
         {"4", "4", "5", "6"}},
        {"SetFormation", "out(b:SetFormation(0)) t:AddFormation(2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12) "
                         "out(b:SetFormation(2.7), b:SetFormation(2), b:SetFormation(7))",
         {"false", "true false false"}},
        {"Members from the highest ID down, first member last",
         "local prev = 1e9 local n = 0 for m in b:Members() do if Id(m) < prev then n = n + 1 end prev = Id(m) end "
         "out(n, prev == First())",
         {"4 true"}},
        {"Members stack", "local f, s = b:Members() out(s._last, Id(s[1]) == First())", {"4 true"}},
        {"InsideCircle", "out(b:InsideCircle(lone, 50), b:InsideCircle(Get(First()), 1000))", {"false 4"}},
        {"search around the centre", "local f, s = b:SearchCircle(100, -1, 'Lone') local g, r = b:SearchCircle(1600, -1, "
                                     "'Lone') out(s._last, r._last, r[1] == lone)",
         {"0 1 true"}},
        {"search radius", "b:SearchCircle(0, -1)", {},
         "SearchCircle got bad Radius (1st parameter) wants number greater then zero"},
        {"centre", "local x, y, l = b:GetAverageLoc() out(math.abs(x - 400) < 20, math.abs(y - 400) < 20, l, "
                   "b:DistanceTo(lone) > 1500)",
         {"true true 0 true"}},
        {"walk and idle", "b:WalkTo(900, 400, 0) out(b:IsMoving(), b:IsIdle(), b:IsRunning()) b:Idle() "
                          "out(b:IsIdle(), b:IsMoving())",
         {"true false false", "true false"}},
        {"run", "b:RunTo(900, 400, 0.9) out(b:IsMoving(), b:IsRunning(), b:IsInCombat(), b:IsInCombatWith(lone))",
         {"true true false false"}},
        {"groups outside the player's do nothing", "b:AddToNumberedGroup(99) b:RemoveFromNumberedGroup(-1) out('ok')",
         {"ok"}},
        {"player out of range", "b.Player = 30", {}, "Battalion player index out of range"},
        {"self", "b.IsIdle()", {},
         "Self Parameter incorrect type wanted Battalion got Nil did you forget to use ':' instead of '.'"},
        {"count", "b:WalkTo(1, 2)", {}, "Incorrect number of paramters wanted 3 got 2"},
        {"delayed task flag", "b:DelayedTask(1, 2, 0, 1)", {}, "Paramter 4 incorrect type wanted Boolean got Number"},
        {"target", "b:AttackUnit(5)", {}, "Paramter 1 incorrect type wanted BIObject got Number"},
        {"ValidBattalion", "out(ValidBattalion(b), ValidBattalion(e), ValidBattalion(5), ValidBattalion(lone))",
         {"true true false false"}},
        {"ValidBattalion count", "ValidBattalion()", {}, "Incorrect number of paramters wanted 1 got 0"},
    });
}

// Member-based reads of a battalion without members give nil; its writes and
// orders do nothing.
TEST(BattalionBindings, EmptyBattalion)
{
    // MemberCount, Transparency and Player still have values without members. GetAverageLoc stands
    // in the middle of the list, so Lua keeps just its first result, one nil. With nobody to move,
    // IsIdle is true and IsMoving false. AddMember returns no value at all, which is why the
    // second case prints an empty line rather than nil.
    ExpectCases({
        {"reads", "out(e.MemberCount, e.WalkSpeed, e.HealthPercent, e.CurWeapon, e.Range, e:GetAverageLoc(), "
                  "e:IsIdle(), e:IsMoving(), e.Transparency, e.Player)",
         {"0 nil nil nil nil nil true false 0 1"}},
        {"writes and orders", "e.WalkSpeed = 5 e.Selectable = false e:WalkTo(1, 2, 0) e:DelayedTask(1, 2, 0, true) "
                              "e:AM(1, 0, 0, 0) e:DropMembers(3) e:AddToNumberedGroup(1) e:Idle() out(e:AddMember())",
         {""}},
    });
}

TEST(BattalionBindings, TaskingGuardAfterTheArguments)
{
    // The arguments in this list are valid, so the guard is the one thing left that can refuse the
    // order.
    const char* orders[] = {"b:AttackUnit(lone)", "b:ChargeUnit(lone)", "b:WalkTo(1, 2, 0)",
                            "b:RunTo(1, 2, 0)", "b:WalkToAttackOnSight(1, 2, 0)", "b:RunToAttackOnSight(1, 2, 0)",
                            "b:WalkToObject(lone)", "b:DelayedTask(1, 2, 0, false)"};
    for (const char* order : orders) {
        World world;
        // A named string, so that the pointer from c_str() stays valid until ExpectCase returns.
        const std::string source = std::string("SetClickGuard(true) ") + order;
        ExpectCase(world, {order, source.c_str(), {}, "no battalion tasking allowed inside Creature ClickOnLocation"});
    }
    // Here both things are wrong, the guard is set and the first argument is text. The expected
    // type error shows that the arguments are read before the guard is tested.
    World world;
    ExpectCase(world, {"arguments first", "SetClickGuard(true) b:WalkTo('x', 2, 0)", {},
                       "Paramter 1 incorrect type wanted Number got String"});
}

TEST(BattalionBindings, OrdersTakeTheNextFormationID)
{
    World world;
    // Starting from a known number makes the outcome predictable: WalkTo takes 40, DelayedTask
    // takes 41, and 42 is next.
    world.scenario.SetNextFormationID(40);
    ASSERT_EQ(world.RunScript("b:WalkTo(900, 400, 0) b:DelayedTask(900, 500, 2, true)").result, 0);
    EXPECT_EQ(world.scenario.NextFormationID(), 42u);
    // The members carry 40 and not 41, since the delayed task has its number already but has not
    // been handed to them.
    for (GUnitCreature* m : world.Members())
        EXPECT_EQ(m->FormationID, 40u) << m->ID;
    EXPECT_EQ(world.scenario.Orders().OrderCount(), 1u) << "the delayed task waits in the queue";
}

// Hit-point fractions 1, 0.5, 0.25, 0.5 in ID order: equal fractions go in ID order.
TEST(BattalionBindings, DropMembersLowestFractionFirst)
{
    // The removal order is position 2 (0.25), then 1 and 3 (both 0.5, lower ID first), then 0. A
    // count of 2.9 is cut to 2, and 10 removes the four there are. The lists below are in
    // ascending position, not in removal order, to match how the result is collected.
    const struct {
        const char* count;
        std::vector<size_t> removed; // member positions in ID order
    } cases[] = {{"0", {}}, {"1", {2}}, {"2", {1, 2}}, {"2.9", {1, 2}}, {"3", {1, 2, 3}}, {"10", {0, 1, 2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        World world;
        // Taken before the drop, so the positions stay fixed and creatures that were removed can
        // still be inspected.
        const std::vector<GUnitCreature*> members = world.Members();
        const int32_t hit_points[] = {100, 50, 25, 50};
        for (size_t i = 0; i < members.size(); ++i) {
            // With a cap of 100 the hit points read as percentages, so 25 is the fraction 0.25.
            members[i]->HitPointCap = 100;
            members[i]->HitPoints = hit_points[i];
        }
        ASSERT_EQ(world.RunScript(std::string("b:DropMembers(") + c.count + ")").result, 0);
        std::vector<size_t> removed;
        // A dropped member is recognised by its Removed flag; the object itself is still there to
        // be read.
        for (size_t i = 0; i < members.size(); ++i)
            if (members[i]->Flags & GMapObjectBase::Removed)
                removed.push_back(i);
        EXPECT_EQ(removed, c.removed);
    }
}

// The steps share one world and build on each other: 4 of 4 members, then 5 of 5, then 6 of 6,
// which is the template's maximum. Reordering them changes the expected counts.
TEST(BattalionBindings, SpawnAtAndBelowTheCap)
{
    World world;
    // The value is written to the existing members through the battalion. New creatures are then
    // expected at 250 of 250, which shows that they take over the battalion's cap and start at
    // full health.
    ASSERT_EQ(world.RunScript("b.HitPointCap = 250").result, 0);
    ExpectCase(world, {"at the cap", "out(b:AddMember()) out(b.MemberCount, b.MemberCap)", {"", "4 4"}});
    ExpectCase(world, {"raised by one",
                       "local c = b:RaiseMemberCap() out(b.MemberCap, b.MemberCount, c.HitPoints, c.HitPointCap)",
                       {"5 5 250 250"}});
    // SMC(6) opens one place without filling it, and AddMember then fills it. RaiseMemberCap above
    // did both in a single call.
    ExpectCase(world, {"below the cap", "b:SMC(6) local c = b:AddMember() out(b.MemberCount, c.HitPoints)", {"6 250"}});
    ExpectCase(world, {"at the maximum", "out(b:RaiseMemberCap(), b.MemberCap, b.MemberCount)", {"nil 6 6"}});
    // Each new member took a spot of its own instead of the leader's.
    std::set<std::pair<float, float>> spots;
    // Runs after the last spawn, so it covers the four first members and the two new ones. Equal
    // coordinates would merge in the set and leave fewer than 6 spots.
    for (GUnitCreature* m : world.Members()) {
        spots.emplace(m->X, m->Y);
        EXPECT_EQ(m->Battalion, world.Members().front()->Battalion) << m->ID;
    }
    EXPECT_EQ(spots.size(), 6u);
}

TEST(BattalionBindings, AMAddsACreatureAndReportsABadID)
{
    World world;
    // Membership is recorded on both sides, in the battalion's Members and in the creature's
    // Battalion pointer. Both are set here so that the move to b has an old battalion to leave.
    world.empty->AddMember(world.loner);
    world.loner->Battalion = world.empty;
    const uint32_t id = world.loner->ID;
    // AM takes an ID as four bytes, lowest first: 300 would be passed as 44, 1, 0, 0. The second
    // call passes 255, 255, 255, 0, that is 16777215, which no creature here has.
    const std::string source = "b:AM(" + std::to_string(id & 0xFF) + ", " + std::to_string((id >> 8) & 0xFF) +
                               ", " + std::to_string((id >> 16) & 0xFF) + ", " + std::to_string(id >> 24) +
                               ") out(b.MemberCount) b:AM(255, 255, 255, 0) out(b.MemberCount)";
    // The run is kept whole because result and error are checked separately: the script goes on
    // after the bad ID and prints its second count, yet the error text is set.
    const libtest::Run run = world.RunScript(source);
    EXPECT_EQ(run.result, 0) << "a bad ID is reported, not raised";
    EXPECT_EQ(run.output, (std::vector<std::string>{"5", "5"}));
    EXPECT_EQ(run.error, "Bad ID Passed to AddMember");
    EXPECT_EQ(world.loner->Battalion, world.battalion);
    EXPECT_TRUE(world.empty->Members.empty()) << "the creature left its old battalion";
}

TEST(BattalionBindings, PlayerMovesTheBattalionAndItsMembers)
{
    World world;
    GPlayer* from = world.scenario.Players()[1].get();
    GPlayer* to = world.scenario.Players()[2].get();
    // Makes sure the battalion starts in player 1's list; without that, the later check that it
    // left the list would prove nothing.
    ASSERT_TRUE(from->Battalions.count(world.battalion->ID));
    // The fraction is cut, so 2.5 means player 2. The checks below cover the records that have to
    // change together: the battalion's own Player, the lists of both players and the player of
    // each member.
    ASSERT_EQ(world.RunScript("b.Player = 2.5").result, 0);
    EXPECT_EQ(world.battalion->Player, 2);
    EXPECT_FALSE(from->Battalions.count(world.battalion->ID));
    EXPECT_TRUE(to->Battalions.count(world.battalion->ID));
    for (GUnitCreature* m : world.Members())
        EXPECT_EQ(m->GetPlayer(), 2) << m->ID;
    ExpectCase(world, {"below 0", "b.Player = -1", {}, "Battalion player index out of range"});
    // The refused write must leave the earlier player in place.
    EXPECT_EQ(world.battalion->Player, 2);
}

TEST(BattalionBindings, RemovedBattalion)
{
    World world;
    // Releases the fixture's reference. The script global e still holds the ID, which no longer
    // leads to a battalion.
    world.empty.reset();
    // Methods of a gone battalion are reached through a live one's.
    ExpectCase(world, {"valid and alive", "local alive = b.Alive out(ValidBattalion(e), alive(e), ValidBattalion(b))",
                       {"false true true"}});
    // Any access by name on e, be it a read, a write or a method lookup, fails at the handle
    // itself. Taking the method from b gets past that step, so the last case fails in the self
    // check instead, with the type "Battalion" on both sides of its text.
    ExpectCase(world, {"read", "out(e.MemberCount)", {}, "Attempt to access Battalion that no longer exists"});
    ExpectCase(world, {"write", "e.WalkSpeed = 1", {}, "Attempt to access Battalion that no longer exists"});
    ExpectCase(world, {"method", "e:IsIdle()", {}, "Attempt to access Battalion that no longer exists"});
    ExpectCase(world, {"method through a live handle", "local idle = b.IsIdle idle(e)", {},
                       "Self Parameter incorrect type wanted Battalion got Battalion did you forget to use ':' instead "
                       "of '.'"});
}

TEST(BattalionBindings, EraseFlagsEveryMember)
{
    World world;
    // Erase marks the members and does not delete them on the spot, which is why their flags can
    // be read afterwards.
    ASSERT_EQ(world.RunScript("b:Erase()").result, 0);
    for (GUnitCreature* m : world.Members())
        EXPECT_TRUE(m->Flags & GMapObjectBase::Removed) << m->ID;
    // The lone creature belongs to no battalion and must be left alone.
    EXPECT_FALSE(world.loner->Flags & GMapObjectBase::Removed);
}

// A battalion walked across an open map ends with its members standing on
// distinct slots in the formation's shape around the destination.
TEST(BattalionBindings, WalkedAcrossTheMapTheMembersStandInFormation)
{
    World world;
    ASSERT_EQ(world.RunScript("b:WalkTo(1400, 900, 0)").result, 0);
    uint32_t hash = 0;
    bool arrived = false;
    // The limit of 800 steps turns a battalion that gets stuck into a failed assertion instead of
    // an endless loop.
    for (int step = 0; step < 800 && !arrived; ++step) {
        // The objects are updated first and the map ticks after them, and the idle test follows
        // both. The hash is passed because the call wants one; its value is not checked here.
        world.scenario.UpdateObjects(0, hash);
        world.map->Tick();
        arrived = world.battalion->AllMembersIdle();
    }
    ASSERT_TRUE(arrived) << "the members reached their slots";
    // The default formation of 6 points: rows of 3 spaced u = 2r + 2 apart.
    const float u = 2 * world.pikes->CollisionRadius * world.pikes->DefaultScale[0] + 2;
    std::set<std::pair<long, long>> spots;
    float cx = 0, cy = 0;
    const std::vector<GUnitCreature*> members = world.Members();
    for (GUnitCreature* m : members) {
        // Rounded to whole units, so two members at nearly the same place are likely to merge into
        // one spot instead of passing as distinct through a tiny difference.
        spots.emplace(std::lround(m->X), std::lround(m->Y));
        // Dividing each share by the count while adding leaves the mean position in cx and cy
        // after the loop.
        cx += m->X / static_cast<float>(members.size());
        cy += m->Y / static_cast<float>(members.size());
        const float dx = m->X - 1400, dy = m->Y - 900;
        // Two spacings around the destination leave room for the outer points of the rows.
        EXPECT_LE(std::sqrt(dx * dx + dy * dy), 2 * u) << m->ID << " stands in the formation";
    }
    EXPECT_EQ(spots.size(), members.size()) << "distinct slots";
    // Four members fill just part of the six points, so their mean need not lie exactly on the
    // destination. One spacing of tolerance allows for that.
    EXPECT_NEAR(cx, 1400, u);
    EXPECT_NEAR(cy, 900, u);
    // Neighbours keep the spacing of the formation's points.
    for (GUnitCreature* a : members) {
        // Starts above any distance on this map, so the first other member replaces it.
        float nearest = 1e9f;
        for (GUnitCreature* b : members)
            if (a != b)
                nearest = std::min(nearest, std::hypot(a->X - b->X, a->Y - b->Y));
        // The tolerance accepts a nearest neighbour between 0.5u and 1.5u away, which rules out
        // members standing on top of each other as well as stragglers.
        EXPECT_NEAR(nearest, u, u / 2) << a->ID;
    }
}

// The battalions' save text names each ID as one number; the byte forms of
// the bindings read the same battalion back.
TEST(BattalionBindings, SavedBattalionsReadBackInBothIDForms)
{
    // Both texts restore the same battalion. In byte form, 136 and 19 stand for 136 + 19 * 256 =
    // 5000, the ID written whole in the first form. The names between percent signs are replaced
    // by real IDs below.
    const struct {
        const char* name;
        const char* statements;
    } forms[] = {
        {"whole IDs", "local B = NEB(M, 'Pikes', 5000, %lone%) B:AM(%second%) B:SMC(5) return B"},
        {"ID bytes", "local B = NEB(M, 'Pikes', 136, 19, 0, 0, %lone0%, 0, 0, 0) B:AM(%second0%, 0, 0, 0) "
                     "B:SMC(5) return B"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        World world;
        GUnitCreature* second = world.Members()[1];
        // The byte form puts an ID in its first byte and writes zeros for the other three, so both
        // IDs must be below 256.
        ASSERT_LT(world.loner->ID, 256u);
        ASSERT_LT(second->ID, 256u);
        // NewEmptyBattalion is taken off the map as a plain function, so the statements pass M
        // themselves as the first argument.
        std::string text = std::string("local NEB = M.NewEmptyBattalion ") + form.statements;
        // The closing percent sign keeps the keys apart, so %lone% does not match inside %lone0%
        // and the order of the pairs does not matter. The search can restart at the front each
        // time, because the digits put in contain no key.
        for (const auto& [key, value] : {std::pair<std::string, uint32_t>{"%lone%", world.loner->ID},
                                         {"%second%", second->ID},
                                         {"%lone0%", world.loner->ID},
                                         {"%second0%", second->ID}})
            for (size_t at = text.find(key); at != std::string::npos; at = text.find(key))
                text.replace(at, key.size(), std::to_string(value));
        // Detaches the creature on both sides, from the member list and from its own pointer, so
        // that it is free when the loaded text adds it.
        world.battalion->RemoveMember(second);
        second->Battalion.reset();
        // Wrapped in a function because the text ends in a return; its result goes into the global
        // b.
        ASSERT_EQ(world.RunScript("local function load() " + text + " end b = load()").result, 0);
        GBattalion* restored = world.scenario.Battalions().Find(5000);
        ASSERT_NE(restored, nullptr);
        // SMC(5) takes effect because 5 lies between the template's initial cap of 4 and its
        // maximum of 6.
        EXPECT_EQ(restored->MemberCap, 5);
        // One member comes from the call that makes the battalion and the other from AM.
        EXPECT_EQ(restored->Members.size(), 2u);
        EXPECT_EQ(second->Battalion.get(), restored);
        EXPECT_EQ(world.loner->Battalion.get(), restored);
    }
}

// Attacking a member of a battalion out of reach: the battalion moves up in
// formation and each member heads for its slot with that battalion as its target.
TEST(BattalionBindings, AttackOnABattalionOutOfReach)
{
    World world;
    // Placed about 1000 units from b and given to player 2. The shared pointer is kept so that the
    // enemy lives through the checks.
    const std::shared_ptr<GBattalion> enemy = world.map->NewBattalion(&world.L, world.pikes, 1400, 400, 0, 2, -1, 0);
    // Stops here if the spawn failed, as the leader is dereferenced for the script below.
    ASSERT_TRUE(enemy && enemy->Leader());
    const std::string source = "b:AttackUnit(Get(" + std::to_string(enemy->Leader()->ID) + "))";
    ASSERT_EQ(world.RunScript(source).result, 0);
    for (GUnitCreature* m : world.Members()) {
        // The order names one creature, but the members receive its battalion: TargetBattalionID
        // is set and TargetID stays 0. The path must not be empty, which shows that the members
        // are on the move and not just holding a target.
        EXPECT_EQ(m->Action.Type, ACTION_MOVE_TO_TARGET) << m->ID;
        EXPECT_EQ(m->Action.TargetBattalionID, enemy->ID) << m->ID;
        EXPECT_EQ(m->Action.TargetID, 0u) << m->ID;
        EXPECT_FALSE(m->Path.empty()) << m->ID;
    }
    // The battalion, in contrast, remembers the creature named in the order.
    EXPECT_EQ(world.battalion->TargetID, enemy->Leader()->ID);
}

} // namespace
