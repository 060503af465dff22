// Projectiles on a small map: aiming, the ballistic solution and its lead,
// the flight steps, the hit search (units by relation, then the terrain) and
// the dispatch of a hit to the launcher's weapon and the template.
#include "script/tests/lib_fixture.h"

#include "game/player.h"
#include "game/projectile_object.h"
#include "scene/twin_movement.h"
#include "game/template_registry.h"
#include "game/unit_creature.h"
#include "game/weapon.h"
#include "render/mesh.h"
#include "render/resources.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "scene/map_scene.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A unit of a player list that notes what it was told.
template <class Base, GMapObjectList GAIMapPlayerGroup::*List>
struct Target : Base {
    // The sector is stored before linking, and the list is picked by the current Player. Player
    // must not change while the object is linked, or the unlink below would look in another
    // player's list.
    void LinkToSector(GAIMapSector* s) override
    {
        this->Sector = s;
        s->Link(s->players[this->Player].*List, this);
    }
    void UnlinkFromSector(GAIMapSector* s) override { s->Unlink(s->players[this->Player].*List, this); }
    void MarkSectorChanged(GAIMapSector* s) override { s->changed = 1; }
    // False means the target never asks to be removed, so it stays in place for as long as a test
    // runs.
    bool HeartBeat(int, const bool*, uint32_t*) override { return false; }
    void OnAttacked(GUnitCreature* attacker, bool hit, int32_t kind) override
    {
        // The attacker pointer is reduced to whether there was one, so a recorded attack stays
        // comparable after the attacker is gone.
        attacks.push_back({attacker != nullptr, hit, kind});
    }
    void GetVelocity(float out[3]) const override
    {
        for (int i = 0; i < 3; ++i)
            out[i] = velocity[i];
    }
    struct Attack {
        bool attacker, hit;
        int32_t kind;
        bool operator==(const Attack&) const = default;
    };
    std::vector<Attack> attacks;
    // Zero by default, so a shot at the target is not led and its numbers can be computed from the
    // positions alone.
    float velocity[3] = {0, 0, 0};
};
using TargetBI = Target<GUnitBI, &GAIMapPlayerGroup::bis>;
using TargetCreature = Target<GUnitCreature, &GAIMapPlayerGroup::creatures>;

// The fixture keeps two kinds of ownership apart: units placed by a test belong to owned, while
// linked projectiles belong to the sector lists until the destructor takes them out.
class Projectiles : public ::testing::Test {
protected:
    // 2048 x 2048 units, 4 x 4 sectors; players 1 and 2 are enemies, 3 is neutral to 1.
    Projectiles() : map(*scenario.NewMap("Test", 64, 64))
    {
        testsupport::use_temporary_appdata();
        // The script state has to be set in the host before the registry is loaded with that host.
        host.main_state = &state.L;
        registry.Load(host);
        host.registry = &registry;
        // IDs handed out by the scenario start at 100, clear of the 1 and 7 that the tests give to
        // the archer and the post.
        scenario.SetNextObjectID(100);
        // Only player 1's view of player 3 becomes neutral (1); the opposite direction keeps its
        // initial value.
        scenario.Players()[1]->Relations[3] = 1;
        for (const char* type : {"SMObject", "BIObject", "CreatureObject", "ProjectileObject", "Weapon", "WeaponTemplate"})
            state.L.RegisterHandleType(type);
        arrow.Gravity = 70;
        arrow.Speed = 350;
        // No scatter, so launch velocities follow from the geometry alone. Tests that need other
        // arrow values change them before the projectile is made, because the constructor already
        // solves the launch.
        arrow.MaxErrorFactor = 0;
        archer_kind.CollisionHeight = 20;
        archer_kind.CollisionRadius = 5;
        archer_kind.Weapon[0].Type = ATTACK_PROJECTILE;
        archer_kind.Weapon[0].Projectile = &arrow;
        target_kind.CollisionHeight = 20;
        target_kind.CollisionRadius = 8;
    }
    ~Projectiles() override
    {
        // Units leave their sectors before they are freed, or the lists would keep dangling
        // pointers. Some tests have already unlinked the post; the Unlinked marker in SectorNext
        // keeps it from being unlinked twice.
        for (auto& o : owned)
            if (o->Sector && o->SectorNext != GMapObjectBase::Unlinked())
                o->UnlinkFromSector(o->Sector);
        owned.clear();
        for (int i = 0; i < map.SectorCount; ++i) // what the flights left linked
            for (GAIMapPlayerGroup& g : map.sectors[i].players)
                while (GMapObjectBase* p = g.projectiles.head) {
                    // Unlinking moves the head on before the object is freed, which is also what
                    // ends the loop.
                    map.sectors[i].Unlink(g.projectiles, p);
                    delete p;
                }
    }

