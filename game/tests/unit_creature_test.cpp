/*
 * Tests creatures from their template's defaults through construction, orders and movement to
 * destruction. The Creatures fixture adds a Lua global `log` to the shared Units world; handlers
 * made by Logger append a word to it, so a test can read back which events ran and in what order.
 * Values copied at construction must be set on the peasant template before a creature is made,
 * while others, such as PathingRadius, are read from it later. Movement tests give an order and
 * then advance it with Step: one step sets PositionEnd, and the next brings the creature's
 * position there.
 */
#include "game/tests/unit_world.h"

#include "game/projectile_object.h"
#include "game/template_registry.h"
#include "render/animation.h"

#include <cmath>
#include <limits>
#include <memory>

using unitworld::Units;

namespace {

class Creatures : public Units {
protected:
    Creatures()
    {
        // Events append their names to `log`.
        log = Function("log = '' function note(o) log = log .. 'c' end", "note", {"log"});
    }
    // Runs before the base fixture is taken down, while the template still exists.
    ~Creatures() override
    {
        // Tests store pointers to animations that are local to their bodies and gone by now, so
        // the map is emptied before anything can follow them.
        peasant.Animations.clear();
    }
    // Returns a handler that appends the word and a space. The word becomes part of a Lua function
    // name, so it has to consist of letters, digits or underscores.
    CLuaObjectRef Logger(const std::string& word)
    {
        return Function("function log_" + word + "(o) log = log .. '" + word + " ' end", ("log_" + word).c_str());
    }
    std::string Log() { return Output("out(log)").at(0); }
    // IDs count up from 1, so one test can make several creatures; tests that add a post give it
    // 50 to stay clear of them.
    GUnitCreature* Creature(float x = 100, float y = 100, int32_t player = 1)
    {
        return Make<GUnitCreature>(peasant, next++, x, y, player);
    }
    // One step: turn flags off, buffer 0.
    bool Step(GUnitCreature* c)
    {
        const bool flags[3] = {false, false, false};
        return c->HeartBeat(0, flags, nullptr);
    }

