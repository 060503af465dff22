// Creature combat: fights to the death, the hit and parry rolls, reactions,
// stances and the scan, charges and their limits, and a ranged creature's shot.
#include "game/tests/unit_world.h"

#include "game/battalion.h"
#include "game/hit_test.h"
#include "game/projectile_object.h"
#include "game/template_registry.h"
#include "render/animation.h"
#include "scenario/map_sector.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using unitworld::Units;

namespace {

// An animation of a duration with events {kind, time}.
struct Animation : GAnimation {
    // The event array gets its size first and is then filled in the order given.
    Animation(float length, std::vector<std::pair<uint32_t, float>> marks)
    {
        duration = length;
        events.reset(static_cast<uint32_t>(marks.size()));
        for (uint32_t i = 0; i < marks.size(); ++i)
            events[i] = {marks[i].first, marks[i].second};
    }
};

// The template is shared by all fighters, and tests change it to set handlers, animations and
// masks; values on a creature, such as its Weapon, Parry or Stance, change that one alone. Time
// passes only for creatures a test steps, a quarter second each, so an opponent that is not
// stepped stands still and never strikes back.
class Combat : public Units {
protected:
    // Keys into the template's animation table. A handler that holds such a number instead of a
    // function picks the animation of that key.
    static constexpr int32_t swing_key = 3, wound_key = 4;

    Combat()
    {
        OpenPathMap();
        // Creates the script global log. Handlers append to it and tests read it back with
        // out(log).
        Function("log = '' function note(o) end", "note", {"log"});
        // Fighters of 30 hit points strike 10 slashing once per 1-second swing.
        peasant.HitPointCap = 30;
        peasant.HasCollision = 0; // walks without the grid search
        peasant.DefenceRating = 0;
        peasant.View = 200;
        peasant.Animations[swing_key] = &swing;
        peasant.Animations[wound_key] = &wound;
        peasant.OnAttack = Number(swing_key);
        peasant.OnAttackReady = Number(swing_key);
        // With no ratings on either side the roll alone decides a hit.
        peasant.Weapon[0].HitRating = 0;
        peasant.Weapon[0].Slashing = 10;
    }
    // The template belongs to the base fixture and outlives swing and wound, so its pointers to
    // them are dropped here.
    ~Combat() override { peasant.Animations.clear(); }

    // Every cell of level 0 open.
    void OpenPathMap()
    {
        // One region covers the whole map, so a limit of one update per step is enough for the
        // single call below.
        host.settings.map.PathMapUpdatePerStepLimit = 1;
        map.PathMap->add_update_region(cpathmap_update_region(0, 0, map.WorldWidth, map.WorldHeight));
        map.ProcessPathMapUpdates(false);
    }
    // Runs a small chunk that sets a global and takes a reference to its value. The global is
    // reused, but references taken earlier keep their own number.
    CLuaObjectRef Number(int32_t n) { return Function("number = " + std::to_string(n), "number"); }
    GUnitCreature* Fighter(uint32_t id, float x, float y, int32_t player)
    {
        GUnitCreature* c = Make<GUnitCreature>(peasant, id, x, y, player);
        c->HitPoints = 30;
        return c;
    }
    // The sectors' list bounds, as the scenario step refreshes them.
    void Refresh()
    {
        // Scans depend on these bounds, so a test that calls ScanForTargets without Step has to
        // call Refresh first.
        for (int i = 0; i < map.SectorCount; ++i)
            map.sectors[i].UpdateBounds();
    }
    // One step with the scan turn flag set.
    bool Step(GUnitCreature* c, bool scan = true, bool replan = false)
    {
        Refresh();
        // The second flag gives the creature its turn to scan for targets and the third its turn
        // to replan a charge.
        const bool flags[3] = {false, scan, replan};
        return c->HeartBeat(0, flags, nullptr);
    }
    // The next roll of a creature's seed, leaving the seed as it was.
    static int32_t NextRoll(GUnitCreature* c)
    {
        // Rolling changes the seed, so it is saved and put back; looking ahead does not alter the
        // fight.
        const uint32_t seed = c->RandomSeed;
        const int32_t roll = c->RandomInRange(0, 31);
        c->RandomSeed = seed;
        return roll;
    }
    // Sets the seed so that the next roll is the wanted one.
    static void RigRoll(GUnitCreature* c, int32_t wanted)
    {
        // Tries seeds from 1 upward until one gives the roll. A wanted value outside 0 to 31 would
        // never be found and the loop would not end.
        for (uint32_t seed = 1;; ++seed) {
            c->RandomSeed = seed;
            if (NextRoll(c) == wanted)
                return;
        }
    }
    LuaState* L() { return &state.L; }