    // The position has to lie on the map, since the sector found for it is used unchecked. Player
    // is set before linking because the link picks the list by it, and the bounds are updated once
    // the unit is in the list.
    template <class T>
    T* Place(uint32_t id, float x, float y, int player, GMapObjectBaseTemplate* t)
    {
        auto o = std::make_unique<T>();
        o->ID = id;
        o->X = x;
        o->Y = y;
        o->Player = player;
        o->Map = &map;
        o->Template = t;
        o->HitPoints = 50;
        scenario.MapObjects().Insert(o.get());
        o->LinkToSector(map.SectorAt(x, y));
        map.SectorAt(x, y)->UpdateBounds();
        T* raw = o.get();
        owned.push_back(std::move(o));
        return raw;
    }
    TargetCreature* Archer(float x, float y)
    {
        TargetCreature* c = Place<TargetCreature>(1, x, y, 1, &archer_kind);
        // The archer gets its own copy of the weapons. Ratings and damage set on the archer later
        // leave the template alone, and changes to the template's weapon do not reach the copy.
        c->Weapon.assign(archer_kind.Weapon.begin(), archer_kind.Weapon.end());
        return c;
    }
    // A projectile of the arrow kind from start toward aim, not linked.
    std::unique_ptr<GProjectileObject> Make(const float start[3], const float aim[3], int player = 1)
    {
        const float still[3] = {0, 0, 0};
        return std::make_unique<GProjectileObject>(&map, &arrow, 50, start, aim, still, player);
    }
    // A linked projectile; the map owns it.
    GProjectileObject* Fly(const float start[3], const float aim[3], int player = 1)
    {
        GProjectileObject* p = Make(start, aim, player).release();
        p->LinkToSector(p->Sector);
        return p;
    }
    // Steps until the projectile asks to be removed; the number of steps, at most limit.
    int StepsUntilRemoved(GProjectileObject* p, int limit)
    {
        const bool flags[3] = {false, false, false};
        for (int n = 1; n <= limit; ++n)
            if (p->HeartBeat(0, flags, nullptr))
                return n;
        return -1;
    }
    // A script function as a held handler.
    CLuaObjectRef Handler(const std::string& source)
    {
        state.L.DeclareGlobal("h", LuaValue());
        EXPECT_EQ(state.RunScript("h = " + source).result, 0);
        return state.L.g->MakeObjectRef(state.L.GlobalValue("h"));
    }

    // Members are destroyed in reverse order: the scenario goes before the templates, script
    // state, registry and host it works with. The map reference is bound from the scenario and so
    // has to stand after it.
    GTestSimHost host;
    GTemplateRegistry registry;
    libtest::ScriptState state;
    GProjectileObjectTemplate arrow{"Arrow"};
    GUnitCreatureTemplate archer_kind{"Archer"};
    GUnitBITemplate target_kind{"Post"};
    GScenario scenario{host};
    GAIMap& map;
    std::vector<std::unique_ptr<GUnitObject>> owned;
};

TEST_F(Projectiles, TheBallisticSolutionOfAFlatShot)
{
    const float start[3] = {0, 0, 0}, aim[3] = {100, 0, 0};
    // Start and aim coincide, so the constructor launches nothing and the velocity comes from the
    // explicit SolveLaunch alone.
    auto p = Make(start, start); // aimed again below
    const float time = p->SolveLaunch(350, 0, aim, 0, false, 0);
    // With gravity 70, speed 350 and distance 100, sin 2a = 70 x 100 / 350^2 = 0.05714, so a =
    // 0.02859. The flight takes 100 / (350 cos a) = 0.28583 seconds.
    EXPECT_NEAR(time, 0.28583f, 1e-4f);
    EXPECT_NEAR(std::atan2(p->Forward[2], p->Forward[0]), 0.028587f, 1e-4f);
    EXPECT_NEAR(std::hypot(p->InitialVelocity[0], p->InitialVelocity[2]), 350.0f, 1e-3f);
    EXPECT_EQ(p->InitialVelocity[1], 0.0f);
    // Up lies across the shot, above it.
    EXPECT_NEAR(p->Up[0] * p->Forward[0] + p->Up[2] * p->Forward[2], 0.0f, 1e-6f);
    EXPECT_GT(p->Up[2], 0.0f);
}