    CLuaObjectRef log;
    uint32_t next = 1;
};

TEST_F(Creatures, TemplateDefaultsAndWeapon)
{
    const GUnitCreatureTemplate t("Kind");
    EXPECT_EQ(t.GetClassMask(), 0x20000u);
    EXPECT_EQ(t.TargetExcludeSubTypes, 0u);
    EXPECT_EQ(t.AutoTargetExcludeSubTypes, 0u);
    EXPECT_EQ(t.WalkSpeed, 16.0f);
    EXPECT_EQ(t.RunSpeed, 32.0f);
    EXPECT_EQ(t.Stance, 5);
    EXPECT_EQ(t.FatigueCap, 100.0f);
    EXPECT_EQ(t.PathingRadius, 8.0f);
    EXPECT_EQ(t.FollowingDistance, 14.0f);
    EXPECT_EQ(t.TurnSpeed, 180.0f);
    EXPECT_EQ(t.ExperienceCapFactor, 10);
    EXPECT_EQ(t.Agility, 16);
    EXPECT_EQ(t.Initiative, 0);
    EXPECT_EQ(t.Taskable, 1);
    EXPECT_EQ(t.MassSelectionPriority, 1);
    ASSERT_EQ(t.Weapon.size(), 1u);
    EXPECT_EQ(t.Weapon[0].HitRating, 1);
    EXPECT_EQ(t.Weapon[0].Type, 1);
    EXPECT_EQ(t.Weapon[0].Range, 0.0f);
    EXPECT_EQ(t.Weapon[0].Projectile, nullptr);
    // Left unset on purpose, so the check also covers that GetDamage writes all seven values.
    int32_t damage[7];
    t.Weapon[0].GetDamage(damage);
    for (int32_t d : damage)
        EXPECT_EQ(d, 0);
}

// Shows which template values a creature takes over as its own at construction, and that it enters
// the map with a destination circle in its sector.
TEST_F(Creatures, ConstructionCopiesTheTemplate)
{
    peasant.WalkSpeed = 10;
    peasant.FatigueCap = 40;
    peasant.Stance = 3;
    peasant.DefaultWeapon = 1;
    // There must be two weapons before the creature is made, since DefaultWeapon is an index into
    // this list.
    peasant.Weapon.resize(2);
    peasant.Weapon[1].Slashing = 7;
    peasant.CollisionRadius = 6;
    GUnitCreature* c = Creature(200, 300);
    EXPECT_EQ(c->WalkSpeed, 10.0f);
    EXPECT_EQ(c->Fatigue, 40.0f);
    EXPECT_EQ(c->FatigueCap, 40.0f);
    EXPECT_EQ(c->Stance, 3);
    EXPECT_EQ(c->CurWeapon, 1);
    EXPECT_EQ(c->Level, 1);
    ASSERT_EQ(c->Weapon.size(), 2u);
    EXPECT_EQ(c->Weapon[1].Slashing, 7);
    EXPECT_TRUE(c->Flags & GMapObjectBase::Taskable);
    EXPECT_FALSE(c->Flags & GMapObjectBase::Static);
    EXPECT_EQ(c->Action.Type, ACTION_IDLE);
    EXPECT_EQ(c->Action.Level, -1);
    EXPECT_EQ(c->PrevAction.Level, -1);
    // The end of the movement starts at the creature's own position, so it stands still until it
    // gets an order.
    EXPECT_EQ(c->PositionEnd[0], 200.0f);
    EXPECT_EQ(c->PositionEnd[1], 300.0f);
    ASSERT_NE(c->Dest, nullptr);
    // The circle's radius comes from CollisionRadius and not from PathingRadius, which is 8 by
    // default.
    EXPECT_EQ(c->Dest->radius, 6.0f);
    EXPECT_EQ(c->Dest->sector, map.SectorAt(200, 300));
    EXPECT_EQ(scenario.Players()[1]->Creatures.count(c->ID), 1u);

    peasant.Taskable = 0;
    EXPECT_FALSE(Creature()->Flags & GMapObjectBase::Taskable);
}

TEST_F(Creatures, ForceGaiaMakesNeutralCreatures)
{
    peasant.ForceGaia = 1;
    EXPECT_EQ(Creature(100, 100, 4)->Player, 0);
    peasant.ForceGaia = 0;
    EXPECT_EQ(Creature(100, 100, 4)->Player, 4);
}

// The template names its projectile and keeps a pointer beside the name. The first creature looks
// the name up in the registry and replaces the pointer; later ones take what is there.
TEST_F(Creatures, TheFirstCreatureLooksProjectilesUpByName)
{
    GTemplateRegistry registry;
    auto arrow_kind = std::make_shared<GProjectileObjectTemplate>("Arrow");
    GProjectileObjectTemplate* arrow = arrow_kind.get();
    registry.Add(arrow_kind);
    host.registry = &registry;
    GProjectileObjectTemplate stale("Old");
    peasant.Weapon[0].Projectile = &stale;
    peasant.Weapon[0].Name = "Arrow";
    GUnitCreature* first = Creature();
    EXPECT_EQ(first->Weapon[0].Projectile, arrow);
    // The outdated pointer is put back to prove that the second creature doesn't search again;
    // otherwise it would end up with the arrow as well.
    peasant.Weapon[0].Projectile = &stale;
    GUnitCreature* second = Creature();
    EXPECT_EQ(second->Weapon[0].Projectile, &stale) << "only the first creature resolves";
    // The registry is local to this test, so the host must let go of it before it is destroyed.
    host.registry = nullptr;
}

TEST_F(Creatures, StanceActioners)
{
    auto stance = [&](int value) {
        const std::string name = "stance" + std::to_string(value);
        return Function("function " + name + "(o) log = log .. '" + std::to_string(value) + "' end", name.c_str());
    };
    // The order counts: the four functions stand for aggressive, defensive, stand ground and
    // passive, with stance values from 5 down to 2.
    const GStanceFunctions stances = {stance(5), stance(4), stance(3), stance(2)};
    const struct {
        const char* name;
        const char* logged;
    } cases[] = {{"_SetAggresive", "5"}, {"_SetDefensive", "4"}, {"_SetStandGround", "3"}, {"_SetPassive", "2"}};
    // The built-in names are matched letter by letter, single g included; the spelling with two is
    // checked below to find nothing.
    for (const auto& c : cases) {
        Output("log = ''");
        CLuaObjectRef f = peasant.FindActioner(c.name, stances);
        ASSERT_FALSE(f.IsEmpty()) << c.name;
        state.L.PushObjectRef(f);
        ASSERT_EQ(state.L.CallFunction(c.name, 0, 0), 0);
        EXPECT_EQ(Log(), c.logged) << c.name;
    }
    EXPECT_TRUE(peasant.FindActioner("_SetAggressive", stances).IsEmpty());
    // The template's own actioner of a built-in name comes first.
    peasant.AddActioner("_SetPassive");
    EXPECT_NE(peasant.GetActionerIndex("_SetPassive"), -1);
}

TEST_F(Creatures, LevelsUpOnePerStep)
{
    peasant.OnLevelUp = Logger("up");
    GUnitCreature* c = Creature();
    // The threshold is the factor times the level, 10 x 1, and 35 exceeds it. Experience is then
    // set to 0 and not reduced by 10, so the other 25 are lost and the second step brings no
    // further level.
    c->Experience = 35; // over 10 x 1, 10 x 2 and 10 x 3
    Step(c);
    EXPECT_EQ(c->Level, 2);
    EXPECT_EQ(c->Experience, 0);
    Step(c);
    EXPECT_EQ(c->Level, 2);
    EXPECT_EQ(Log(), "up ");
}

// Scripts and saves may set any level and factor: the threshold is computed
// beyond 32 bits and the level stops at its largest value.
TEST_F(Creatures, LevelsAtTheEndsOfTheRange)
{
    struct Case {
        int32_t factor, level, experience;
        int32_t want_level;
    };
    // The products pass 32 bits in both directions. Wrapped, 10 x 1000000000 would be 1410065408,
    // which the experience exceeds, and the creature would rise wrongly. -3 x 1000000000 would
    // turn into 1294967296, and the 5 would no longer be enough.
    const Case cases[] = {
        {10, 1000000000, INT32_MAX, 1000000000}, // 10 x 1e9 passes 2^31: no level up
        {1, INT32_MAX, INT32_MAX, INT32_MAX},    // not over its threshold
        {-2, INT32_MAX, 0, INT32_MAX},           // over it, but already at the top
        {-3, 1000000000, 5, 1000000001},
    };
    for (const Case& k : cases) {
        peasant.ExperienceCapFactor = k.factor;
        GUnitCreature* c = Creature();
        c->Level = k.level;
        c->Experience = k.experience;
        Step(c);
        EXPECT_EQ(c->Level, k.want_level) << k.factor << " x " << k.level;
    }
}

// With EnableUnitAI on, creation runs OnCreation and then OnIdle. With it off, creation and
// heartbeat events stay silent and move orders are refused.
TEST_F(Creatures, CreationEventsAndTheUnitAISwitch)
{
    peasant.OnCreation = Logger("creation");
    peasant.OnIdle = Logger("idle");
    peasant.OnHeartBeat = Logger("beat");
    GUnitCreature* c = Creature();
    c->OnCreation(&state.L, true);
    EXPECT_EQ(Log(), "creation idle ");
    EXPECT_TRUE(c->Flags & GMapObjectBase::BlocksPath);

    Output("log = ''");
    host.settings.EnableUnitAI = false;
    GUnitCreature* quiet = Creature();
    quiet->OnCreation(&state.L, true);
    // All three flags are on, so a heartbeat event would be due; the empty log shows that the
    // setting holds it back.
    const bool beat[3] = {true, true, true};
    quiet->HeartBeat(0, beat, nullptr);
    EXPECT_EQ(Log(), "");
    EXPECT_FALSE(quiet->MoveToLocation(&state.L, 300, 300, 0, false, false, false));
    EXPECT_EQ(quiet->Action.Type, ACTION_IDLE);
    quiet->SetIdle(&state.L);
    EXPECT_EQ(Log(), "idle ") << "an explicit SetIdle still fires";
}

TEST_F(Creatures, SetIdleLeavesAGarrisonedCreatureAlone)
{
    peasant.OnIdle = Logger("idle");
    GUnitCreature* c = Creature();
    c->Flags |= GMapObjectBase::Garrisoned;
    // The action is set by hand so that a wrong SetIdle would show: it would turn the move into
    // idle and log a word.
    c->Action.Type = ACTION_MOVE;
    c->SetIdle(&state.L);
    EXPECT_EQ(c->Action.Type, ACTION_MOVE);
    EXPECT_EQ(Log(), "");
    c->Flags &= ~GMapObjectBase::Garrisoned;
}

// The checks in SetLocation come in a fixed order. NaN is refused before anything is written, then
// PositionEnd takes the given point, and only then can the level refuse the move or the map's
// bounds limit it. That is why a refused level still changes PositionEnd.
TEST_F(Creatures, SetLocation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x, y;
        uint32_t level;
        float want_x, want_y, end_x, end_y;
    } cases[] = {
        {200, 200, 2, 100, 100, 200, 200},   // only levels 0 and 1
        {nan, 200, 0, 100, 100, 100, 100},   // NaN leaves PositionEnd too
        {100, 100, 0, 100, 100, 100, 100},   // the current location
        {300, 250, 1, 300, 250, 300, 250},   // a move
        {-50, 5000, 0, 0, 1023, -50, 5000},  // clamped; the end keeps the given values
    };
    // A fresh creature at 100, 100 for each row, so no row starts from the result of another.
    for (const auto& k : cases) {
        GUnitCreature* c = Creature();
        c->SetLocation(k.x, k.y, k.level);
        EXPECT_EQ(c->X, k.want_x) << k.x << "," << k.y << " level " << k.level;
        EXPECT_EQ(c->Y, k.want_y) << k.x << "," << k.y << " level " << k.level;
        EXPECT_EQ(c->PositionEnd[0], k.end_x) << k.x;
        EXPECT_EQ(c->PositionEnd[1], k.end_y) << k.y;
    }
}

