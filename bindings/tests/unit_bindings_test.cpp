// The unit families through scripts: static-model templates, actioners,
// bare-interactive templates and objects with their sub-tables, buildings and
// corpses.
#include "script/tests/lib_fixture.h"

#include "bindings/bind_actioner.h"
#include "bindings/bind_bi.h"
#include "bindings/bind_building.h"
#include "bindings/bind_dead.h"
#include "bindings/bind_static_modeled.h"
#include "bindings/tests/running_scenario.h"
#include "scenario/ai_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using libtest::Case;
using libtest::ExpectCase;

namespace {

// A running scenario with a bare-interactive unit 1 ("Knight", globals u and
// k), a building 2 ("Hall", b and h) and a corpse 3 of a knight (d).
class World : public libtest::ScriptState, public bindtest::RunningScenario {
public:
    // The two bases are constructed first, so scenario, registry and L are ready when map and the
    // body use them.
    World() : map(scenario, 0, "Map1", 32, 32)
    {
        scenario.SetNextObjectID(100); // corpses made by the cases get new IDs
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        LuaSetUp_Actioner(&L);
        LuaSetUp_BI(&L);
        LuaSetUp_Building(&L);
        LuaSetUp_Dead(&L);
        for (const char* type : {"CreatureObjectTemplate", "CreatureObject", "BattalionTemplate", "MarkerObject"})
            L.RegisterHandleType(type);
        knight = std::make_shared<GUnitBITemplate>("Knight");
        hall = std::make_shared<GUnitBuildingTemplate>("Hall");
        registry.Add(knight);
        registry.Add(hall);
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        // The knight's object gets ID 1 and the hall's ID 2. Spelling out the pair type lets the
        // hall's pointer convert to its base template type. The order matters: objects[0] is the
        // unit and objects[1] the building, and tests rely on that.
        for (auto [t, id] : {std::pair<GUnitBITemplate*, uint32_t>{knight.get(), 1}, {hall.get(), 2}}) {
            objects.emplace_back(t->NewObject(&map, id, 100, 100, 0, 0, forward, up, 1));
            // Each link made here is undone in the destructor, or by the test that removes the
            // object itself.
            objects.back()->LinkToSector(objects.back()->Sector);
        }
        corpse = new GDeadObject(&map, knight.get(), 3, 200, 200, 0, 0, forward, up, 1);
        corpse->LinkToSector(corpse->Sector);
        // Declared before the script below runs, because assigning an undeclared global makes a
        // script fail.
        for (const char* g : {"u", "k", "b", "h", "d"})
            L.DeclareGlobal(g, LuaValue());
        // Get(id) pushes the object's handle, or nil for an unknown ID. The comma expression
        // returns 1 on both paths, the number of results left for the script.
        L.RegisterFunction("Get", [](LuaState* L) {
            GMapObjectBase* o = current()->scenario.MapObjects().Find(static_cast<uint32_t>(L->ToNumber(1)));
            return (o ? o->PushScriptValue(L) : L->PushNil()), 1;
        });
        // Tpl(name) does not check the lookup, so it has to be called with a registered template
        // name.
        L.RegisterFunction("Tpl", [](LuaState* L) { return current()->registry.FindByName(L->ToString(1))->PushScriptValue(L); });
        EXPECT_EQ(RunScript("u = Get(1) b = Get(2) d = Get(3) k = Tpl('Knight') h = Tpl('Hall')").result, 0);
    }
    ~World()
    {
        // Objects have to leave their sectors before they are freed. The body of the destructor
        // runs before the members are destroyed, so map still exists here.
        for (auto& o : objects)
            o->UnlinkFromSector(o->Sector);
        objects.clear();
    }