TEST_F(Projectiles, TheHighArcTakesTheBiggerAngle)
{
    const float start[3] = {0, 0, 0}, aim[3] = {100, 0, 0};
    auto p = Make(start, start);
    // The modifier weighs the speed between the least (0) and the full one (1).
    p->SolveLaunch(350, 1, aim, 0, true, 50);
    // At full speed the high solution is the complement of the flat one: 1.5708 - 0.0286 = 1.5422.
    EXPECT_GT(std::atan2(p->Forward[2], p->Forward[0]), 1.5f);
    p->SolveLaunch(350, 0, aim, 0, true, 50);
    // The least speed that reaches 100 units is sqrt(70 x 100) = 83.7. There the high and the low
    // arc meet in a single angle.
    EXPECT_NEAR(std::atan2(p->Forward[2], p->Forward[0]), 0.785398f, 1e-3f); // at the least speed, 45 degrees
    // Not beyond the distance: the low arc stays.
    p->SolveLaunch(350, 1, aim, 0, true, 100);
    // The last argument is the distance beyond which the high arc is taken, and 100 is not beyond
    // 100. On the low arc the modifier works the other way round: 1 gives the least speed and so
    // 45 degrees.
    EXPECT_NEAR(std::atan2(p->Forward[2], p->Forward[0]), 0.785398f, 1e-3f);
    p->SolveLaunch(350, 0, aim, 0, true, 100);
    // On the low arc a modifier of 0 keeps the full 350, which is the flat shot of 0.0286 again.
    EXPECT_LT(std::atan2(p->Forward[2], p->Forward[0]), 0.03f);
}

TEST_F(Projectiles, AVerticalShotHasNoFlightTimeAndNoLead)
{
    const float start[3] = {100, 100, 10}, above[3] = {100, 100, 60};
    const float moving[3] = {30, 0, 0};
    GProjectileObject p(&map, &arrow, 50, start, above, moving, 1);
    ASSERT_TRUE(p.Launched());
    // The horizontal distance is zero, so the flight time is given as 0. The lead is velocity
    // times that time, which is why the target's 30 units per second along x have no effect.
    EXPECT_EQ(p.SolveLaunch(350, 0, above, 0, false, 0), 0.0f);
    EXPECT_EQ(p.InitialVelocity[0], 0.0f); // not led toward the moving target
    EXPECT_EQ(p.InitialVelocity[1], 0.0f);
    EXPECT_FLOAT_EQ(p.InitialVelocity[2], 350.0f);
    // A vertical shot has no heading to derive Up from, so it is set along x, which still lies
    // across the direction of flight.
    EXPECT_EQ(p.Up[0], 1.0f);
    const float below[3] = {100, 100, -40};
    p.SolveLaunch(350, 0, below, 0, false, 0);
    EXPECT_FLOAT_EQ(p.InitialVelocity[2], -350.0f);
}

TEST_F(Projectiles, AMovingTargetIsLed)
{
    const float start[3] = {100, 100, 0}, aim[3] = {300, 100, 0};
    const float still[3] = {0, 0, 0}, moving[3] = {0, 40, 0};
    GProjectileObject fixed(&map, &arrow, 50, start, aim, still, 1);
    GProjectileObject led(&map, &arrow, 51, start, aim, moving, 1);
    EXPECT_EQ(fixed.InitialVelocity[1], 0.0f);
    // About 0.57 s of flight: the aim moves 23 units along y.
    const float aim_y = led.InitialVelocity[1] / led.InitialVelocity[0] * 200.0f;
    EXPECT_NEAR(aim_y, 40.0f * 0.5715f, 0.2f);
}