TEST_F(Creatures, PerformAnimationThenIdle)
{
    GAnimation walk;
    walk.duration = 2.0f;
    peasant.Animations[7] = &walk;
    GUnitCreature* c = Creature();
    EXPECT_FALSE(c->PerformAnimation(8, 2, 1)) << "no such animation";
    EXPECT_FALSE(c->PerformAnimation(7, 2, 0)) << "no speed";
    // A negative last argument is a number of runs at normal speed: -3 gives speed 1 and an end of
    // 3 x 2.0 = 6.0. A positive one is the speed itself.
    ASSERT_TRUE(c->PerformAnimation(7, 2, -3));
    EXPECT_EQ(c->AnimationEnd, 6.0f);
    EXPECT_EQ(c->AnimationSpeed, 1.0f);
    EXPECT_EQ(c->Action.Type, ACTION_PERFORM);
    ASSERT_TRUE(c->PerformAnimation(7, 2, 0.5f));
    EXPECT_EQ(c->AnimationEnd, 2.0f);
    EXPECT_EQ(c->AnimationSpeed, 0.5f);
    // Eight steps of a quarter second make exactly 2.0, and the end has to be passed, not just
    // reached. The ninth step returns the creature to idle. The speed of 0.5 doesn't stretch this
    // time.
    for (int i = 0; i < 8; ++i)
        Step(c);
    EXPECT_EQ(c->Action.Type, ACTION_PERFORM) << "2.0 s is not passed yet";
    Step(c);
    EXPECT_EQ(c->Action.Type, ACTION_IDLE);
}