    uint32_t next_id = 100;
    // The only mark lies at time 0, so a swing strikes in its first step.
    Animation swing{1.0f, {{1, 0.0f}}};
    // Half a second lasts two steps.
    Animation wound{0.5f, {}};
};

// Both creatures are stepped in turn with scanning on, so they find each other without an order.
// Three hits of 10 kill a fighter of 30.
TEST_F(Combat, TwoEnemiesInSightFightUntilOneDiesAndLeavesACorpse)
{
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* b = Fighter(2, 108, 100, 2);
    int steps = 0;
    // 400 steps are 100 seconds, far more than three hits need when half of the rolls hit. The
    // limit only keeps a broken fight from running forever.
    for (; steps < 400 && a->HitPoints > 0 && b->HitPoints > 0; ++steps) {
        Step(a);
        Step(b);
    }
    ASSERT_LT(steps, 400) << "nobody died";
    GUnitCreature* dead = a->HitPoints > 0 ? b : a;
    GUnitCreature* alive = dead == a ? b : a;
    EXPECT_TRUE(dead->Flags & GMapObjectBase::Removed);
    // Damage comes in tens, so anything else left over would mean a partial or doubled strike.
    EXPECT_EQ(alive->HitPoints % 10, 0);
    EXPECT_GT(alive->HitPoints, 0);
    EXPECT_EQ(Corpses().size(), 1u);
    EXPECT_GT(alive->Experience, 0);
    // With its enemy gone the survivor stops fighting.
    for (int i = 0; i < 8; ++i)
        Step(alive);
    EXPECT_EQ(alive->Action.Type, ACTION_IDLE);
}

// Goes through all 32 rolls: 15 misses and 16 hits, so without ratings the chance is 16 in 32.
TEST_F(Combat, TheBuiltInRollNeedsSixteenWithoutRatings)
{
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* b = Fighter(2, 108, 100, 2);
    for (int32_t roll = 0; roll < 32; ++roll) {
        // Restored each time, so every roll is judged alone and the target does not die after
        // three hits.
        b->HitPoints = 30;
        RigRoll(a, roll);
        a->AttemptStrike(L(), a->Weapon[0], peasant.Weapon[0].OnStrike, b, 1);
        EXPECT_EQ(b->HitPoints, roll >= 16 ? 20 : 30) << "roll " << roll;
    }
}

// The seed comes from the creature's ID and the step it was made in, so the rolls are fixed: 12 is
// below 16 and misses, then 27 hits. NextRoll only looks ahead; AttemptStrike uses the roll up.
TEST_F(Combat, AFreshAttackerRollsFromItsOwnSeed)
{
    GUnitCreature* a = Fighter(5, 100, 100, 1);
    GUnitCreature* b = Fighter(6, 108, 100, 2);
    // ID 5 made at step 0.
    EXPECT_EQ(NextRoll(a), 12);
    a->AttemptStrike(L(), a->Weapon[0], peasant.Weapon[0].OnStrike, b, 1);
    EXPECT_EQ(b->HitPoints, 30);
    EXPECT_EQ(NextRoll(a), 27);
    a->AttemptStrike(L(), a->Weapon[0], peasant.Weapon[0].OnStrike, b, 1);
    EXPECT_EQ(b->HitPoints, 20);
}

TEST_F(Combat, WithoutAnAttackHandlerNothingStartsAFight)
{
    peasant.OnAttack.Reset();
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* b = Fighter(2, 108, 100, 2);
    // High enough to parry with any roll, so only the missing handler can be what stops the
    // counter-attack.
    a->Parry = 1000;
    for (int i = 0; i < 8; ++i)
        Step(a);
    EXPECT_EQ(a->Action.Type, ACTION_IDLE);
    EXPECT_EQ(a->ScanForTargets(L(), nullptr), 0);
    EXPECT_FALSE(a->AttackOrReady(L(), b, -1, -1, -1, false));
    // A miss by its enemy starts no counter-attack either.
    a->SetTarget(a->Action, b->ID);
    a->OnAttacked(b, false, 1);
    EXPECT_EQ(a->Action.Type, ACTION_IDLE);
}

// At 8 units the enemy is within reach; at 60 it is out of reach but well inside the view of 200,
// so only a charge could get to it.
TEST_F(Combat, StancesDecideWhatTheScanStarts)
{
    const struct {
        int32_t stance;
        float distance;
        // A mask of accepted actions: in the second row either attack or attack ready will do.
        uint32_t action;
    } cases[] = {
        {STANCE_PASSIVE, 8, ACTION_IDLE},
        {STANCE_STAND_GROUND, 8, ACTION_ATTACK | ACTION_ATTACK_READY},
        {STANCE_STAND_GROUND, 60, ACTION_IDLE},
        {STANCE_AGGRESSIVE, 60, ACTION_CHARGE},
        {STANCE_DEFENSIVE, 60, ACTION_IDLE}, // the enemy attacks no ally
        {7, 60, ACTION_CHARGE},              // unknown stances are aggressive
    };
    uint32_t id = 1;
    for (const auto& c : cases) {
        GUnitCreature* a = Fighter(id++, 100, 100, 1);
        Fighter(id++, 100 + c.distance, 100, 2)->Stance = STANCE_PASSIVE;
        a->Stance = c.stance;
        Step(a);
        EXPECT_TRUE(a->Action.Type & c.action) << "stance " << c.stance << " at " << c.distance << " type " << a->Action.Type;
        // Later pairs are made on the same spot, so all earlier creatures are hidden from the next
        // scan.
        for (auto& o : made)
            o->Flags |= GMapObjectBase::HideFromEnemies; // out of the next case
    }
}

// The same distance of 60 at which a defensive creature stayed idle above; the difference is that
// the enemy now has an ally of the guard as its target.
TEST_F(Combat, ADefensiveCreatureTakesEnemiesThatAttackAnAlly)
{
    GUnitCreature* guard = Fighter(1, 100, 100, 1);
    GUnitCreature* ally = Fighter(2, 300, 100, 1);
    GUnitCreature* enemy = Fighter(3, 160, 100, 2);
    guard->Stance = STANCE_DEFENSIVE;
    // Setting the target is enough: the enemy has not started an attack and is not within reach of
    // the ally.
    enemy->SetTarget(enemy->Action, ally->ID);
    Step(guard);
    EXPECT_EQ(guard->Action.Type, ACTION_CHARGE);
    EXPECT_EQ(guard->Action.TargetID, enemy->ID);
}

// One step covers the first quarter second of the swing, so marks at 0, 0.1 and 0.2 fall inside it
// and 0.5 does not. A window gives one strike at most: two marks cost 10 hit points, not 20. With
// both kinds of mark present, kind 1 wins.
TEST_F(Combat, StrikesComeOnTheAnimationsMarks)
{
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, float>> marks;
        int32_t kind; // the kind the target's wound reaction receives; 0 none
        int32_t lost;
    } cases[] = {
        {"two strike marks in one window", {{1, 0.0f}, {1, 0.1f}}, 1, 10},
        {"a second-strike mark alone", {{4, 0.1f}}, 2, 10},
        {"both kinds", {{4, 0.0f}, {1, 0.2f}}, 1, 10},
        {"no mark in the window", {{1, 0.5f}}, 0, 0},
    };
    peasant.OnWound = Function("function wounded(o, kind) log = log .. kind end", "wounded");
    for (const auto& c : cases) {
        Animation marked(1.0f, c.marks);
        peasant.Animations[swing_key] = &marked;
        GUnitCreature* a = Fighter(next_id, 100, 100, 1);
        GUnitCreature* b = Fighter(next_id + 1, 108, 100, 2);
        next_id += 2;
        // A rating this high makes each strike a hit, so the marks alone decide the loss.
        a->Weapon[0].HitRating = 100;
        ASSERT_TRUE(a->BeginAttack(L(), b, -1, -1, -1, false));
        // Empties the log left by the previous case.
        Output("log = ''");
        Step(a, false);
        EXPECT_EQ(b->HitPoints, 30 - c.lost) << c.name;
        EXPECT_EQ(Output("out(log)").at(0), c.kind ? std::to_string(c.kind) : "") << c.name;
        // Ends the attack before the animation it plays goes out of scope.
        a->SetIdle(L());
        a->Flags |= GMapObjectBase::HideFromEnemies;
        b->Flags |= GMapObjectBase::HideFromEnemies;
        // The template must not keep a pointer to the case's own animation.
        peasant.Animations[swing_key] = &swing;
    }
}