TEST_F(Projectiles, BelowTheLeastSpeedItFallsShort)
{
    const float start[3] = {100, 100, 0}, aim[3] = {1100, 100, 0};
    // The least speed is sqrt(70 x 1000) = 264.6. At 50 the range on level ground is at most 50^2
    // / 70 = 35.7 units, so the projectile comes down well before x = 200.
    arrow.Speed = 50; // vmin is about 265
    GProjectileObject* p = Fly(start, aim);
    ASSERT_TRUE(p->Launched());
    const float* v = p->InitialVelocity;
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 50.0f, 1e-3f);
    // A step is a quarter of a second, so eight steps cover the two seconds.
    StepsUntilRemoved(p, 8); // lands within two seconds
    EXPECT_GE(p->HitBoneIndex, 0);
    EXPECT_LT(p->X, 200.0f);
}

TEST_F(Projectiles, NoSpeedOrNoDistanceLaunchesNothing)
{
    const float start[3] = {100, 100, 5};
    // Equal points give no direction to launch in, whatever the speed is.
    EXPECT_FALSE(Make(start, start)->Launched());
    arrow.Speed = 0;
    const float aim[3] = {200, 100, 5};
    auto p = Make(start, aim);
    EXPECT_FALSE(p->Launched());
    for (float v : p->InitialVelocity)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(Projectiles, ScatterMovesTheAimAcrossTheLineOfFire)
{
    const float start[3] = {100, 100, 10}, aim[3] = {200, 100, 10};
    auto p = Make(start, start);
    // No error: the aim stays, two draws are still taken.
    uint32_t seed = p->RandomSeed;
    float same[3] = {aim[0], aim[1], aim[2]};
    p->ScatterAim(0, same);
    EXPECT_EQ(same[0], aim[0]);
    EXPECT_EQ(same[1], aim[1]);
    EXPECT_EQ(same[2], aim[2]);
    for (int i = 0; i < 2; ++i)
        seed = seed * 104729u + 7919u;
    EXPECT_EQ(p->RandomSeed, seed);
    for (int n = 0; n < 20; ++n) {
        float moved[3] = {aim[0], aim[1], aim[2]};
        p->ScatterAim(0.1f, moved);
        const float d[3] = {moved[0] - aim[0], moved[1] - aim[1], moved[2] - aim[2]};
        EXPECT_NEAR(d[0], 0.0f, 1e-3f); // across the line of fire (along x)
        // The error grows with the distance: 0.1 x 100 = 10 units at most along each of two axes,
        // so the corner of that square, 14.1 units away, is the limit.
        EXPECT_LE(std::sqrt(d[1] * d[1] + d[2] * d[2]), std::sqrt(2.0f) * 0.1f * 100.0f + 1e-3f);
    }
}

TEST_F(Projectiles, ItLiesTwentyOneStepsAfterTheHitStep)
{
    const float start[3] = {100, 100, 20}, aim[3] = {300, 100, 20};
    GProjectileObject* p = Fly(start, aim);
    // The hit is set by hand. Only the whole part of HitAge, 3, counts for the lying time: at age
    // 24 the difference is 21, not yet more than 21, and at age 25 it is 22.
    p->HitAge = 3.5f;
    p->AgeStep = 4;
    EXPECT_EQ(StepsUntilRemoved(p, 30), 21); // age 25: 25 - 3 > 21 first
    EXPECT_EQ(p->AgeStep, 25);
}

TEST_F(Projectiles, LeavingTheMapRemovesIt)
{
    // The map ends at x = 2048, and a quarter second at 350 covers about 87 units, so the first
    // step already ends outside.
    const float start[3] = {2040, 100, 20}, aim[3] = {2400, 100, 20};
    GProjectileObject* p = Fly(start, aim);
    EXPECT_EQ(StepsUntilRemoved(p, 3), 1);
    EXPECT_TRUE(p->Flags & GMapObjectBase::Removed);
}

TEST_F(Projectiles, AFallOntoTheTerrainStopsWhereItLands)
{
    const float start[3] = {100, 100, 30}, aim[3] = {400, 100, 0};
    GProjectileObject* p = Fly(start, aim);
    const bool flags[3] = {};
    // HitBoneIndex is negative until something is hit. The landing step itself has to return false
    // as well, since the projectile lies for a while before it goes.
    for (int n = 0; n < 12 && p->HitBoneIndex < 0; ++n)
        EXPECT_FALSE(p->HeartBeat(0, flags, nullptr));
    ASSERT_GE(p->HitBoneIndex, 0);
    EXPECT_LT(p->HitAge, 10.0f);
    // It rests on the parabola at the fraction of the step where the chord met the ground.
    EXPECT_NEAR(p->Elevation, 0.0f, 1.0f);
    EXPECT_NEAR(p->X, 400.0f, 4.0f);
    const float x = p->X;
    p->HeartBeat(0, flags, nullptr);
    EXPECT_EQ(p->X, x); // a lying projectile does not move
}

TEST_F(Projectiles, AUnitCrossedInTheSameStepAsTheTerrainIsTheHit)
{
    // A ridge at x = 224 .. 256 rises to 40; the post stands behind it.
    for (int r = 0; r <= 64; ++r)
        for (int c = 7; c <= 8; ++c)
            map.Heights[r * map.VertexColumns + c] = 40;
    // The post's circle reaches from 252 to 268 and so overlaps the back of the ridge.
    TargetBI* post = Place<TargetBI>(7, 260, 100, 2, &target_kind);
    const float start[3] = {200, 100, 10}, aim[3] = {400, 100, 10};
    auto p = Make(start, aim);
    // At 400 units per second the quarter-second step runs from x = 200 to 300. Without gravity it
    // stays at height 10, far below the ridge's 40.
    p->InitialVelocity[0] = 400; // one step reaches past both
    p->InitialVelocity[1] = p->InitialVelocity[2] = 0;
    p->Gravity = 0;
    // The terrain lies earlier on the path, yet the unit is returned: units are searched over the
    // whole step before the terrain counts.
    EXPECT_EQ(p->FindHit(), 7u);
    // The dome of height 20 is 8 x sqrt(0.75) wide at height 10.
    EXPECT_NEAR(p->HitAge, (60.0f - 8.0f * std::sqrt(0.75f)) / 100.0f, 1e-4f);
    // Without the post the ridge is hit.
    post->UnlinkFromSector(post->Sector);
    auto q = Make(start, aim);
    q->InitialVelocity[0] = 400;
    q->InitialVelocity[1] = q->InitialVelocity[2] = 0;
    q->Gravity = 0;
    // A return of 0 means that no unit was hit; HitBoneIndex turning 0 is what tells a terrain hit
    // from no hit at all.
    EXPECT_EQ(q->FindHit(), 0u);
    EXPECT_EQ(q->HitBoneIndex, 0);
    EXPECT_LT(q->HitAge, 0.3f);
}

TEST_F(Projectiles, TheRelationChoosesTheFilter)
{
    struct Case {
        const char* name;
        int owner;
        bool neutral_filter;
        bool hit;
    };
    for (const Case& c : std::vector<Case>{
             {"enemies: all but none", 2, false, true},
             {"a neutral player with an empty filter", 3, false, false},
             {"a neutral player by subtype", 3, true, true},
             {"allies: empty by default", 1, false, false},
         }) {
        SCOPED_TRACE(c.name);
        // The arrow template is shared by all cases, so the filter is rebuilt for each one.
        arrow.HittableNeutral.SubTypes.clear();
        if (c.neutral_filter)
            arrow.HittableNeutral.SubTypes.insert(target_kind.SubType);
        TargetBI* post = Place<TargetBI>(7, 260, 100, c.owner, &target_kind);
        const float start[3] = {200, 100, 10}, aim[3] = {400, 100, 10};
        auto p = Make(start, aim);
        EXPECT_EQ(p->FindHit() == 7u, c.hit);
        // The post leaves the sector list and the scenario's objects before pop_back frees it. ID
        // 7 is then free for the next case.
        post->UnlinkFromSector(post->Sector);
        scenario.MapObjects().Erase(7);
        owned.pop_back();
    }
}

TEST_F(Projectiles, TheBuiltInRollOfTheLauncher)
{
    TargetCreature* archer = Archer(100, 100);
    archer->Weapon[0].Piercing = 12;
    TargetBI* post = Place<TargetBI>(7, 300, 100, 2, &target_kind);
    struct Case {
        const char* name;
        int32_t hit_rating;
        bool hit;
    };
    for (const Case& c : std::vector<Case>{{"always hits", 100, true}, {"never hits", -100, false}}) {
        SCOPED_TRACE(c.name);
        // The rating is set on the archer's own weapon; 100 and -100 leave nothing to chance,
        // though a roll is still drawn each time.
        archer->Weapon[0].HitRating = c.hit_rating;
        post->HitPoints = 50;
        post->attacks.clear();
        const float start[3] = {100, 100, 10}, aim[3] = {300, 100, 10};
        auto p = Make(start, aim);
        // A projectile built directly has no launcher. It is set for each dispatch because the
        // dispatch clears it.
        p->LauncherID = archer->ID;
        const uint32_t seed = archer->RandomSeed;
        p->DispatchHit(post);
        EXPECT_NE(archer->RandomSeed, seed); // the launcher's seed rolls
        EXPECT_EQ(p->LauncherID, 0u);
        // A hit takes the piercing 12 from 50 and leaves 38.
        EXPECT_EQ(post->HitPoints, c.hit ? 38 : 50);
        ASSERT_EQ(post->attacks.size(), 1u);
        // A miss is reported to the target too, with hit false. The attacker is passed as null in
        // both cases.
        EXPECT_EQ(post->attacks[0], (TargetBI::Attack{false, c.hit, 1}));
    }
}

TEST_F(Projectiles, AGoneLauncherDispatchesNothing)
{
    TargetBI* post = Place<TargetBI>(7, 300, 100, 2, &target_kind);
    const float start[3] = {100, 100, 10}, aim[3] = {300, 100, 10};
    auto p = Make(start, aim);
    // No object has the ID 99, so neither damage nor reaction reaches the post, but the launcher
    // is cleared as after any other dispatch.
    p->LauncherID = 99;
    arrow.OnHit = Handler("function() out(\"hit\") end");
    const libtest::Run run = state.RunScript("");
    p->DispatchHit(post);
    EXPECT_EQ(p->LauncherID, 0u);
    EXPECT_EQ(post->HitPoints, 50);
    EXPECT_TRUE(post->attacks.empty());
}

// The way a script handler reports a hit: the flag set here is what the dispatch passes on to
// OnAttacked. It returns no values to the script.
int MarkHit(LuaState*)
{
    StrikeFlags().hit = 1;
    return 0;
}

TEST_F(Projectiles, TheWeaponsHandlerDecidesAndTheTemplatesFollows)
{
    state.L.RegisterFunction("MarkHit", MarkHit);
    TargetCreature* archer = Archer(100, 100);
    TargetBI* post = Place<TargetBI>(7, 300, 100, 2, &target_kind);
    // The handler is set on the template after the archer took its copy of the weapons, and it
    // still runs: the dispatch takes the handler from the template's weapon.
    archer_kind.Weapon[0].OnProjectileHit =
        Handler("function(l, t, p, w) out(\"weapon\", l ~= nil, t ~= nil, p ~= nil, w ~= nil) MarkHit() end");
    arrow.OnHit = Handler("function(l, t, p, w) out(\"template\", t ~= nil) end");
    std::vector<std::string> lines;
    // Output goes to a local vector, so the pointer is reset below, before the vector goes out of
    // scope.
    libtest::Lines() = &lines;
    const float start[3] = {100, 100, 10}, aim[3] = {300, 100, 10};
    auto p = Make(start, aim);
    p->LauncherID = archer->ID;
    p->DispatchHit(post);
    libtest::Lines() = nullptr;
    EXPECT_EQ(lines, (std::vector<std::string>{"weapon true true true true", "template true"}));
    EXPECT_EQ(post->attacks, (std::vector<TargetBI::Attack>{{false, true, 1}}));
    // A weapon handler replaces the built-in roll and its damage, so without damage in the script
    // the hit points stay at 50, even though a hit was reported.
    EXPECT_EQ(post->HitPoints, 50); // the handler dealt nothing

    // A failing weapon handler goes; the reactions still follow.
    archer_kind.Weapon[0].OnProjectileHit = Handler("function() error(\"x\") end");
    post->attacks.clear();
    // The first dispatch cleared the launcher; without setting it again this one would do nothing.
    p->LauncherID = archer->ID;
    p->DispatchHit(post);
    EXPECT_TRUE(archer_kind.Weapon[0].OnProjectileHit.IsEmpty());
    // The previous dispatch left a hit behind. That false is reported here shows that the flag is
    // reset for each dispatch.
    EXPECT_EQ(post->attacks, (std::vector<TargetBI::Attack>{{false, false, 1}}));
}

TEST_F(Projectiles, AnArcherHitsItsTargetAndTheHandlerRuns)
{
    TargetCreature* archer = Archer(100, 100);
    TargetBI* post = Place<TargetBI>(7, 400, 100, 2, &target_kind);
    arrow.OnHit = Handler("function(l, t, p, w) out(\"hit\", t ~= nil) end");
    arrow.OnLaunch = Handler("function(p) out(\"launch\") end");
    archer->Weapon[0].HitRating = 100;
    archer->Weapon[0].Slashing = 5;
    scenario.SetProjectileLog(std::make_unique<std::ostringstream>());
    std::vector<std::string> lines;
    libtest::Lines() = &lines;
    // Launch runs OnLaunch itself and links the projectile, so the steps below can begin at once
    // and the fixture frees it at the end.
    GProjectileObject* p = GCreatureWeapon::Launch(archer->Weapon[0], &state.L, 0, archer, post);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->LauncherID, archer->ID);
    EXPECT_EQ(p->LauncherWeapon, 0);
    EXPECT_EQ(p->Player, 1);
    EXPECT_EQ(static_cast<std::ostringstream&>(*scenario.ProjectileLog()).str(), "10 10\r\n");
    // The 300 units take a little under 0.9 seconds, about four steps, so the hit falls well
    // within the limit of eight.
    StepsUntilRemoved(p, 8);
    libtest::Lines() = nullptr;
    EXPECT_EQ(lines, (std::vector<std::string>{"launch", "hit true"}));
    // The weapon has no hit handler, so the built-in roll deals the slashing 5, and the template's
    // handler runs as well.
    EXPECT_EQ(post->HitPoints, 45);
    EXPECT_GE(p->HitBoneIndex, 0);
    EXPECT_EQ(p->LauncherID, 0u);
}