TEST_F(Creatures, WalksAlongAOneNodePath)
{
    peasant.OnWalk = Logger("walk");
    peasant.OnIdle = Logger("idle");
    GUnitCreature* c = Creature(100, 100);
    c->Flags &= ~GMapObjectBase::BlocksPath;
    // The last two arguments lead to the Manual flag and an attack delay of 0. The running test
    // below passes false for both and gets no Manual flag and a delay of -1.
    ASSERT_TRUE(c->MoveToLocation(&state.L, 110, 100, 0, false, true, true));
    ASSERT_EQ(c->Path.size(), 1u);
    EXPECT_EQ(c->Action.Type, ACTION_MOVE);
    EXPECT_EQ(c->Action.Flags, GCreatureAction::Manual);
    EXPECT_EQ(c->Action.AutoAttackDelay, 0);
    float v[3];
    c->GetVelocity(v);
    // The velocity is given per second and holds as soon as the order is accepted, before any
    // step.
    EXPECT_EQ(v[0], 16.0f);
    Step(c);
    EXPECT_FLOAT_EQ(c->PositionEnd[0], 104.0f) << "4 units per step at 16";
    Step(c);
    EXPECT_FLOAT_EQ(c->X, 104.0f);
    EXPECT_FLOAT_EQ(c->PositionEnd[0], 108.0f);
    // From 108 a full step would lead to 112, past the node, so the end is held at 110. The two
    // steps cover this and the change to idle.
    Step(c);
    Step(c);
    EXPECT_FLOAT_EQ(c->PositionEnd[0], 110.0f);
    EXPECT_EQ(c->Action.Type, ACTION_IDLE);
    EXPECT_EQ(Log(), "walk idle ");
    c->GetVelocity(v);
    EXPECT_EQ(v[0], 0.0f);
}

