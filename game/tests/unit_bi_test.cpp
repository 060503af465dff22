// Bare-interactive units: damage and death, the hit-point setter, automatic
// targeting, ownership, construction from the template, the garrison and
// the step's hash and drawing rules.
#include "game/tests/unit_world.h"

#include "render/mesh.h"
#include "render/texture.h"
#include "scene/render_twin.h"

#include <limits>

namespace {

using unitworld::Units;

// DamageLoss takes the absorption off first and then the resistance as a percentage of what is
// left: 30 less 10 is 20, and half of that is a loss of 10. A blow that doesn't exceed the
// absorption costs nothing.
TEST(Damage, OneTypeLosesTheResistedShareOfWhatPassesTheAbsorption)
{
    struct row {
        int32_t damage;
        uint8_t absorption, resistance;
        int64_t loss;
    };
    // The rows hold the edges: 5 against an absorption of 5 gives 0, and so does a blow below it,
    // never a negative loss that would heal. A negative damage of -7 also gives 0. Half of 3 is
    // 1.5 and comes out as 1, so fractions are dropped. The largest int32_t must come through
    // unchanged.
    const row rows[] = {
        {30, 10, 50, 10}, {10, 0, 0, 10},  {29, 0, 0, 29},  {53, 0, 0, 53},  {5, 5, 0, 0},   {4, 5, 0, 0},
        {30, 0, 100, 0},  {-7, 0, 0, 0},   {3, 0, 50, 1},   {2147483647, 0, 0, 2147483647}, {100, 255, 0, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(DamageLoss(r.damage, r.absorption, r.resistance), r.loss)
            << r.damage << " " << int(r.absorption) << " " << int(r.resistance);
}

// The first hit shows that absorption and resistance apply to their own damage type alone, the
// second that the losses of several types are summed without wrapping.
TEST_F(Units, EachTypeIsTakenInTurnAndHitPointsNeverOverflow)
{
    knight.HitPointCap = 100;
    GUnitBI* unit = Make(knight, 1);
    unit->DamageAbsorbtion[Fire] = 10;
    unit->DamageResistance[Fire] = 50;
    // The 5 in the first slot meets no protection and is lost whole. The 30 in the Fire slot drops
    // to 20 by absorption and to 10 by resistance, so 100 - 5 - 10 leaves 85.
    const int32_t two[7] = {5, 0, 0, 30, 0, 0, 0};
    unit->DoWeaponDamage(two);
    EXPECT_EQ(unit->HitPoints, 85);

    // Three full int32_t values add up to 6442450941, well past 32 bits. A wrapped sum could come
    // out small or negative and leave the unit alive, so the total has to be kept wider or cut off
    // at the remaining hit points.
    const int32_t huge[7] = {2147483647, 2147483647, 2147483647, 0, 0, 0, 0};
    unit->DoWeaponDamage(huge);
    EXPECT_EQ(unit->HitPoints, 0) << "killed, not wrapped round";
    EXPECT_TRUE(unit->Flags & GMapObjectBase::Removed);
}

// With Killable off, 5 hit points less 100 end at 1 instead of 0. The unit doesn't enter the death
// path at all: it is not marked Removed and leaves no corpse.
TEST_F(Units, ANonKillableUnitStopsAtOneHitPoint)
{
    knight.HitPointCap = 5;
    knight.Killable = 0;
    GUnitBI* unit = Make(knight, 1);
    const int32_t hit[7] = {100, 0, 0, 0, 0, 0, 0};
    unit->DoWeaponDamage(hit);
    EXPECT_EQ(unit->HitPoints, 1);
    EXPECT_FALSE(unit->Flags & GMapObjectBase::Removed);
    EXPECT_TRUE(Corpses().empty());
}

// Covers both ways to die, Kill and weapon damage, and the chance OnDeath has to call the death
// off. The first unit dies without a handler; the handler is installed on the shared template only
// afterwards, so it acts for the second unit alone.
TEST_F(Units, DeathLeavesOneCorpseUnlessTheHandlerRevives)
{
    knight.HitPointCap = 10;
    GUnitBI* unit = Make(knight, 1);
    unit->Scale[0] = 2.0f;
    unit->Transparency = 0.75f;
    unit->Kill();
    // The second Kill must do nothing, because a unit can be killed again before the map gets
    // round to dropping it. Without that guard there would be two corpses.
    unit->Kill();
    const auto corpses = Corpses();
    ASSERT_EQ(corpses.size(), 1u);
    EXPECT_TRUE(unit->Flags & GMapObjectBase::Removed);
    // The corpse takes its look and owner from the unit and not from the template: the scale of 2
    // and the transparency of 0.75 were set on the unit after it was made.
    EXPECT_EQ(corpses[0]->Template, &knight);
    EXPECT_EQ(corpses[0]->Player, 1);
    EXPECT_EQ(corpses[0]->Scale[0], 2.0f);
    EXPECT_EQ(corpses[0]->Transparency, 0.75f);
    EXPECT_EQ(corpses[0]->ID, 1000u);

    // A native handler that gives the unit its hit points back.
    state.L.RegisterFunction("revive", [](LuaState* L) {
        // The script value in slot 1 carries the number by which Object finds the dying unit
        // again, so the handler changes the real unit.
        unitworld::Object(static_cast<uint32_t>(L->Slot(1)->u))->AsBI()->HitPoints = 3;
        return 0;
    });
    state.L.GetGlobal("revive");
    // The reference is made from the value on top of the Lua stack, so GetGlobal has to come
    // directly before it.
    knight.OnDeath = state.L.g->MakeObjectRef(*state.L.Slot(-1));
    GUnitBI* hero = Make(knight, 2, 300, 300);
    // 50 damage against a cap of 10 takes the hero to zero and starts its death. Hit points are
    // looked at again after OnDeath has run; since the handler left 3, the unit is neither removed
    // nor replaced by a corpse.
    const int32_t hit[7] = {50, 0, 0, 0, 0, 0, 0};
    hero->DoWeaponDamage(hit);
    EXPECT_EQ(hero->HitPoints, 3);
    EXPECT_FALSE(hero->Flags & GMapObjectBase::Removed);
    EXPECT_EQ(Corpses(300, 300).size(), 1u) << "still only the first unit's";
}

// SetHitPoints is more than an assignment: reaching 1 runs OnOneHP, reaching 0 kills, and a dead
// unit ignores further calls.
TEST_F(Units, TheHitPointSetter)
{
    knight.HitPointCap = 10;
    knight.OnOneHP = Function("ones = 0 function one(o) ones = ones + 1 end", "one", {"ones"});
    GUnitBI* unit = Make(knight, 1);
    unit->SetHitPoints(1);
    // The unit is at 1 already, so OnOneHP must not run again. The handler answers the change from
    // 10 to 1 and not the value itself, which is why the count stays at 1.
    unit->SetHitPoints(1);
    EXPECT_EQ(Output("out(ones)"), (std::vector<std::string>{"1"}));
    unit->SetHitPoints(250);
    EXPECT_EQ(unit->HitPoints, 250) << "the cap does not limit it";
    // Setting 0 goes through the full death, corpse included, just as damage does.
    unit->SetHitPoints(0);
    EXPECT_EQ(unit->HitPoints, 0);
    EXPECT_EQ(Corpses().size(), 1u);
    // Raising the value after death would give a removed unit hit points again while its corpse
    // lies on the map, so the call leaves the 0 in place.
    unit->SetHitPoints(7);
    EXPECT_EQ(unit->HitPoints, 0) << "nothing once dead";
    EXPECT_EQ(Corpses().size(), 1u);
}

// CanTarget weighs the target's owner, flags and hit points against three subtype masks of the
// searcher's template. Each row changes one of these conditions.
TEST_F(Units, AutomaticTargeting)
{
    GUnitBITemplate other_kind{"Wolf"};
    other_kind.SubType = 3;
    GUnitBI* searcher = Make(knight, 1, 100, 100, 1);
    scenario.Players()[1]->Relations[2] = 2; // ally
    struct row {
        const char* name;
        int32_t owner;
        uint32_t flags;
        int32_t hit_points;
        uint32_t include, exclude, auto_exclude;
        bool expected;
    };
    // The target's SubType is 3, so bit 3 is the one that speaks for it in each of the masks.
    const uint32_t bit3 = 1u << 3;
    // Allies are refused unless the include mask names their subtype, enemies are accepted unless
    // one of the two exclude masks does. Lootable targets follow a different rule: bit 0 of the
    // include mask decides, and the row with both exclude masks full shows that these don't count,
    // nor do zero hit points.
    const row rows[] = {
        {"ally with its bit included", 2, 0, 5, bit3, 0, 0, true},
        {"ally without it", 2, 0, 5, 0, 0, 0, false},
        {"enemy, both masks clear", 3, 0, 5, 0, 0, 0, true},
        {"enemy excluded", 3, 0, 5, 0, bit3, 0, false},
        {"enemy auto-excluded", 3, 0, 5, 0, 0, bit3, false},
        {"hidden", 3, GMapObjectBase::HideFromEnemies, 5, 1, 0, 0, false},
        {"dead", 3, 0, 0, 0, 0, 0, false},
        {"dead but lootable with bit 0", 3, GMapObjectBase::Lootable, 0, 1, ~0u, ~0u, true},
        {"lootable without bit 0", 3, GMapObjectBase::Lootable, 0, 0, 0, 0, false},
    };
    for (const row& r : rows) {
        // A bare unit that is never linked to a sector or registered with an owner is enough, as
        // the answer depends on the fields filled in below.
        GUnitBI target;
        target.Template = &other_kind;
        target.Player = r.owner;
        target.Flags = r.flags;
        target.HitPoints = r.hit_points;
        // The masks are changed after the searcher was made, so CanTarget has to read them from
        // the template at each call. A copy taken at construction would fail these rows.
        knight.TargetIncludeSubTypes = r.include;
        knight.TargetExcludeSubTypes = r.exclude;
        knight.AutoTargetExcludeSubTypes = r.auto_exclude;
        EXPECT_EQ(searcher->CanTarget(&target), r.expected) << r.name;
    }
}

// Follows one unit through its owner's books: construction enters it, SetPlayer moves it from one
// player to another, and OnDestruction takes it out. Population, the template's count per player
// and the sector's list per player have to move together, or the totals drift.
TEST_F(Units, ConstructionRegistersWithTheOwnerAndTakesTheTemplate)
{
    knight.PopValue = 2;
    knight.PopCapValue = 5;
    knight.View = 300.0f;
    knight.HitPointCap = 40;
    knight.DamageResistance[Cold] = 20;
    // Actioners are numbered in the order they are added, sub-actioners included: Attack is 0,
    // Build 1 and Wall 2. These numbers are the bit positions in the unit's three actioner masks.
    auto a = knight.AddActioner("Attack");
    auto b = knight.AddActioner("Build");
    b->DefaultGreyed = 1;
    auto wall = b->AddSubActioner("Wall");
    // Wall is hidden and reded, Build is greyed. That gives shown 0b011 (Attack and Build), greyed
    // 0b010 (Build) and reded 0b100 (Wall).
    wall->DefaultShown = 0;
    wall->DefaultReded = 1;
    GUnitBI* unit = Make(knight, 1, 100, 100, 4);
    GPlayer& owner = *scenario.Players()[4];
    EXPECT_EQ(owner.Population, 2);
    EXPECT_EQ(owner.PopulationCap, 5);
    EXPECT_EQ(knight.PlayerCounts[4], 1);
    EXPECT_EQ(owner.BIs.count(1), 1u);
    EXPECT_EQ(unit->HitPoints, 40);
    EXPECT_EQ(unit->DamageResistance[Cold], 20);
    EXPECT_TRUE(unit->Flags & GMapObjectBase::Killable);
    // The value is filled in on the shared template, not on the unit, so later units of the kind
    // find 300 there.
    EXPECT_EQ(knight.FogofWarView, 300.0f) << "a negative fog view takes the view";
    EXPECT_EQ(unit->ShownActioners, 0b011u);
    EXPECT_EQ(unit->GreyedActioners, 0b010u);
    EXPECT_EQ(unit->RededActioners, 0b100u);
    EXPECT_EQ(knight.GetActionerIndex("Wall"), 2);
    EXPECT_EQ(knight.GetActionerIndex("Nothing"), -1);
    EXPECT_EQ(map.SectorAt(100, 100)->players[4].bis.head, unit);
    EXPECT_FALSE(unit->Seen) << "player 4 is not the local player";
    EXPECT_TRUE(Make(knight, 2, 120, 100, 1)->Seen);

    // The change of owner takes 2 off player 4's population and adds it to player 6's, and relinks
    // the unit in the same sector under its new owner. The second knight belongs to player 1 and
    // doesn't disturb these counts.
    unit->SetPlayer(6);
    EXPECT_EQ(owner.Population, 2 - 2 + 2 * 0);
    EXPECT_EQ(scenario.Players()[6]->Population, 2);
    EXPECT_EQ(knight.PlayerCounts[4], 0);
    EXPECT_EQ(map.SectorAt(100, 100)->players[4].bis.head, nullptr);
    EXPECT_EQ(map.SectorAt(100, 100)->players[6].bis.head, unit);

    // ForceGaia acts differently on old and new units: SetPlayer is refused and the unit stays
    // with player 6, while a new unit asked for player 9 is given to player 0.
    knight.ForceGaia = 1;
    unit->SetPlayer(7);
    EXPECT_EQ(unit->Player, 6);
    EXPECT_EQ(Make(knight, 3, 140, 100, 9)->Player, 0);

    // Destruction must give back what construction took. Otherwise the dead unit would go on using
    // up population, and the owner's BIs would keep an entry for it.
    unit->OnDestruction();
    EXPECT_EQ(scenario.Players()[6]->Population, 0);
    EXPECT_EQ(scenario.Players()[6]->BIs.count(1), 0u);
}

// Modifiers are kept per player and run from OnCreation for that player's units. One that raises
// an error must not stop those behind it.
TEST_F(Units, PlayerModifiersRunInOrderAndAFailingOneIsDropped)
{
    knight.PlayerModifiers[2].push_back({"a", Function("seen = '' function m1(o) seen = seen .. 'a' end", "m1", {"seen"}), {}});
    knight.PlayerModifiers[2].push_back({"b", Function("function m2(o) error('no') end", "m2"), {}});
    knight.PlayerModifiers[2].push_back({"c", Function("function m3(o) seen = seen .. 'c' end", "m3"), {}});
    Make(knight, 1, 100, 100, 2)->OnCreation(&state.L, false);
    // Player 3 has no modifiers, so this creation adds nothing. If the list were not chosen by
    // owner, the result would be 'acac'.
    Make(knight, 2, 120, 100, 3)->OnCreation(&state.L, false);
    EXPECT_EQ(Output("out(seen)"), (std::vector<std::string>{"ac"}));
    // The failed modifier is emptied but keeps its place in the list, so the entries behind it
    // don't shift and the script is not tried again.
    EXPECT_TRUE(knight.PlayerModifiers[2][1].ScriptValue.IsEmpty());
    EXPECT_FALSE(knight.PlayerModifiers[2][2].ScriptValue.IsEmpty());
    knight.ResetScenarioState();
    EXPECT_TRUE(knight.PlayerModifiers[2].empty());
}

// The mask has the player slots in its low nine bits and the walkable subtypes above them, from
// bit 9 upwards.
TEST_F(Units, TheBlockingMaskTakesThePlayersTheOwnerDoesNotFight)
{
    // The template stores what is excluded and the mask what is not, so the value is inverted:
    // ~0xFFFFFFF0 is 0xF, which lands on bits 9 to 12. With 32 subtypes the top bit is 40, hence
    // the 64-bit shift.
    knight.WalkMeshExcludeSubTypes = 0xFFFFFFF0u;
    GUnitBI* unit = Make(knight, 1, 100, 100, 3);
    // Slot 3 allies itself and is neutral to slot 0.
    EXPECT_EQ(unit->GetBlockingMask(), (uint64_t(0xF) << 9) | (1u << 0) | (1u << 3));
}

// Fills a garrison to its limit, blocks its exit, frees it again and finally destroys the
// building. The limit is the larger of the two caps, here 60 and not 5, and 61 creatures are made
// so that exactly one is too many.
TEST_F(Units, TheGarrisonTakesUpToTheLargerCapAndReleasesOneCreaturePerStep)
{
    knight.GarrisonCap = 5;
    knight.GarrisonManualCap = 60;
    GUnitBI* tower = Make(knight, 1, 500, 500);
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    std::vector<GUnitCreature*> creatures;
    for (uint32_t id = 10; id < 71; ++id) {
        // These creatures are made through NewObject and not through Make, so the test links them
        // to their sector itself and has to delete the refused one by hand.
        auto* c = static_cast<GUnitCreature*>(peasant.NewObject(&map, id, 480, 500, 0, 0, forward, up, 1));
        c->LinkToSector(c->Sector);
        c->Flags |= GMapObjectBase::Garrisoned; // the map's tick marks what it hands over
        creatures.push_back(c);
    }
    for (size_t i = 0; i < 60; ++i)
        EXPECT_TRUE(tower->AddGarrisonUnit(creatures[i], 0)) << i;
    GUnitCreature* refused = creatures[60];
    // A refusal clears the Garrisoned flag that was set beforehand and leaves the creature in its
    // sector. If the flag stayed, the creature would stand on the map while counting as indoors.
    EXPECT_FALSE(tower->AddGarrisonUnit(refused, 0));
    EXPECT_FALSE(refused->Flags & GMapObjectBase::Garrisoned);
    EXPECT_EQ(tower->GarrisonList.size(), 60u);
    EXPECT_EQ(map.SectorAt(480, 500)->players[1].creatures.head, refused) << "the others left their sector";
    // The sector's list is built of pointers to the creatures, so the creature must leave it
    // before it is deleted.
    refused->UnlinkFromSector(refused->Sector);
    delete refused;

    const bool turn[3] = {false, false, false};
    // A destination circle over the whole neighbourhood takes every spot.
    auto* blocker = new GCreatureDest; // the sector owns it
    // A radius of 400 around the creatures' own point reaches every place the release would try.
    blocker->radius = 400;
    map.MoveDest(*blocker, 480, 500, 0);
    // Bounds are brought up to date after the circle is placed and again after it is taken away,
    // each time before the next HeartBeat, so that the search for a spot works on the current
    // state.
    for (int i = 0; i < map.SectorCount; ++i)
        map.sectors[i].UpdateBounds();
    // A creature that finds no room keeps its place in the list and is tried again on a later
    // step; it is neither lost nor put on top of others.
    tower->HeartBeat(0, turn, nullptr);
    EXPECT_EQ(tower->GarrisonList.size(), 60u) << "no free spot: it stays";
    blocker->Unlink(map, nullptr);
    delete blocker;
    for (int i = 0; i < map.SectorCount; ++i)
        map.sectors[i].UpdateBounds();
    // Two steps let out two creatures, 60 down to 58, in the order they went in. The map receives
    // them through ReleasedUnits.
    tower->HeartBeat(0, turn, nullptr);
    tower->HeartBeat(0, turn, nullptr);
    EXPECT_EQ(tower->GarrisonList.size(), 58u);
    ASSERT_EQ(map.ReleasedUnits.size(), 2u);
    EXPECT_EQ(map.ReleasedUnits[0], creatures[0]) << "oldest first";
    // The point is the other garrisoned creatures' destination: the first spot of the first ring.
    EXPECT_FLOAT_EQ(creatures[0]->X, 480.0f + 2.1f);
    EXPECT_EQ(creatures[0]->Y, 500.0f);

    // Destruction doesn't wait for a step per creature: the remaining 58 go out at once and join
    // the two already released, which makes 60.
    tower->OnDestruction();
    EXPECT_TRUE(tower->GarrisonList.empty());
    EXPECT_EQ(map.ReleasedUnits.size(), 60u);
    EXPECT_TRUE(creatures[59]->Flags & GMapObjectBase::Removed);
}

// A creature is normally let out near the place where it stood on entering. NaN can't serve as
// such a place, so the building's own position takes over.
TEST_F(Units, ANaNLocationLeavesFromTheBuilding)
{
    GUnitBI* tower = Make(knight, 1, 500, 500);
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    auto* c = static_cast<GUnitCreature*>(peasant.NewObject(&map, 10, 480, 500, 0, 0, forward, up, 1));
    c->LinkToSector(c->Sector);
    ASSERT_TRUE(tower->AddGarrisonUnit(c, 0));
    c->X = std::numeric_limits<float>::quiet_NaN();
    const bool turn[3] = {false, false, false};
    tower->HeartBeat(0, turn, nullptr);
    // The exact 500 shows that the point itself was tried first and no ring was needed. In the
    // large garrison above, other destinations occupied that point and pushed the creature out by
    // 2.1.
    EXPECT_EQ(c->X, 500.0f) << "the building's own point is free";
    EXPECT_EQ(c->Y, 500.0f);
}

// HeartBeat mixes the unit into a hash if it is given one. The quick form is a single StepMix and
// leaves the random seed alone; the thorough form changes the seed. The setting therefore affects
// later random results, and machines whose steps are to be compared must agree on it.
TEST_F(Units, TheThoroughHashAdvancesTheRandomSequence)
{
    GUnitBI* unit = Make(knight, 1);
    const bool turn[3] = {false, false, false};
    uint32_t quick = 0;
    const uint32_t seed = unit->RandomSeed;
    unit->HeartBeat(0, turn, &quick);
    EXPECT_EQ(quick, StepMix(0, 1));
    EXPECT_EQ(unit->RandomSeed, seed);
    host.settings.DoThoroughOutofSyncCheck = true;
    uint32_t thorough = 0;
    unit->HeartBeat(0, turn, &thorough);
    EXPECT_NE(thorough, quick);
    EXPECT_NE(unit->RandomSeed, seed);
}

// Each step takes 0.25 / ResourceDecayRate, here 0.125. Four steps bring 1.0 down to 0.5, and four
// more would reach zero; the fifth checks that the amount doesn't go on to -0.125.
TEST_F(Units, ResourcesDecayAQuarterOverTheRatePerStep)
{
    knight.ResourceAmount = 1.0f;
    knight.ResourceDecayRate = 2.0f;
    GUnitBI* unit = Make(knight, 1);
    const bool turn[3] = {false, false, false};
    for (int i = 0; i < 4; ++i)
        unit->HeartBeat(0, turn, nullptr);
    EXPECT_FLOAT_EQ(unit->ResourceAmount, 0.5f);
    for (int i = 0; i < 5; ++i)
        unit->HeartBeat(0, turn, nullptr);
    EXPECT_FLOAT_EQ(unit->ResourceAmount, 0.0f) << "it stops at zero";
}

// Checks how values come back from the unit's script handlers, and that garrisoned units keep
// quiet.
TEST_F(Units, ClicksSpeechAndStatTables)
{
    // The handler answers 0 or nil. Lua counts 0 as true, so the result has to be tested for nil
    // and not converted to a number.
    knight.ClickOnUnit = Function("function click(o, t, f) return f and 0 or nil end", "click");
    knight.OnSpeak = Function("spoken = '' function speak(o, n) spoken = spoken .. n .. ';' end", "speak", {"spoken"});
    // The script writes four entries, but a table used as a key can't be turned into a name and is
    // skipped, so three remain. The number key 2 becomes the string "2".
    knight.BuildStatTable =
        Function("function stats(o, t, n) t.Speed = n t[2] = 'two' t.Fast = true t[{}] = 1 end", "stats");
    GUnitBI* unit = Make(knight, 1);
    EXPECT_TRUE(unit->ClickOnUnit(&state.L, nullptr, true)) << "0 is not nil";
    EXPECT_FALSE(unit->ClickOnUnit(&state.L, nullptr, false));
    unit->OnSpeak(2);
    unit->Flags |= GMapObjectBase::Garrisoned;
    unit->OnSpeak(3);
    unit->Flags &= ~GMapObjectBase::Garrisoned;
    EXPECT_EQ(Output("out(spoken)"), (std::vector<std::string>{"2;"})) << "garrisoned units do not speak";
    unit->GetStatTable(&state.L, 0, 7);
    ASSERT_EQ(unit->Stats.size(), 3u);
    // The first member tells which of the others holds the value: 1 the number, 2 the boolean, 3
    // the string.
    EXPECT_EQ(unit->Stats["Speed"], (GUnitBI::GStat{1, 7.0f, false, {}}));
    EXPECT_EQ(unit->Stats["2"], (GUnitBI::GStat{3, 0.0f, false, "two"}));
    EXPECT_EQ(unit->Stats["Fast"], (GUnitBI::GStat{2, 0.0f, true, {}}));
}

// Separates the range a unit has by itself from the radius its twin reports to the local player,
// which depends on who owns the unit.
TEST_F(Units, SightRanges)
{
    knight.View = 100.0f;
    knight.FogofWarView = 80.0f;
    knight.ViewHeightBonus = 0.5f;
    GUnitBI* mine = Make(knight, 1, 100, 100, 1);
    GUnitBI* theirs = Make(knight, 2, 200, 100, 2);
    mine->Hover = theirs->Hover = 132.0f;
    // The bonus works as a factor and not as a fixed addition: at this height it is 1.5, which
    // turns the view of 100 into 150 and the fog view of 80 into 120. Far below, the factor would
    // turn negative, so the radius is held at 0.
    EXPECT_FLOAT_EQ(SightRadius(100.0f, 0.5f, 132.0f), 150.0f);
    EXPECT_FLOAT_EQ(SightRadius(100.0f, 0.5f, -1000.0f), 0.0f);
    EXPECT_FLOAT_EQ(mine->GetSightRange(), 150.0f);
    EXPECT_FLOAT_EQ(mine->TwinSightRadius(), 120.0f) << "the template's fog view";
    EXPECT_FLOAT_EQ(theirs->TwinSightRadius(), 0.0f);
    // The unit of player 2 gives the local player no sight until entry 2 of player 1's ShareView
    // is set.
    scenario.Players()[1]->ShareView[2] = true;
    EXPECT_FLOAT_EQ(theirs->TwinSightRadius(), 120.0f);
    auto* hall_object = Make<GUnitBuilding>(hall, 3, 300, 100, 1);
    // The view is changed on the building and not on its template, so the 50 must come from the
    // object.
    hall_object->View = 50.0f;
    EXPECT_FLOAT_EQ(hall_object->TwinSightRadius(), 50.0f) << "buildings use their own view";
}

// A missing attacker must reach the script as nil, and pressing an actioner must hand over a range
// of stack slots as arguments.
TEST_F(Units, StrikesPressesAndTheActionerRefresh)
{
    knight.OnStruck = Function("struck = '' function hit(o, by) if by == nil then struck = struck .. 'nobody;' end end", "hit",
                               {"struck"});
    CLuaObjectRef pressed =
        Function("presses = '' function press(o, a, b) presses = presses .. a .. b .. ';' end", "press", {"presses"});
    GUnitBI* unit = Make(knight, 1);
    unit->OnStruck(nullptr);
    EXPECT_EQ(Output("out(struck)"), (std::vector<std::string>{"nobody;"}));

    state.L.PushCString("x");
    state.L.PushNumber(2);
    // ActionerPressed takes the first and last stack index of the arguments, here "x" and 2, which
    // the handler joins to "x2;". Both calls use the same two slots.
    const int top = state.L.GetTop();
    unit->ActionerPressed(&state.L, "Build", pressed, top - 1, top);
    unit->Flags |= GMapObjectBase::Garrisoned;
    unit->ActionerPressed(&state.L, "Other", pressed, top - 1, top);
    unit->Flags &= ~GMapObjectBase::Garrisoned;
    // Puts the stack back to where it was before the two arguments were pushed.
    state.L.SetTop(top - 2);
    EXPECT_EQ(Output("out(presses)"), (std::vector<std::string>{"x2;"}));
    EXPECT_EQ(host.actioners, std::vector<std::string>{"Build"}) << "a garrisoned unit's press names nothing";

    GPlayer& owner = *scenario.Players()[1];
    // The flag asks for a redraw of the owner's actioners, so it is raised only if this unit is in
    // the owner's selection.
    unit->RefreshActionersIfSelected();
    EXPECT_FALSE(owner.ActionersChanged);
    owner.Selection.Entries.push_back({unit, nullptr});
    unit->RefreshActionersIfSelected();
    EXPECT_TRUE(owner.ActionersChanged);
}

// The unit belongs to player 2 while player 1 is local, so two rules can hide it: owner-only
// visibility and the fog.
TEST_F(Units, OwnerOnlyAndFoggedUnitsAreNotDrawnUntilSeen)
{
    static GMesh mesh; // the drawing rules only ask whether there is one
    knight.VisibleOnlyByOwner = 1;
    GUnitBI* unit = Make(knight, 1, 100, 100, 2);
    unit->CurMesh = &mesh;
    EXPECT_FALSE(unit->IsDrawnThisStep());
    host.settings.DrawHiddenUnits = true;
    EXPECT_TRUE(unit->IsDrawnThisStep());
    knight.VisibleOnlyByOwner = 0;
    scenario.SetFogOfWar(true); // a new map is fogged everywhere
    // DrawHiddenUnits is still on here. It lifts the owner-only rule, but a unit under fog that
    // was never seen stays undrawn.
    EXPECT_FALSE(unit->IsDrawnThisStep());
    unit->Seen = 1;
    EXPECT_TRUE(unit->IsDrawnThisStep()) << "seen once, drawn from then on";
}

TEST_F(Units, TheTwinCarriesTheOwnerTheMaskAndThePickMarks)
{
    // Static objects outlive the test body; the unit and the template hold plain pointers to them
    // until the fixture is torn down.
    static GMesh mesh;
    static GTexture mask;
    knight.Textures[2] = &mask;
    // The default mask is a key into Textures, so 2 must lead to the texture stored under 2.
    knight.DefaultPlayerMask = 2;
    knight.FogofWarView = 90.0f;
    GUnitBI* unit = Make(knight, 1, 100, 100, 1);
    unit->CurMesh = &mesh;
    const bool turn[3] = {false, false, false};
    // The first argument picks the buffer, so this step fills Twins[1]. Later steps with 1 update
    // the same twin, which is why the pointer can be kept for the checks below.
    unit->HeartBeat(1, turn, nullptr);
    GFXModeledObject* twin = unit->Twins[1];
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->player, 1);
    EXPECT_FLOAT_EQ(twin->viewRadius, 90.0f);
    EXPECT_TRUE(twin->flags & GFXMapObjectBase::Selectable);
    EXPECT_TRUE(twin->flags & GFXMapObjectBase::Targetable);
    EXPECT_EQ(unit->CurPlayerMask, &mask);

    unit->Transparency = 0.0f;
    unit->HeartBeat(1, turn, nullptr);
    EXPECT_FALSE(twin->flags & GFXMapObjectBase::Selectable) << "invisible units are not picked";
    knight.VisibleOnlyByOwner = 1;
    // With player 2 local, the owner-only unit of player 1 has to vanish from this view. The twin
    // stays in place and is marked Hidden.
    scenario.SetLocalPlayer(2);
    unit->HeartBeat(1, turn, nullptr);
    EXPECT_TRUE(twin->flags & GFXMapObjectBase::Hidden);
}

} // namespace