TEST_F(Projectiles, AWeaponWithoutProjectileLaunchesNothing)
{
    TargetCreature* archer = Archer(100, 100);
    TargetBI* post = Place<TargetBI>(7, 400, 100, 2, &target_kind);
    // Clearing the archer's own copy is enough: Launch reads the weapon it is given, not the
    // template's.
    archer->Weapon[0].Projectile = nullptr;
    EXPECT_EQ(GCreatureWeapon::Launch(archer->Weapon[0], &state.L, 0, archer, post), nullptr);
}

} // namespace

namespace {

TEST_F(Projectiles, TheDumpEndsWithTheProjectilesLines)
{
    const float start[3] = {100, 100, 20}, aim[3] = {300, 100, 20};
    auto p = Make(start, aim, 4);
    p->LauncherID = 3;
    p->LauncherWeapon = 1;
    std::ostringstream out;
    p->DumpState(out);
    const std::string text = out.str();
    // The dump ends its lines with a carriage return and a line feed, so the expected texts have
    // to contain both.
    const std::string tail = "\tAgeStep=0\r\n\tInitialPosition={100,100,20}\r\n";
    ASSERT_NE(text.find(tail), std::string::npos) << text;
    // The order of the lines is checked along with their values. A projectile that has hit nothing
    // prints 1e+06 as its HitAge and -255 as its bone index.
    EXPECT_NE(text.find("\r\n\tGravity=70\r\n\tLauncherID=3\r\n\tLauncherWeapon=1\r\n\tPlayer=4\r\n\tHitRating=0\r\n"
                        "\tHitAge=1e+06\r\n\tHitBoneIndex=-255\r\n"),
              std::string::npos)
        << text;
}

} // namespace