// A parry needs roll + parry > counter-parry + 29. So 20 + 10 = 30 passes, 19 + 10 = 29 does not,
// and with a counter-parry of 12 even 31 + 10 = 41 only equals the bar.
TEST_F(Combat, AParryNeedsAMissByTheOwnTargetAndAHighRoll)
{
    const struct {
        const char* name;
        bool hit;
        bool own_target;
        int32_t roll, parry, counter_parry;
        uint32_t action;
    } cases[] = {
        {"roll + parry above counter-parry + 29", false, true, 20, 10, 0, ACTION_ATTACK},
        {"exactly counter-parry + 29", false, true, 19, 10, 0, ACTION_REACT},
        {"counter-parry raises the bar", false, true, 31, 10, 12, ACTION_REACT},
        {"a hit is never parried", true, true, 31, 100, 0, ACTION_REACT},
        {"a miss by another attacker", false, false, 31, 100, 0, ACTION_REACT},
    };
    // Wound and defend both have a reaction, so every case without a parry ends in the same
    // action, hit or miss.
    peasant.OnWound = Number(wound_key);
    peasant.OnDefend = Number(wound_key);
    for (const auto& c : cases) {
        GUnitCreature* a = Fighter(next_id, 100, 100, 1);
        GUnitCreature* b = Fighter(next_id + 1, 108, 100, 2);
        next_id += 2;
        if (c.own_target)
            a->SetTarget(a->Action, b->ID);
        a->Parry = c.parry;
        b->CounterParry = c.counter_parry;
        // Set just before the attack, because any roll in between would use up the rigged seed.
        RigRoll(a, c.roll);
        a->OnAttacked(b, c.hit, 1);
        EXPECT_EQ(a->Action.Type, c.action) << c.name;
        if (c.action == ACTION_ATTACK)
            EXPECT_EQ(a->Action.TargetID, b->ID) << c.name;
    }
}