// Running covers 8 units a step and uses up 0.25 fatigue. The cap of 0.5 is therefore gone after
// two steps, and the creature walks on without a new order.
TEST_F(Creatures, RunningTiresIntoWalking)
{
    peasant.OnRun = Logger("run");
    peasant.OnWalk = Logger("walk");
    peasant.FatigueCap = 0.5f;
    GUnitCreature* c = Creature(100, 100);
    c->Flags &= ~GMapObjectBase::BlocksPath;
    ASSERT_TRUE(c->MoveToLocation(&state.L, 500, 100, 0, true, false, false));
    EXPECT_EQ(c->Action.Flags, GCreatureAction::Run);
    EXPECT_EQ(c->Action.AutoAttackDelay, -1);
    Step(c);
    EXPECT_FLOAT_EQ(c->Fatigue, 0.25f);
    EXPECT_FLOAT_EQ(c->PositionEnd[0], 108.0f);
    Step(c);
    EXPECT_EQ(c->Fatigue, 0.0f);
    EXPECT_FALSE(c->Action.Flags & GCreatureAction::Run);
    // The second step uses up the last fatigue before it moves, so it covers 4 units and not 8:
    // 108 + 4 = 112.
    EXPECT_FLOAT_EQ(c->PositionEnd[0], 112.0f) << "the same step goes on walking";
    EXPECT_EQ(Log(), "run walk ");
    // The order may be refused or carried out at a walk; what must not happen is a run at zero
    // fatigue.
    EXPECT_FALSE(c->MoveToLocation(&state.L, 500, 100, 0, true, false, false) &&
                 (c->Action.Flags & GCreatureAction::Run))
        << "no run without fatigue";
}