namespace {

TEST_F(Projectiles, AScriptFiresAGenericProjectile)
{
    TargetCreature* archer = Archer(100, 100);
    TargetBI* post = Place<TargetBI>(7, 400, 100, 2, &target_kind);
    // The generic template comes from the registry and has its own error factor; the one cleared
    // on the arrow does not apply to it.
    registry.GenericProjectile->MaxErrorFactor = 0; // a straight aim for the checks below
    scenario.SetCreationLog(std::make_unique<std::ostringstream>());
    GProjectileObject* p = LaunchGenericProjectile(archer, 3, 20.0f, post, nullptr, nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Template, registry.GenericProjectile.get());
    // The first ID of the range that the fixture set up, so nothing before the launch has drawn
    // one.
    EXPECT_EQ(p->ID, 100u);
    EXPECT_EQ(static_cast<std::ostringstream&>(*scenario.CreationLog()).str(), "100 Generic Projectile\n");
    // Gravity is the argument of the call, not the template's value.
    EXPECT_EQ(p->Gravity, 20.0f);
    EXPECT_EQ(p->LauncherID, archer->ID);
    EXPECT_EQ(p->LauncherWeapon, 0);
    // The projectile is already linked under its launcher's player, so the fixture's destructor
    // finds and frees it.
    EXPECT_EQ(p->Sector->players[1].projectiles.head, p);
    // No model: from half the archer's height toward half the post's.
    EXPECT_EQ(p->InitialPosition[2], 10.0f);
    // Archer and post share the same y, so any sideways speed would come from scatter or a lead.
    EXPECT_EQ(p->InitialVelocity[1], 0.0f);
    EXPECT_GT(p->InitialVelocity[0], 0.0f);
}

} // namespace