// The reaction is a detour: it keeps the attacker as its target and, once the wound animation is
// over, turns into an attack on that attacker.
TEST_F(Combat, AWoundReactsThenTurnsOnTheAttacker)
{
    peasant.OnWound = Number(wound_key);
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* b = Fighter(2, 108, 100, 2);
    ASSERT_TRUE(b->BeginAttack(L(), a, -1, -1, -1, false));
    a->OnAttacked(b, true, 1);
    EXPECT_EQ(a->Action.Type, ACTION_REACT);
    EXPECT_EQ(a->Action.TargetID, b->ID);
    EXPECT_EQ(a->PrevAction.Type, ACTION_IDLE);
    EXPECT_EQ(a->CurAnimation, &wound);
    EXPECT_EQ(a->Action.AutoAttackDelay, -1);
    // Only idle and fighting creatures react.
    a->OnAttacked(b, true, 1);
    // A second reaction would have stored the first one as the previous action, so idle here shows
    // that the second hit was ignored.
    EXPECT_EQ(a->PrevAction.Type, ACTION_IDLE);
    // The wound lasts two steps; three leave one to spare.
    for (int i = 0; i < 3 && a->Action.Type == ACTION_REACT; ++i)
        Step(a, false);
    EXPECT_EQ(a->Action.Type, ACTION_ATTACK);
    EXPECT_EQ(a->Action.TargetID, b->ID);
}

// A creature that is already fighting goes back to its old target, not to the one that disturbed
// it. The count on the old target must stay 1 throughout: neither dropped by the reaction nor
// added again on resuming.
TEST_F(Combat, AReactionDuringAnAttackResumesIt)
{
    peasant.OnDefend = Number(wound_key);
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* b = Fighter(2, 108, 100, 2);
    GUnitCreature* c = Fighter(3, 92, 100, 2);
    ASSERT_TRUE(a->BeginAttack(L(), b, -1, -1, -1, false));
    ASSERT_TRUE(c->BeginAttack(L(), a, -1, -1, -1, false));
    // A miss by a creature that is not the target, so it cannot be parried and leads to the defend
    // reaction.
    a->OnAttacked(c, false, 1);
    ASSERT_EQ(a->Action.Type, ACTION_REACT);
    EXPECT_EQ(b->TargetedCount, 1);
    for (int i = 0; i < 3 && a->Action.Type == ACTION_REACT; ++i)
        Step(a, false);
    EXPECT_EQ(a->Action.Type, ACTION_ATTACK);
    EXPECT_EQ(a->Action.TargetID, b->ID);
    EXPECT_EQ(b->TargetedCount, 1);
    // The reaction to c has left no count behind on it.
    EXPECT_EQ(c->TargetedCount, 0);
}

// An order on a distant target becomes a charge to a point beside it, and the charge turns into an
// attack by itself on arrival.
TEST_F(Combat, OutOfReachItChargesToTheAttackPosition)
{
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* b = Fighter(2, 200, 100, 2);
    b->Stance = STANCE_PASSIVE;
    ASSERT_TRUE(a->AttackObject(L(), b, false, false));
    EXPECT_EQ(a->Action.Type, ACTION_CHARGE);
    EXPECT_EQ(a->Action.TargetID, b->ID);
    // The position lies next to the target, on the side of the attacker.
    EXPECT_LT(a->Action.Location[0], 200.0f);
    // The gap of 2.1 is the two collision radii of 1 each plus 0.1.
    EXPECT_NEAR(a->Action.Location[0], 200.0f - 2.1f, 0.01f);
    EXPECT_FALSE(a->InRange(a->Action.Location, 0, b) && a->Action.Location[0] < 150.0f);
    const float start = a->X;
    int steps = 0;
    // Scanning is off, so the change to an attack can come only from the charge. The way of about
    // 90 units takes 5.6 seconds, or 23 steps.
    for (; steps < 40 && a->Action.Type == ACTION_CHARGE; ++steps)
        Step(a, false);
    EXPECT_GT(a->X, start);
    EXPECT_TRUE(a->Action.Type & (ACTION_ATTACK | ACTION_ATTACK_READY));
    // Walking 16 units a second from 100 to within 10 units of 200.
    EXPECT_NEAR(steps, 23, 1);
}