    std::shared_ptr<GUnitBITemplate> knight;
    std::shared_ptr<GUnitBuildingTemplate> hall;
    GAIMap map;
    // Owns the unit and the building, in that order; the corpse is kept apart in its own pointer.
    std::vector<std::unique_ptr<GMapObjectBase>> objects;
    GDeadObject* corpse = nullptr;
};

// Cases are independent of each other: one leaves k.GarrisonCap at 100 and a later one in the same
// list still reads the default 5. A case gives its name, the script, the expected output lines
// and, where the script must fail, the error.
void ExpectCases(const std::vector<Case>& cases) { bindtest::ExpectCasesEach<World>(cases); }

// Out-of-range writes are adjusted rather than refused, and differently for each member. A
// resistance of -1 reads back as 100, 99.9 loses its fraction and a string counts as 0. An
// absorption of 264 wraps to 264 - 256 = 8. A hit point cap of 0.5 is raised to 1, while garrison
// caps are held between 0 and 100, so 250 gives 100 and -3 gives 0.
TEST(UnitBindings, TemplateCoercions)
{
    // The quick radius is the diagonal of the collision shape: length 4 and width 3 give the
    // square root of 16 + 9, which is 5. DefenceBonus and ArmorBonus are two names for the same
    // values. Drop-off entry 17 goes on reading false after a write of true, with no error. A
    // template write is visible through the object, as h and b both read 9.
    ExpectCases({
        {"resistance", "local r = k.DamageResistance r.Fire = -1 out(r.Fire) r.Fire = 99.9 out(r.Fire) "
                       "r.Fire = 100 out(r.Fire) r.Fire = 'x' out(r.Fire)",
         {"100", "99", "100", "0"}},
        {"absorption keeps the low byte", "k.DamageAbsorbtion.Cold = 264 out(k.DamageAbsorbtion.Cold)", {"8"}},
        {"hit point cap at least 1", "k.HitPointCap = 0.5 out(k.HitPointCap) k.HitPointCap = 7.9 out(k.HitPointCap)",
         {"1", "7"}},
        {"garrison caps clamp", "k.GarrisonCap = 250 out(k.GarrisonCap) k.GarrisonManualCap = -3 out(k.GarrisonManualCap)",
         {"100", "0"}},
        {"collision shape", "k.CollisionLength = 4 k.CollisionWidth = 3 out(k.CollisionQuickRadius)", {"5"}},
        {"write only", "out(k.CollisionWidth)", {}, "BIObjectTemplate member \"CollisionWidth\" is write only"},
        {"lower-case damage name", "out(k.DamageResistance.fire)", {},
         "DamageAbsorbtion has no member named \"fire\""},
        {"defence bonus name", "k.DefenceBonus.Blunt = 3 out(k.ArmorBonus.Blunt) k.DefenceBonus.Generic = 1", {"3"},
         "DefenceBonus has no member named \"Generic\""},
        {"masks", "k.TargetIncludeSubTypes = {0, {31}} out(k.TargetIncludeSubTypes == k.TargetIncludeSubTypes)", {"true"}},
        {"bad mask entry", "k.TargetExcludeSubTypes = {'a'}", {}, "Bad type given to IDTable"},
        {"drop-off", "k.ResourceDropOff[3] = 1 out(k.ResourceDropOff[3], k.ResourceDropOff[17]) "
                     "k.ResourceDropOff[17] = true out(k.ResourceDropOff[17])",
         {"true false", "false"}},
        {"new template defaults", "out(k.DefaultMesh, k.HasGravity, k.Floats, k.Selectable, k.Killable, k.GarrisonCap)",
         {"-1 true false true true 5"}},
        {"second name of OnEndDying", "k.OnEndDieing = 4 out(k.OnEndDying)", {"4"}},
        {"building template", "h.OnGestationFinished = 9 out(h.OnGestationFinished, b.OnGestationFinished, h.GarrisonCap)",
         {"9 9 5"}},
    });
}

// Covers the names shared by static models, including ones that accept a write but do not give it
// back: cmsh takes 7 without an error, and both it and CurMesh still read nil. CurMesh itself
// refuses a number.
TEST(UnitBindings, StaticModelNames)
{
    // With a collision height of 3, AddRaiseModifier puts the hover at -3, the full height below
    // zero. The corpse case calls with a dot, so d is passed as self to a method fetched from u;
    // that is how the self check is reached from a script.
    ExpectCases({
        {"list index must be a number", "out(k.Mesh.a)", {}, "MeshList indexed with non-number"},
        {"missing file leaves the list", "k.Texture[0] = 'NoSuchFile' out(k.Texture[0])", {"nil"}},
        {"index setters read nil", "u.cmsh = 7 out(u.cmsh, u.CurMesh)", {"nil nil"}},
        {"resource type", "u.CurMesh = 1", {}, "Paramter incorrect for \"CurMesh\"type wanted Mesh or Nil got Number"},
        {"animation end is write only", "out(u.AnimationEnd)", {}, "BIObject member \"AnimationEnd\" is write only"},
        {"raise without steps still lowers the hover", "k.CollisionHeight = 3 u:AddRaiseModifier(0.1) out(u.Hover)",
         {"-3"}},
        {"scale", "u:SetScale(2, 2, 1) out(u.Scale.x, u.Height)", {"2 -1"}},
        {"teleporter without a path map", "u:CreateTeleporter('t', 0, 0, 0, 10, 10, 0, 1) u:DestroyTeleporter('t')", {}},
        {"teleporter argument", "u:CreateTeleporter('t', 0, 0, 'x', 10, 10, 0, 1)", {},
         "Paramter 4 incorrect type wanted Number got String"},
        {"lod links", "k:LinkMeshesForLOD(1, 2, 100) k:LinkMeshesForLOD(1, 3, 50)", {}},
        {"constants", "out(BothLandWater, InputPoint)", {"2 2"}},
        {"on a corpse", "u.SetScale(d, 1, 1, 1)", {},
         "Self Parameter incorrect type wanted SMObject got DeadObject did you forget to use ':' instead of '.'"},
    });
}

// Reading k.Button[1] on an empty list already creates the entry, since 1 is count + 1. Reading
// entry 2 of that empty list skips one and fails, as does entry 0.
TEST(UnitBindings, Actioners)
{
    // Reads are lenient and writes strict: an unknown member of an actioner reads nil, but
    // assigning it is an error. In the self check, the dot call makes the number 1 the self
    // argument.
    ExpectCases({
        {"button grows at count + 1", "local a = k.Button[1] a.Name = 'Go' out(k.Button.Count, k:GetActioner('Go') ~= nil)",
         {"1 true"}},
        {"index out of bounds", "out(k.Button[2])", {}, "Index out of bounds"},
        {"zero is out of bounds", "out(k.Button[0])", {}, "Index out of bounds"},
        {"lower-case count", "out(k.Button.count)", {}, "Member Invalid Access"},
        {"defaults", "local a = k:AddActioner('A') out(a.Details, a.Type, a.DefaultShown, a.DefaultGreyed, a.Whatever)",
         {"nil 0 true false nil"}},
        {"empty details read nil", "local a = k:AddActioner('A') a.Details = 'x' a.Details = '' out(a.Details)", {"nil"}},
        {"sub-actioners share the counter", "local a = k:AddActioner('A') local s = a:AddSubActioner('S') "
                                            "k:AddActioner('B') out(a:GetSubActioner('S').Name, a:GetSubActioner('T'))",
         {"S nil"}},
        {"write only icon", "local a = k:AddActioner('A') out(a.Icon)", {}, "Actioner member \"Icon\" is write only"},
        {"unknown write", "local a = k:AddActioner('A') a.Whatever = 1", {}, "Actioner has no member named \"Whatever\""},
        {"self check", "local a = k:AddActioner('A') a.AddSubActioner(1)", {},
         "Self Parameter incorrect type wanted Actioner got Number did you forget to use ':' instead of '.'"},
        {"action types", "out(ActionerType.NeedUnit, ActionerType.Choice)", {"3 5"}},
    });
}

// What the actioner writes leave in the actioner "A" of the knight (and its sub-menu).
TEST(UnitBindings, ActionerWritesReachTheActioner)
{
    // Hides libtest::Case inside this test, because these cases inspect the C++ actioner after the
    // script. An omitted output means that the script must print nothing.
    struct Case {
        const char* source;
        std::function<void(const GActionerTemplate&)> check;
        std::vector<std::string> output = {};
    };
    // A write to CursorType replaces the whole set. From {'Target', 'Area', 3} the two strings
    // stay and the number is dropped; a plain string gives a set of one, and a plain number leaves
    // the set empty. Stats follows the same pattern: a value that is not a table empties it.
    const Case cases[] = {
        {"a.CursorType = {'Target', 'Area', 3} a.CursorType = 'Place'",
         [](const GActionerTemplate& a) { EXPECT_EQ(a.CursorTypes, (std::set<std::string>{"Place"})); }},
        {"a.CursorType = {'Target', 'Area', 3}",
         [](const GActionerTemplate& a) { EXPECT_EQ(a.CursorTypes, (std::set<std::string>{"Area", "Target"})); }},
        {"a.CursorType = 'Place' a.CursorType = 5",
         [](const GActionerTemplate& a) { EXPECT_TRUE(a.CursorTypes.empty()); }},
        {"a.Stats = {Cost = 5, Name = 'x', [1] = 2, [2.5] = 3}",
         [](const GActionerTemplate& a) {
             // The script's table has four keys, of which Cost and Name remain. The size is
             // asserted first so that a wrong count ends the check before the at() calls.
             ASSERT_EQ(a.Stats.size(), 2u) << "number keys are skipped";
             EXPECT_FLOAT_EQ(a.Stats.at("Cost").n, 5.0f);
             EXPECT_EQ(a.Stats.at("Name").s, "x");
         }},
        {"a.Stats = {Cost = 5} a.Stats = 1", [](const GActionerTemplate& a) { EXPECT_TRUE(a.Stats.empty()); }},
        {"a.TargetIncludeSubTypes = {1, {33, 2}} a.TargetExcludeSubTypes = {0}",
         [](const GActionerTemplate& a) {
             // Nested tables are flattened: {1, {33, 2}} sets bit 1, then 33 mod 32 = 1 again,
             // then bit 2, giving 0b110. The exclude list {0} sets bit 0.
             EXPECT_EQ(a.TargetIncludeSubTypes, 0b110u) << "bit n mod 32";
             EXPECT_EQ(a.TargetExcludeSubTypes, 0b1u);
         }},
        {"local s = a:AddSubActioner('S') k:AddActioner('B') s:AddSubActioner('Deep') a:AddSubActioner('T') "
         "out(a:GetSubActioner('Deep'), a:GetSubActioner('T').Name)",
         [](const GActionerTemplate& a) {
             // Indices come from one counter for the whole template, in order of creation: A takes
             // 0, S 1, B 2, Deep 3 and T 4. Deep belongs to S, so A has two direct sub-actioners
             // and a:GetSubActioner('Deep') gives nil, as the search does not descend.
             ASSERT_EQ(a.SubActioners.size(), 2u);
             EXPECT_EQ(a.SubActioners[0]->Index, 1);
             EXPECT_EQ(a.SubActioners[0]->SubActioners.at(0)->Index, 3) << "B took 2";
             EXPECT_EQ(a.SubActioners[1]->Index, 4);
         },
         {"nil T"}},
        {"a.Icon = function(o) end", [](const GActionerTemplate& a) { EXPECT_FALSE(a.IconFunction.IsEmpty()); }},
        {"a.Icon = function(o) end a.Icon = 1",
         [](const GActionerTemplate& a) {
             // A value that is neither a function nor a usable texture removes the earlier icon
             // function and sets no texture in its place.
             EXPECT_TRUE(a.IconFunction.IsEmpty());
             EXPECT_EQ(a.IconTexture, nullptr);
         }},
        {"local f = function(o) end a.Func = f a.CheckIsOn = f out(a.Func == f, a.CheckIsOn == f) a.Func = nil "
         "out(a.Func)",
         [](const GActionerTemplate& a) {
             // Func and CheckIsOn were given the same function, yet clearing one leaves the other
             // set.
             EXPECT_TRUE(a.Function.IsEmpty());
             EXPECT_FALSE(a.OnCheck.IsEmpty());
         },
         {"true true", "nil"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // A new World for each case keeps "A" the first actioner of the knight and restarts the
        // index counter.
        World world;
        world.L.DeclareGlobal("a", LuaValue());
        const libtest::Run run = world.RunScript(std::string("a = k:AddActioner('A') ") + c.source);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.output, c.output);
        // Asserted before front(), which is undefined on an empty vector.
        ASSERT_FALSE(world.knight->Actioners.empty());
        c.check(*world.knight->Actioners.front());
    }
}

// Once hit points have reached 0 they stay there: the later write of 5 still reads 0. In the
// damage case the fourth argument is Fire, and 5 damage less 5 absorbed leaves the unit's single
// hit point untouched.
TEST(UnitBindings, Objects)
{
    // An object answers reads of its template's members, such as GarrisonCap 5, but refuses to
    // write them, so a script cannot change the template by way of one unit. That does not make it
    // a template: passing u as self to AddActioner fails. GetRallyPoint returns three values, here
    // -1 each, which is why that line ends with three of them.
    ExpectCases({
        {"hit points", "u.HitPoints = 1 out(u.HitPoints, u.HealthPercent) u.HitPoints = 0 out(u.HitPoints) "
                       "u.HitPoints = 5 out(u.HitPoints)",
         {"1 1", "0", "0"}},
        {"object damage tables", "u.DamageAbsorbtion.Fire = 5 u:DoDamage(0, 0, 0, 5, 0, 0, 0) out(u.HitPoints)", {"1"}},
        {"damage argument type", "u:DoDamage(0, 0, 'x', 0, 0, 0, 0)", {},
         "Paramter 3 incorrect type wanted Number got String"},
        {"death pose count", "u.DeathPoseWaitCount = 0 out(u.DeathPoseWaitCount, u.HitPointCap)", {"1 1"}},
        {"decay counter placeholder", "u.ResourceDecayCounter = 5 out(u.ResourceDecayCounter)", {"0"}},
        {"actioner masks", "k:AddActioner('A') u:GreyActioner('A') out(u:IsGreyedActioner('A'), u:IsRededActioner('A'))",
         {"true false"}},
        {"template through the object", "out(u.GarrisonCap, u.Name)", {"5 Knight"}},
        {"template names are not writable", "u.GarrisonCap = 3", {}, "BIObject has no member named \"GarrisonCap\""},
        {"player mask type", "u.CurPlayerMask = 'x'", {},
         "Paramter incorrect for \"CurPlayerMask\"type wanted Texture or Nil got String"},
        {"gathering", "out(u:CanBeGatheredFrom())", {"false"}},
        {"building writes", "b.Colour = 1", {}, "UnitBuilding has no member named \"Colour\""},
        {"gestation queries", "b.GestationRate = 1.5 out(b:GetCurrentGestationPeriod(), b:GetCurrentGestationTemplate(), "
                              "b:GetGestationCompletionPercent('a'), b:RemoveGestatingUnit('a'), b:GetRallyPoint())",
         {"0 nil 1 false -1 -1 -1"}},
        {"bi method on a corpse", "u.ShowActioner(d, 'A')", {},
         "Self Parameter incorrect type wanted BIObject got DeadObject did you forget to use ':' instead of '.'"},
        {"template self", "k.AddActioner(u, 'x')", {},
         "Self Parameter incorrect type wanted BITemplate got BIObject did you forget to use ':' instead of '.'"},
    });
}

// The corpse was made from the knight's template, so d.GarrisonCap reads 5 from there and is
// refused as a write. The pose count drops its fraction, 4.9 to 4, and has a minimum of 1, so -5
// becomes 1.
TEST(UnitBindings, Corpses)
{
    // SetScale on a corpse wants a DeadObject as self, where the same name on a unit wants an
    // SMObject; neither accepts the other's handle.
    ExpectCases({
        {"pose count", "d.DeathPoseWaitCount = -5 out(d.DeathPoseWaitCount) d.DeathPoseWaitCount = 4.9 "
                       "out(d.DeathPoseWaitCount)",
         {"1", "4"}},
        {"overlay type", "d.CurOverlay = 'x'", {},
         "Paramter incorrect for \"CurOverlay\"type wanted Texture or Nil got String"},
        {"index setters read nil", "out(d.cmsh)", {"nil"}},
        {"animation end is write only", "out(d.AnimationEnd)", {}, "DeadObject member \"AnimationEnd\" is write only"},
        {"reads through the unit template", "out(d.GarrisonCap, d.Mode)", {"5 0"}},
        {"template names are not writable", "d.GarrisonCap = 1", {}, "DeadObject has no member named \"GarrisonCap\""},
        {"scale", "d:SetScale(1, 2, 3) out(d.Scale.y)", {"2"}},
        {"self", "d.SetScale(u, 1, 1, 1)", {},
         "Self Parameter incorrect type wanted DeadObject got BIObject did you forget to use ':' instead of '.'"},
    });
}

// Ties the script's damage names to the array slots that the C++ side uses, which a test made of
// scripts alone would not notice if both read and write were shifted.
TEST(UnitBindings, DamageNamesMeetTheEngineIndices)
{
    World world;
    EXPECT_EQ(world.RunScript("k.DamageAbsorbtion.Fire = 5 k.DamageAbsorbtion.Cold = 7 u.DamageResistance.Fire = 30 "
                              "u:DoDamage(0, 0, 0, 0, 0, 0, 0)")
                  .result,
              0);
    // Fire is slot 3 and Cold slot 4. Different values, 5 and 7, make a swap of the two visible.
    EXPECT_EQ(world.knight->DamageAbsorbtion[3], 5);
    EXPECT_EQ(world.knight->DamageAbsorbtion[4], 7);
    EXPECT_EQ(world.objects[0]->AsBI()->DamageResistance[Fire], 30);
    // The strike carried zero damage of each type, so the flag records the call and not an amount.
    EXPECT_TRUE(strike_flags().hit) << "DoDamage counts the strike as a hit";
    // Damage names are case-sensitive.
    EXPECT_EQ(world.RunScript("out(k.DamageAbsorbtion.fire)").error, "DamageAbsorbtion has no member named \"fire\"");
}

TEST(UnitBindings, ASubTableOfAGoneObjectIsRefused)
{
    World world;
    // This first run has to fail: it shows that globals need a declaration before the same script
    // can succeed below.
    EXPECT_EQ(world.RunScript("a = u.DamageAbsorbtion").result, 1) << "a is undeclared";
    world.L.DeclareGlobal("a", LuaValue());
    EXPECT_EQ(world.RunScript("a = u.DamageAbsorbtion").result, 0);
    // The unit must leave its sector before erase frees it, in the same order as in ~World, which
    // then handles just the objects that remain.
    world.objects[0]->UnlinkFromSector(world.objects[0]->Sector);
    world.objects.erase(world.objects.begin());
    // The global a still holds the sub-table. Its owner is checked on access, so the read ends in
    // a script error instead of touching the freed unit.
    EXPECT_EQ(world.RunScript("out(a.Fire)").error, "Attempt to access BI that no longer exists");
}

} // namespace