namespace {

// The twins of a projectile on a map with its two scenes; the mesh only
// claims to be loaded.
class ProjectileTwins : public Projectiles {
protected:
    ProjectileTwins()
    {
        GRenderResources& resources = render_resources();
        for (CResourceManager* m : std::initializer_list<CResourceManager*>{
                 &resources.MeshManager, &resources.TextureManager, &resources.AnimationManager})
            m->SetLoadingDeferred();
        // The vertex count alone makes the mesh pass as loaded; there is no vertex data behind it.
        mesh.vertex_count = 1;
        arrow.Mesh = &mesh;
    }
    ~ProjectileTwins() override
    {
        // This runs before the base destructor, because the mesh is a member here and is gone by
        // then. Projectiles are deleted first, which hands their twins to the scenes, and only
        // then can the flush free them.
        for (int i = 0; i < map.SectorCount; ++i)
            for (GAIMapPlayerGroup& g : map.sectors[i].players)
                while (GMapObjectBase* p = g.projectiles.head) {
                    map.sectors[i].Unlink(g.projectiles, p);
                    delete p; // its twins go to the scenes' pending sets
                }
        for (GFXMapScene* scene : scenes)
            scene->FlushPendingDeletes();
        // The count is taken back before the mesh is destroyed, so that it no longer claims
        // vertices it does not have.
        mesh.vertex_count = 0;
    }