// The target moves in both runs. Without the replan flag the charge keeps its old goal for this
// step; with it, goal and path are made anew.
TEST_F(Combat, AChargeReplansOnlyOnItsTurnWhenTheTargetMoved)
{
    for (const bool turn : {false, true}) {
        GUnitCreature* a = Fighter(next_id, 100, 100, 1);
        GUnitCreature* b = Fighter(next_id + 1, 200, 100, 2);
        next_id += 2;
        b->Stance = STANCE_PASSIVE;
        ASSERT_TRUE(a->AttackObject(L(), b, false, false));
        const float before[2] = {a->Action.Location[0], a->Action.Location[1]};
        // The target takes no step of its own here, so its position is also written directly.
        b->SetLocation(200, 160, 0);
        b->X = 200;
        b->Y = 160;
        Step(a, false, turn);
        EXPECT_EQ(a->Action.Type, ACTION_CHARGE) << turn;
        if (turn) {
            EXPECT_GT(a->Action.Location[1], 150.0f) << "the position follows the target";
            // The path has to end at the new goal, or the creature would walk to the old one.
            EXPECT_NEAR(a->Path.back().y, a->Action.Location[1], 1e-3f);
        } else {
            EXPECT_EQ(a->Action.Location[0], before[0]);
            EXPECT_EQ(a->Action.Location[1], before[1]);
        }
        a->Flags |= GMapObjectBase::HideFromEnemies;
        b->Flags |= GMapObjectBase::HideFromEnemies;
    }
}

// The limit is 1.5 times the view, 200 x 1.5 = 300, and the distance must be below it: 290 is
// taken, 300 is not, unless the charge is unlimited.
TEST_F(Combat, AChargeThatIsNotUnlimitedIsCappedByTheView)
{
    const struct {
        float distance;
        bool unlimited;
        bool taken;
    } cases[] = {
        {290, false, true},
        {300, false, false}, // not shorter than View 200 x 1.5
        {300, true, true},
    };
    for (const auto& c : cases) {
        GUnitCreature* a = Fighter(next_id, 100, 100, 1);
        GUnitCreature* b = Fighter(next_id + 1, 100 + c.distance, 100, 2);
        next_id += 2;
        EXPECT_EQ(a->Charge(L(), b, 100 + c.distance, 100, 0, false, c.unlimited, false), c.taken)
            << c.distance << (c.unlimited ? " unlimited" : "");
        EXPECT_EQ(a->Action.Type, c.taken ? ACTION_CHARGE : ACTION_IDLE);
        // A delay of -1 marks a charge that was taken under the limit; unlimited and refused
        // charges leave it at 0.
        EXPECT_EQ(a->Action.AutoAttackDelay, c.taken && !c.unlimited ? -1 : 0);
        a->Flags |= GMapObjectBase::HideFromEnemies;
        b->Flags |= GMapObjectBase::HideFromEnemies;
    }
}

// A refused charge would be refused again on the next scan, so the scan is held off for a while.
// The result 2 tells of a target found but not charged, 0 of no scan at all.
TEST_F(Combat, ARefusedScanChargeHoldsTheScanForTwentySteps)
{
    peasant.WalkSpeed = 0; // cannot walk: every charge is refused
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    Fighter(2, 160, 100, 2);
    Refresh();
    EXPECT_EQ(a->ScanForTargets(L(), nullptr), 2);
    EXPECT_EQ(a->Action.Type, ACTION_IDLE);
    EXPECT_EQ(a->Action.AutoAttackDelay, 20);
    EXPECT_EQ(a->ScanForTargets(L(), nullptr), 0);
    // A step takes one off the delay even though its scan flag is set.
    Step(a);
    EXPECT_EQ(a->Action.AutoAttackDelay, 19);
}

