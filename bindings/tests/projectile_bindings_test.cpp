// Projectile templates and projectiles in flight, read and written from
// scripts: constants, the additive hittable tables, handlers, the
// projectile's own state, CheckHit and SetAge.
#include "script/tests/lib_fixture.h"

#include "bindings/bind_child.h"
#include "bindings/bind_map_object.h"
#include "bindings/bind_projectile.h"
#include "bindings/tests/running_scenario.h"
#include "game/template_registry.h"
#include "game/unit_bi.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "testsupport/program_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using libtest::Case;

namespace {


// A projectile template "Arrow" (global t) and, on a 1024-unit map, a
// projectile p of it launched from (100, 100, 10) toward (300, 100, 10) by
// player 2, and a bare-interactive post (global b) with defence 5.
class World : public bindtest::RunningScenario, public libtest::ScriptState {
public:
    // The base classes are built before the members, so the scenario that map is given here and
    // the script state L used below both exist by now.
    World() : map(scenario, 0, "Map1", 32, 32)
    {
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        LuaSetUp_Projectile(&L);
        // BIObject is registered as a bare handle type with no binding set up for its members.
        // That is enough for Post to be pushed and for CheckHit to check the type of its target.
        L.RegisterHandleType("BIObject");
        auto kind = std::make_shared<GProjectileObjectTemplate>("Arrow");
        // A new template starts near 0.01, as the first case of Templates reads back. Zero takes
        // the error factor out of the launch.
        kind->MaxErrorFactor = 0;
        // The registry shares ownership of the template, so the plain pointer arrow stays valid
        // while the registry holds it.
        registry.Add(kind);
        arrow = kind.get();
        const float start[3] = {100, 100, 10}, aim[3] = {300, 100, 10}, still[3] = {0, 0, 0};
        // The 5 is the object ID under which PushObjects finds the projectile, and the 2 is the
        // player whose sector list it joins.
        projectile = std::make_unique<GProjectileObject>(&map, arrow, 5, start, aim, still, 2);
        // Puts the projectile in its sector's list for player 2. The list holds a plain pointer,
        // so an unlink has to come before the projectile is destroyed.
        projectile->LinkToSector(projectile->Sector);
        post = std::make_unique<Post>();
        // The ID is set before the insertion because PushObjects and the destructor look the post
        // up by 9.
        post->ID = 9;
        post->DefenceRating = 5;
        post->HitPoints = 10;
        // The scenario gets a plain pointer while post keeps the ownership, which is why the
        // destructor erases the entry by hand.
        scenario.MapObjects().Insert(post.get());
        for (const char* name : {"t", "p", "b"})
            L.DeclareGlobal(name, LuaValue());
        L.RegisterFunction("Objects", PushObjects);
        // An EXPECT and not an ASSERT, since a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_EQ(RunScript("t, p, b = Objects()").result, 0);
    }
    // Runs before the members and the bases go, so the sector and the scenario are still there to
    // be cleared of the two objects.
    ~World()
    {
        // AGoneProjectile destroys the projectile itself, so the pointer may already be null here.
        if (projectile) {
            projectile->UnlinkFromSector(projectile->Sector);
            projectile.reset();
        }
        // The scenario belongs to a base class and outlives post. Without this it would be left
        // holding a pointer to a destroyed object.
        scenario.MapObjects().Erase(9);
    }

    struct Post : GUnitBI {
        // Pushes the ID under the tag registered as BIObject, so scripts hold a number to look up
        // and not a pointer to the post.
        int PushScriptValue(LuaState* L) override
        {
            L->PushHandle(ID, LuaFindHandleTag(L, "BIObject"));
            return 1;
        }
    };
    // A registered function carries no object, so it reaches the living world through current().
    // The order of the pushes is the order of t, p and b in the assignment, and the 3 tells Lua
    // how many results there are.
    static int PushObjects(LuaState* L)
    {
        current()->registry.FindByName("Arrow")->PushScriptValue(L);
        current()->scenario.MapObjects().Find(5)->PushScriptValue(L);
        current()->scenario.MapObjects().Find(9)->PushScriptValue(L);
        return 3;
    }