    GFXMapScene* const scenes[2] = {map.scenes[0], map.scenes[1]}; // the scenario's map's own
    GMesh mesh;
};

TEST_F(ProjectileTwins, TheTwinOfTheBufferCarriesTheFlight)
{
    const float start[3] = {100, 100, 20}, aim[3] = {400, 100, 20};
    GProjectileObject* p = Fly(start, aim);
    const bool flags[3] = {};
    // The first argument chooses the buffer: only the twin of buffer 1 is made, and buffer 0 stays
    // empty.
    p->HeartBeat(1, flags, nullptr);
    GFXModeledObject* twin = p->Twins[1];
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(p->Twins[0], nullptr);
    EXPECT_EQ(twin->mesh, &mesh);
    // The position stands in the fourth column of the world matrix, one coordinate per row.
    EXPECT_EQ(std::vector<float>({twin->world[0][3], twin->world[1][3], twin->world[2][3]}),
              std::vector<float>({p->X, p->Y, p->Elevation}));
    auto* movement = dynamic_cast<GFXMapObjectMovement_Arc*>(twin->movement.get());
    ASSERT_NE(movement, nullptr);
    EXPECT_EQ(movement->stepsFlown, 0); // age - 1, never below 0
    EXPECT_EQ(movement->gravity, 70.0f);
    EXPECT_EQ(movement->velocity[0], p->InitialVelocity[0]);
    // Nothing has been hit yet, so the twin gets the no-hit age and its flight has no end so far.
    EXPECT_EQ(movement->flightSteps, GProjectileObject::no_hit_age);
    EXPECT_FALSE(twin->flags & GFXMapObjectBase::NoShadow);
    p->HeartBeat(1, flags, nullptr);
    EXPECT_EQ(p->Twins[1], twin); // kept and refilled
    // The same movement object is updated in place, which is why the pointer taken earlier may
    // still be read: the second step brings the age to 2 and the steps flown to 1.
    EXPECT_EQ(movement, twin->movement.get());
    EXPECT_EQ(movement->stepsFlown, 1);

    // Without a loaded mesh the projectile keeps no twin for the buffer.
    mesh.vertex_count = 0;
    p->HeartBeat(1, flags, nullptr);
    EXPECT_EQ(p->Twins[1], nullptr);
}

} // namespace