// When the best target is the one passed in, the scan answers 1 and leaves the creature's action
// alone; the caller has to act on it.
TEST_F(Combat, TheScanReportsTheHintWhenItIsTheBestTarget)
{
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* b = Fighter(2, 108, 100, 2);
    Refresh();
    EXPECT_EQ(a->ScanForTargets(L(), b), 1);
    EXPECT_EQ(a->Action.Type, ACTION_IDLE);
    EXPECT_EQ(a->Action.TargetLevel, -1);
}

// The height bonus scales the range: with half the full height and a bonus of 1, 40 x (1 + 0.5) =
// 60. Reach then adds 8, giving 68.
TEST_F(Combat, ReachGrowsWithHeightAndTheRange)
{
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    a->Weapon[0].Range = 40;
    EXPECT_FLOAT_EQ(a->EffectiveRange(), 40.0f);
    a->RangeHeightBonus = 1.0f;
    a->Hover = 66; // half of 132 above the ground
    EXPECT_FLOAT_EQ(a->EffectiveRange(), 60.0f);
    EXPECT_FLOAT_EQ(a->Reach(), 32 * 0.25f + 60.0f);
    // The second weapon was given no range, so changing to it must not keep the first one's.
    a->CurWeapon = 1;
    EXPECT_FLOAT_EQ(a->EffectiveRange(), 0.0f);
}

// Points are offsets from the target, multiplied by its scale, and the one nearest the attacker is
// taken. With scale 2 they lie at (220, 100), (180, 100) and (200, 120); seen from (100, 100) the
// second is nearest.
TEST_F(Combat, AttachPointsGiveTheAttackPosition)
{
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* b = Fighter(2, 200, 100, 2);
    peasant.AttachPointsBySubType[peasant.SubType] = {{10, 0}, {-10, 0}, {0, 10}};
    b->Scale[0] = b->Scale[1] = 2.0f;
    gpath_location p;
    const float from[2] = {100, 100};
    ASSERT_TRUE(a->FindAttackPosition(from, 0, b, false, p));
    EXPECT_FLOAT_EQ(p.x, 180.0f);
    EXPECT_FLOAT_EQ(p.y, 100.0f);
    // A list by template name comes first.
    peasant.AttachPointsByName["Peasant"] = {{0, -5}};
    // The named list replaces the one by subtype and is not merged with it: (0, -5) x 2 gives
    // (200, 90), though (180, 100) would be nearer.
    ASSERT_TRUE(a->FindAttackPosition(from, 0, b, false, p));
    EXPECT_FLOAT_EQ(p.x, 200.0f);
    EXPECT_FLOAT_EQ(p.y, 90.0f);
}

// With a handler set there is no built-in roll or damage. Whether the strike was a hit is told by
// what the handler did to the target.
TEST_F(Combat, AStrikeHandlerDecidesTheHit)
{
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* b = Fighter(2, 108, 100, 2);
    // Makes a hit visible: the target would react if the strike counted as one.
    peasant.OnWound = Number(wound_key);
    peasant.Weapon[0].OnStrike = Function("function strike(c, t, w) log = log .. 's' end", "strike");
    a->AttemptStrike(L(), a->Weapon[0], peasant.Weapon[0].OnStrike, b, 1);
    EXPECT_EQ(b->HitPoints, 30); // the handler dealt nothing
    EXPECT_EQ(b->Action.Type, ACTION_IDLE); // a miss, and no "OnDefend"
    EXPECT_EQ(Output("out(log)").at(0), "s");
    // A failing handler is dropped and the strike ends there.
    peasant.Weapon[0].OnStrike = Function("function strike(c, t, w) error('no') end", "strike");
    a->AttemptStrike(L(), a->Weapon[0], peasant.Weapon[0].OnStrike, b, 1);
    EXPECT_TRUE(peasant.Weapon[0].OnStrike.IsEmpty());
    EXPECT_EQ(b->HitPoints, 30);
}

// Targets already taken by others count as farther away, which spreads attackers over a battalion.
// With three on the near member its key is 60 + 3 x 4 = 72 against 70, so the far one is chosen.
TEST_F(Combat, ABattalionIsChargedAtItsLeastTargetedNearMember)
{
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* near = Fighter(2, 160, 100, 2);
    GUnitCreature* far = Fighter(3, 170, 100, 2);
    auto company = std::make_shared<GBattalion>();
    for (GUnitCreature* m : {near, far}) {
        company->Members[m->ID] = m;
        m->Battalion = company;
    }
    // Key: distance + TargetedCount x (2 x radius 1 + 2).
    near->TargetedCount = 3; // 60 + 12 against 70
    ASSERT_TRUE(a->ChargeBattalion(L(), company.get(), false, true, false));
    EXPECT_EQ(a->Action.Type, ACTION_CHARGE);
    EXPECT_EQ(a->Action.TargetID, far->ID);
    // An order on one member also chooses by that key.
    a->SetIdle(L());
    near->TargetedCount = 0;
    // The order names the far member, yet with no attackers counted the near one wins by 60
    // against 70.
    ASSERT_TRUE(a->AttackObject(L(), far, false, false));
    EXPECT_EQ(a->Action.TargetID, near->ID);
    // An order on the current target changes nothing.
    const float goal = a->Action.Location[0];
    // This order asks to run, but it names the current target, so it is accepted without touching
    // the goal or the Run flag.
    ASSERT_TRUE(a->AttackObject(L(), near, true, false));
    EXPECT_EQ(a->Action.Location[0], goal);
    EXPECT_FALSE(a->Action.Flags & GCreatureAction::Run);
    // Lets go of the battalion while both members still exist; its last use then ends with the
    // local pointer.
    for (GUnitCreature* m : {near, far})
        m->Battalion.reset();
}