    // Declared before projectile and therefore destroyed after it, so the map outlives the object
    // standing on it.
    GAIMap map;
    GProjectileObjectTemplate* arrow = nullptr;
    std::unique_ptr<GProjectileObject> projectile;
    std::unique_ptr<Post> post;
};

// A fresh World for each case keeps one case's writes to t or p from showing in the next.
void ExpectCases(const std::vector<Case>& cases) { bindtest::ExpectCasesEach<World>(cases); }

TEST(ProjectileBindings, Templates)
{
    // A case gives its name, the script, the expected lines of out and, where the script must
    // fail, the error text. The first case also shows that the name "bolt" is stored as "Bolt".
    ExpectCases({
        {"a new template", "local n = NewProjectileObjectTemplate(\"bolt\") "
                           "out(n.Name, n.Speed, n.Gravity, n.MaxErrorFactor, n.MaxAdjustAngle, n.Scale.x) "
                           "out(n.MinSpeed, n.UseBiggerAngle, n.Mesh, n.OnHit, n.DoNotShowInEditor)",
         {"Bolt 350 70 0.00999999978 10 1", "0 false nil nil true"}},
        {"constants", "t.Speed = 200 t.UseBiggerAngle = 1 t.MinDistanceBeforeBiggerAngle = 50 "
                      "out(t.Speed, t.UseBiggerAngle, t.MinDistanceBeforeBiggerAngle)",
         {"200 true 50"}},
        {"scale from a table", "t.Scale = {2, 3, 4} out(t.Scale.x, t.Scale.y, t.Scale.z)", {"2 3 4"}},
        {"handlers", "t.OnLaunch = 4 out(t.OnLaunch) t.OnLaunch = nil out(t.OnLaunch)", {"4", "nil"}},
        {"the hittable tables are write only", "out(t.HittableEnemyTypes)", {},
         "ProjectileObjectTemplate member \"HittableEnemyTypes\" is write only"},
        {"a bad entry", "t.HittableAlliedTypes = {true}", {}, "Bad type given to HittableTable"},
        {"a bad nested entry", "t.HittableAlliedTypes = {{1, {}}}", {}, "Bad type given to HittableTable"},
        {"unknown name", "out(t.Colour)", {}, "ProjectileObjectTemplate has no member named \"Colour\""},
    });
}

// Assigning a table adds to the filter's sets and does not replace them, while the mode follows
// the latest table. The script cannot read these members, so the test looks at the template
// directly.
TEST(ProjectileBindings, HittableTablesAddUp)
{
    World world;
    EXPECT_TRUE(world.arrow->HittableEnemy.Mode == GObjectFilter::exclude); // a new template's enemy table
    ASSERT_EQ(world.RunScript("t.HittableEnemyTypes = {\"all except\", 3}").result, 0);
    EXPECT_EQ(world.arrow->HittableEnemy.Mode, GObjectFilter::exclude);
    EXPECT_EQ(world.arrow->HittableEnemy.SubTypes, (std::set<int32_t>{3}));
    // The set still holds 3 from the line before, and 4.8 is cut to 4, giving {3, 4}. The mode
    // turns to include because "all except" does not lead the table: inside the nested entry it is
    // an ordinary name, stored capitalised like "Knight".
    ASSERT_EQ(world.RunScript("t.HittableEnemyTypes = {\"knight\", {4.8, \"all except\"}}").result, 0);
    EXPECT_EQ(world.arrow->HittableEnemy.Mode, GObjectFilter::include);
    EXPECT_EQ(world.arrow->HittableEnemy.SubTypes, (std::set<int32_t>{3, 4}));
    EXPECT_EQ(world.arrow->HittableEnemy.Names, (std::set<std::string>{"Knight", "All Except"}));
    ASSERT_EQ(world.RunScript("t.HittableNeutralTypes = 5").result, 0); // not a table: only the flag
    EXPECT_TRUE(world.arrow->HittableNeutral.SubTypes.empty());
}

TEST(ProjectileBindings, Projectiles)
{
    // Reading a name the projectile lacks gives nil, but writing one is an error. HitRating holds
    // whole numbers, so 4.5 reads back as 4, while Transparency keeps its fraction.
    ExpectCases({
        {"own state", "out(p.Name, p.Player, p.Gravity, p.HitRating, p.InitialPosition.x, p.InitialPosition.z)",
         {"Arrow 2 70 0 100 10"}},
        {"no read-through to the template", "out(p.Speed, p.MaxErrorFactor)", {"nil nil"}},
        {"template names are not writable", "p.Speed = 3", {}, "ProjectileObject has no member named \"Speed\""},
        {"writable state", "p.Gravity = 10 p.HitRating = 4.5 p.Transparency = 0.5 p.InitialVelocity.z = 20 "
                           "out(p.Gravity, p.HitRating, p.Transparency, p.InitialVelocity.z)",
         {"10 4 0.5 20"}},
        {"the player moves it to that player's list", "p.Player = 7 out(p.Player)", {"7"}},
        {"an animation of another type", "p.CurAnimation = 3", {},
         "Paramter incorrect for \"CurAnimation\"type wanted Animation or Nil got Number"},
        {"the previous animation names itself", "p.PrevAnimation = \"x\"", {},
         "Paramter incorrect for \"PrevAnimation\"type wanted Animation or Nil got String"},
        {"resources read nil", "out(p.CurMesh, p.CurTexture, p.CurAnimation, p.PrevAnimation)", {"nil nil nil nil"}},
        {"SetAge wants a number", "p:SetAge(\"x\")", {}, "Paramter 1 incorrect type wanted Number got String"},
        {"CheckHit wants a target", "p:CheckHit(3, 0, 0)", {}, "Paramter 1 incorrect type wanted BIObject got Number"},
        {"CheckHit counts its arguments", "p:CheckHit(b, 0)", {}, "Incorrect number of paramters wanted 3 got 2"},
        {"called with a dot", "p.SetAge(4)", {},
         "Self Parameter incorrect type wanted ProjectileObject got Number did you forget to use ':' instead of '.'"},
    });
}

TEST(ProjectileBindings, PlayerRelinks)
{
    World world;
    ASSERT_EQ(world.RunScript("p.Player = 7").result, 0);
    // The constructor linked the projectile for player 2. Changing the player has to move it
    // between the lists of the same sector, and as it was the sole entry, the old list ends up
    // empty.
    EXPECT_EQ(world.projectile->Sector->players[7].projectiles.head, world.projectile.get());
    EXPECT_EQ(world.projectile->Sector->players[2].projectiles.head, nullptr);
}

// The age is cut to whole steps, 4.7 to 4, and four steps make one second. So X is 100 + 30 * 1 =
// 130 and the height is 10 + 70 * 1 - 70 * 1 / 2 = 45. The upward speed is then 70 - 70 = 0, which
// leaves the direction level.
TEST(ProjectileBindings, SetAgeFollowsTheParabola)
{
    World world;
    GProjectileObject& p = *world.projectile;
    p.InitialVelocity[0] = 30;
    p.InitialVelocity[1] = 0;
    p.InitialVelocity[2] = 70;
    p.Gravity = 70;
    ASSERT_EQ(world.RunScript("p:SetAge(4.7)").result, 0);
    EXPECT_EQ(p.AgeStep, 4);
    EXPECT_FLOAT_EQ(p.Elevation, 10.0f + 35.0f);
    EXPECT_FLOAT_EQ(p.X, 130.0f);
    EXPECT_EQ(p.MapLevel, 0u);
    EXPECT_FLOAT_EQ(p.Forward[0], 1.0f); // at the top of its arc
    EXPECT_FLOAT_EQ(p.Forward[2], 0.0f);
}

// With rating and defence equal, a roll of 0 to 31 hits from 16 upwards. The test repeats the
// generator's step in 32-bit arithmetic that wraps, so it can foretell each result.
TEST(ProjectileBindings, CheckHitRollsOnTheProjectilesSeed)
{
    World world;
    GProjectileObject& p = *world.projectile;
    p.HitRating = 5; // equal to the post's defence
    int hits = 0;
    for (int n = 0; n < 64; ++n) {
        // Worked out before the script runs, because CheckHit moves the projectile's seed on. If
        // the seed stood still, all 64 rolls would agree and the two bounds after the loop would
        // fail.
        const uint32_t next = p.RandomSeed * 104729u + 7919u;
        const bool expected = next % 32 >= 16;
        const libtest::Run run = world.RunScript("out(p:CheckHit(b, 0, 0))");
        ASSERT_EQ(run.output, std::vector<std::string>{expected ? "true" : "false"});
        hits += expected;
    }
    EXPECT_GT(hits, 0);
    EXPECT_LT(hits, 64);
    // The modifiers and the projectile defence bonus move the bar.
    world.post->DefenceBonus[3] = 20;
    // The roll ends at 31, so a bar raised by 20 from 16 is out of reach. A change of 40 in either
    // modifier, down in the second argument or up in the third, brings the bar below every roll.
    EXPECT_EQ(world.RunScript("out(p:CheckHit(b, 0, 0))").output, std::vector<std::string>{"false"});
    EXPECT_EQ(world.RunScript("out(p:CheckHit(b, -40, 0))").output, std::vector<std::string>{"true"});
    EXPECT_EQ(world.RunScript("out(p:CheckHit(b, 0, 40))").output, std::vector<std::string>{"true"});
}

// A projectile carries children as any modelled object does; the methods
// want a projectile as their receiver.
TEST(ProjectileBindings, ChildObjects)
{
    World world;
    // World sets up no child bindings, so this test adds them, along with the "Flag" template that
    // its children are made from.
    LuaSetUp_ChildModeled(&world.L);
    world.registry.Add(std::make_shared<GUnitObjectTemplate>("Flag"));
    // A local function lasts for one script run, so this text is put in front of each source that
    // calls make.
    const char* make = "local function make(name) return p:NewChildObject(name, nil, {0, 0, 0}, 0, 0, 0, false, "
                       "'Flag') end ";
    const struct {
        const char* name;
        std::string source;
        std::vector<std::string> output;
        const char* error;
    } cases[] = {
        {"made, found and destroyed",
         std::string(make) + "out(make('tail') ~= nil, p:GetChildObject('tail').IsModeled, "
                             "p:DestroyChildObject('tail'), p:GetChildObject('tail'))",
         {"true true true nil"}, ""},
        {"a missing template", "p:NewChildObject('x', nil, {0, 0, 0}, 0, 0, 0, false, 'Nothing')", {},
         "Map Object Template not found \"Nothing\""},
        {"the 51st child", std::string(make) + "for i = 1, 50 do make('n') end make('n')", {},
         "Object can't have more then 50 child objects limit has already been reached"},
        {"not on another object", "p.GetChildObject(b, 'tail')", {},
         "Self Parameter incorrect type wanted ProjectileObject got BIObject did you forget to use ':' instead of '.'"},
    };
    // All the cases share one world, so what one leaves behind would count towards the limit of 50
    // in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = world.RunScript(c.source);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.error, c.error);
        // Destroying by name takes one child at a time and yields a false value once none is left.
        // This clears the 50 children that the limit case leaves.
        world.RunScript("while p:DestroyChildObject('n') do end");
    }
    EXPECT_EQ(world.projectile->Children.First, nullptr);
}

TEST(ProjectileBindings, AGoneProjectile)
{
    World world;
    world.L.DeclareGlobal("kept", LuaValue());
    ASSERT_EQ(world.RunScript("kept = p.InitialVelocity kept.z = 5").result, 0);
    EXPECT_EQ(world.projectile->InitialVelocity[2], 5.0f); // a view on the field
    // Unlinked first, as in World's destructor, so that the sector list does not keep a pointer to
    // the destroyed projectile.
    world.projectile->UnlinkFromSector(world.projectile->Sector);
    world.projectile.reset();
    EXPECT_EQ(world.RunScript("out(p.Gravity)").error, "Attempt to access Projectile that no longer exists");
    // The stored vector is tied to its projectile too: reading through it after the object has
    // gone raises the same error and does not touch the freed field.
    EXPECT_EQ(world.RunScript("out(kept.z)").error, "Attempt to access Projectile that no longer exists");
    EXPECT_EQ(world.RunScript("p.Gravity = 1").error, "Attempt to access Projectile that no longer exists");
}

} // namespace