// A locked creature counts as Static and turns down walking and running alike. Unlocking clears
// Static but leaves BlocksPath, so the creature goes on standing in the way of others.
TEST_F(Creatures, PathLockRefusesMoves)
{
    GUnitCreature* c = Creature();
    c->SetPathLock(true);
    EXPECT_TRUE(c->Flags & GMapObjectBase::Static);
    EXPECT_TRUE(c->Flags & GMapObjectBase::BlocksPath);
    EXPECT_FALSE(c->MoveToLocation(&state.L, 300, 300, 0, true, false, false));
    EXPECT_FALSE(c->MoveToLocation(&state.L, 300, 300, 0, false, false, false));
    c->SetPathLock(false);
    EXPECT_FALSE(c->Flags & GMapObjectBase::Static);
    EXPECT_TRUE(c->Flags & GMapObjectBase::BlocksPath) << "stays set";
}

TEST_F(Creatures, PathSizeClassesAndBlockerMask)
{
    // Radii below 8 still give class 1, and 100 gives no more than 4.
    const struct {
        float radius;
        int32_t size;
    } cases[] = {{8, 1}, {20, 2}, {40, 4}, {4, 1}, {0, 1}, {100, 4}};
    GUnitCreature* c = Creature();
    for (const auto& k : cases) {
        peasant.PathingRadius = k.radius;
        EXPECT_EQ(c->PathSizeClass(), k.size) << k.radius;
    }
    // The subtype is reduced to 0 to 31 and moved up by 9: 33 becomes 1 and gives bit 10, 1000
    // becomes 8 and gives 17, -1 becomes 31 and gives 40. The added 2 is the bit of the owner,
    // player 1.
    const struct {
        int32_t subtype;
        int bit;
    } masks[] = {{1, 10}, {0, 9}, {33, 10}, {1000, 17}, {-1, 40}};
    for (const auto& m : masks) {
        peasant.SubType = m.subtype;
        EXPECT_EQ(c->PathBlockerMask(), (uint64_t(1) << m.bit) | 2u) << m.subtype;
    }
}

// A target keeps count of those aiming at it, so each order that takes a target must be matched by
// a release when the action ends, here through SetIdle.
TEST_F(Creatures, TargetsCountWhileTargeted)
{
    GUnitCreature* c = Creature();
    c->Flags &= ~GMapObjectBase::BlocksPath;
    GUnitBI* post = Make(knight, 50, 300, 300);
    ASSERT_TRUE(c->MoveToTarget(&state.L, 300, 300, 0, post, false, false, false));
    EXPECT_EQ(post->TargetedCount, 1);
    EXPECT_EQ(c->CurrentTarget(), post);
    c->SetIdle(&state.L);
    EXPECT_EQ(post->TargetedCount, 0);
}

TEST_F(Creatures, FatiguePercent)
{
    GUnitCreature* c = Creature();
    c->Fatigue = 25;
    EXPECT_EQ(c->FatiguePercent(), 25.0f);
    // A cap of 0 must give 0 percent, not a division by zero.
    c->FatigueCap = 0;
    EXPECT_EQ(c->FatiguePercent(), 0.0f);
}

// A destroyed creature must not leave anything behind: its target's count goes back to 0, and its
// destination circle leaves the sector, where it would otherwise go on blocking a spot.
TEST_F(Creatures, DestructionReleasesTargetsAndDest)
{
    GUnitCreature* c = Creature();
    GUnitBI* post = Make(knight, 50, 300, 300);
    c->SetTarget(c->Action, post->ID);
    c->OnDestruction();
    EXPECT_EQ(post->TargetedCount, 0);
    EXPECT_EQ(c->Dest, nullptr);
    EXPECT_EQ(map.SectorAt(100, 100)->dests[0].count, 0);
}

} // namespace