// An enemy may be attacked unless its subtype is excluded, an ally only if its subtype is
// included. After that the click handler can still refuse.
TEST_F(Combat, TaskOnObjectChecksTheTargetAndAsksTheHandler)
{
    const struct {
        const char* name;
        int32_t target_player;
        // Bit masks; the value 2 covers the subtype of the fighters made here.
        uint32_t include, exclude; // the attacker's subtype masks
        const char* handler;       // ClickOnUnit, or none
        uint32_t action;
    } cases[] = {
        {"an enemy", 2, 0, 0, nullptr, ACTION_CHARGE},
        {"an excluded enemy subtype", 2, 0, 2, nullptr, ACTION_IDLE},
        {"an ally needs its subtype included", 1, 0, 0, nullptr, ACTION_IDLE},
        {"an included ally", 1, 2, 0, nullptr, ACTION_CHARGE},
        {"the handler refuses", 2, 0, 0, "function(c, t, f) return false end", ACTION_IDLE},
        {"the handler agrees", 2, 0, 0, "function(c, t, f) return f end", ACTION_CHARGE},
        {"a failing handler is dropped and the order goes on", 2, 0, 0, "function() error('x') end", ACTION_CHARGE},
    };
    for (const auto& c : cases) {
        peasant.TargetIncludeSubTypes = c.include;
        peasant.TargetExcludeSubTypes = c.exclude;
        // Without a handler an empty reference is set, so no handler of an earlier case stays
        // behind.
        peasant.ClickOnUnit = c.handler ? Function(std::string("click = ") + c.handler, "click") : CLuaObjectRef();
        GUnitCreature* a = Fighter(next_id, 100, 100, 1);
        GUnitCreature* b = Fighter(next_id + 1, 160, 100, c.target_player);
        next_id += 2;
        // The true passed here reaches the handler as its third argument, which the agreeing
        // handler returns.
        const bool taken = a->TaskOnObject(L(), b, true);
        EXPECT_EQ(taken, c.action != ACTION_IDLE) << c.name;
        EXPECT_EQ(a->Action.Type, c.action) << c.name;
        a->Flags |= GMapObjectBase::HideFromEnemies;
        b->Flags |= GMapObjectBase::HideFromEnemies;
    }
    // Holds because the failing handler is in the last row; a row added after it would set
    // ClickOnUnit anew.
    EXPECT_TRUE(peasant.ClickOnUnit.IsEmpty());
}

// The target is checked before the strike: the swing has a mark at time 0, yet the step in which
// the target is gone takes no hit points.
TEST_F(Combat, AnAttackEndsWhenItsTargetIsGoneOrOutOfReach)
{
    const struct {
        const char* name;
        float move_to; // where the target goes, or 0 to stay
        bool dies;
    } cases[] = {
        {"the target walks off", 300, false},
        {"the target dies", 0, true},
    };
    for (const auto& c : cases) {
        GUnitCreature* a = Fighter(next_id, 100, 100, 1);
        GUnitCreature* b = Fighter(next_id + 1, 108, 100, 2);
        next_id += 2;
        a->Stance = STANCE_STAND_GROUND; // its scan takes nothing out of reach
        ASSERT_TRUE(a->BeginAttack(L(), b, -1, -1, -1, false));
        if (c.move_to > 0) {
            b->SetLocation(c.move_to, 100, 0);
            // The target is not stepped, so its new position is written directly as well.
            b->X = c.move_to;
        }
        if (c.dies)
            b->HitPoints = 0;
        Step(a);
        EXPECT_EQ(a->Action.Type, ACTION_IDLE) << c.name;
        EXPECT_EQ(b->HitPoints, c.dies ? 0 : 30) << c.name << ": no strike";
        b->Flags |= GMapObjectBase::HideFromEnemies;
    }
}

// Normally a finished swing changes attack to attack ready by itself. A handler replaces that
// change, and if it orders nothing the action stays as it is.
TEST_F(Combat, TheAttackEndHandlerTakesOverTheAlternation)
{
    GUnitCreature* a = Fighter(1, 100, 100, 1);
    GUnitCreature* b = Fighter(2, 108, 100, 2);
    b->Stance = STANCE_PASSIVE;
    // Harmless swings, so the target outlives all fifteen steps.
    a->Weapon[0].Slashing = 0;
    ASSERT_TRUE(a->BeginAttack(L(), b, -1, -1, -1, false));
    // Without a handler a finished swing turns attack into attack ready.
    for (int i = 0; i < 5; ++i)
        Step(a, false);
    EXPECT_EQ(a->Action.Type, ACTION_ATTACK_READY);
    peasant.OnAttackEnd = Function("function ended(c, t, ready) log = log .. (ready and 'ready' or 'attack') end",
                                   "ended");
    // A swing of one second takes four steps, so one end falls within these five, and the log
    // holds a single entry.
    for (int i = 0; i < 5; ++i)
        Step(a, false);
    EXPECT_EQ(Output("out(log)").at(0), "ready");
    EXPECT_EQ(a->Action.Type, ACTION_ATTACK_READY) << "the handler ordered nothing";
    peasant.OnAttackEnd = Function("function ended() error('x') end", "ended");
    for (int i = 0; i < 5; ++i)
        Step(a, false);
    // A failing handler is dropped for good, as with the strike and click handlers.
    EXPECT_TRUE(peasant.OnAttackEnd.IsEmpty());
    EXPECT_EQ(a->Action.Type, ACTION_ATTACK_READY);
}

// A ranged creature's strike launches its weapon's projectile, which flies and hits.
class RangedCombat : public Combat {
protected:
    RangedCombat()
    {
        arrow.Gravity = 70;
        arrow.Speed = 350;
        // No scatter, so the shot goes where it was aimed.
        arrow.MaxErrorFactor = 0;
        peasant.CollisionHeight = 16;
        peasant.CollisionRadius = 4;
        peasant.Weapon[0].Type = ATTACK_PROJECTILE;
        peasant.Weapon[0].Range = 200;
        peasant.Weapon[0].HitRating = 100;
        peasant.Weapon[0].Projectile = &arrow;
    }
    // Projectiles still in flight are in no list of the fixture, only in the sectors. This runs
    // before the base class takes the map down.
    ~RangedCombat() override
    {
        for (int i = 0; i < map.SectorCount; ++i)
            for (GAIMapPlayerGroup& g : map.sectors[i].players)
                while (GMapObjectBase* p = g.projectiles.head) {
                    // Unlinking moves the head on, which ends the loop when the list is empty, and
                    // the sector never holds a freed object.
                    map.sectors[i].Unlink(g.projectiles, p);
                    delete p;
                }
    }
    GProjectileObjectTemplate arrow{"Arrow"};
};

// The archer is 150 units away with a range of 200, so its first scan starts an attack without a
// charge. The damage comes only when the arrow arrives, not with the swing.
TEST_F(RangedCombat, ARangedCreatureFiresAndHits)
{
    arrow.OnHit = Function("function arrived(l, t, p, w) log = log .. (t and 'hit' or 'miss') end", "arrived");
    GUnitCreature* archer = Fighter(1, 100, 100, 1);
    GUnitCreature* target = Fighter(2, 250, 100, 2);
    target->Stance = STANCE_PASSIVE;
    archer->Weapon[0].Projectile = &arrow; // made before a registry could name it
    Step(archer);
    ASSERT_TRUE(archer->Action.Type & (ACTION_ATTACK | ACTION_ATTACK_READY)) << "150 units are within reach";
    // Ends with the first hit, so exactly one arrow has struck: 30 - 10 = 20 hit points and a
    // single "hit" in the log.
    for (int i = 0; i < 20 && target->HitPoints == 30; ++i) {
        Step(archer, false);
        // Projectiles are not stepped by the archer, so they are moved here, in the sector and
        // player group of the archer.
        for (GMapObjectBase* p = map.SectorAt(100, 100)->players[1].projectiles.head; p;) {
            // Read before the heartbeat, because a projectile that arrives may leave the list
            // during it.
            GMapObjectBase* next = p->SectorNext;
            p->HeartBeat(0, nullptr, nullptr);
            p = next;
        }
    }
    EXPECT_EQ(target->HitPoints, 20);
    // A handler that failed would have been dropped, so this shows that it ran through.
    EXPECT_FALSE(arrow.OnHit.IsEmpty());
    EXPECT_EQ(Output("out(log)").at(0), "hit");
}

} // namespace
