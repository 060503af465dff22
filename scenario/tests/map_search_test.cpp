// The spatial searches: the list test, the sector windows, masks and list
// orders, strictness at the radius, battalions after plain objects, the
// nearest search's rings and limits, target searches, the per-player callback
// walk and the projectile hit test.
#include "scenario/tests/fake_objects.h"

#include "game/player.h"
#include "testsupport/program_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A filter that lets every object through.
GObjectFilter ExcludeNothing()
{
    GObjectFilter filter;
    // In this mode the listed names are the refused ones, so an empty list refuses nothing.
    filter.Mode = GObjectFilter::exclude;
    return filter;
}

using ids = std::vector<uint32_t>;

// Keeps the order of the search result, which is what most tests compare.
ids IDs(const std::vector<GMapObjectBase*>& objects)
{
    ids out;
    for (const GMapObjectBase* o : objects)
        out.push_back(o->ID);
    return out;
}

// Walks the map in key order; the keys are distances, so the IDs come out nearest first.
ids IDs(const GAIMap::TargetMap& targets)
{
    ids out;
    for (const auto& [d2, o] : targets)
        out.push_back(o->ID);
    return out;
}

// The union of the nine class bits, for searches that should be limited by something other than
// the kind.
constexpr uint32_t every_kind = MAPCLASS_UNIT | MAPCLASS_PARTICLE | MAPCLASS_PROJECTILE | MAPCLASS_LIGHT |
                                MAPCLASS_MARKER | MAPCLASS_BI | MAPCLASS_BUILDING | MAPCLASS_CREATURE |
                                MAPCLASS_CORPSE;

// A host with 30 players whose relations a test can set. A slot outside 0 to 29 gives null rather
// than reading past the array.
class PlayersHost : public GAIMapHost {
public:
    PlayersHost()
    {
        for (int i = 0; i < 30; ++i)
            players[i].Index = i;
    }
    GPlayer* Player(int slot) const override
    {
        // The lookup is const but has to hand out a player that can be changed, hence the cast.
        return slot >= 0 && slot < 30 ? const_cast<GPlayer*>(&players[slot]) : nullptr;
    }
    GPlayer players[30];
};

// A map of 4 x 4 sectors (2048 x 2048 units).
class Search : public ::testing::Test {
protected:
    std::vector<GMapObjectBase*> Sorted(float x, float y, float r, GMapSearchFilter filter)
    {
        // The searches test circles against stored list bounds, so these are brought up to date
        // for the objects placed since the last search. Tests that search the map directly must do
        // the same.
        fake::UpdateBounds(map);
        std::vector<GMapObjectBase*> found;
        map.SearchCircle_Sorted(x, y, r, filter, found);
        return found;
    }
    // Fills the filter in order: player, class mask, template mask, template set. Player -1 means
    // no limit, and a zero template mask with a null set leaves the class mask alone in charge.
    static GMapSearchFilter Classes(uint32_t mask, int player = -1) { return {player, mask, 0, nullptr}; }

    PlayersHost host;
    // A sector is 16 cells or 512 units wide, so 64 cells make 4 sectors.
    GAIMap map{host, 0, "m", 64, 64};
};

TEST(ListTest, TheCircleMustTouchTheRectangleStrictly)
{
    const GMapBounds box{100, 100, 200, 200};
    struct Case {
        const char* name;
        float x, y, r;
        bool touches;
    };
    // What counts is the distance to the nearest point of the box, and the radius must exceed it.
    // From (95, 95) to the corner (100, 100) that is 5 x sqrt(2), about 7.07, so 7.1 touches and
    // 7.0 doesn't. From (100, 90) it is 10, so 9.99 falls short.
    const Case cases[] = {
        {"centre inside", 150, 150, 1, true},
        {"above, reaching in", 150, 95, 6, true},
        {"above, just touching the edge", 150, 95, 5, false},
        {"left, reaching in", 95, 150, 6, true},
        {"right, just touching the edge", 205, 150, 5, false},
        {"beyond a corner, reaching it", 95, 95, 7.1f, true},
        {"beyond a corner, short of it", 95, 95, 7.0f, false},
        {"on the edge line's extension", 100, 90, 9.99f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CircleTouchesBounds(box, c.x, c.y, c.r), c.touches) << c.name;
    EXPECT_FALSE(CircleTouchesBounds(GMapBounds(), 0, 0, 1e9f)); // empty bounds never pass
    EXPECT_TRUE(CircleTouchesBounds(GMapBounds{10, 10, 10, 10}, 10, 12, 2.1f)); // a single point
}

TEST_F(Search, TheWindowCoversOnlyTheSectorsTheCircleReaches)
{
    GUnitObjectTemplate wide{"Wide"}; // footprints that reach far beyond their sector
    // With so large a footprint the circle test passes for all four units, so the sector window
    // alone keeps units 3 and 4 out.
    wide.CollisionRadius = 1000;
    fake::Place<fake::Unit>(map, 1, 100, 100, 0, &wide);   // sector (0, 0)
    fake::Place<fake::Unit>(map, 2, 1000, 1000, 0, &wide); // (1, 1)
    fake::Place<fake::Unit>(map, 3, 1100, 1100, 0, &wide); // (2, 2): outside the window
    fake::Place<fake::Unit>(map, 4, 1100, 100, 0, &wide);  // (2, 0): outside the window
    // The circle spans 502 to 522 on both axes, which crosses the border at 512 into sectors 0 and
    // 1 but stays clear of sector 2, which begins at 1024.
    EXPECT_EQ(IDs(Sorted(512, 512, 10, Classes(MAPCLASS_UNIT))), (ids{1, 2}));

    fake::Place<fake::Particle>(map, 5, 10, 10);
    // The window is clipped to the map, not refused: the particle is about 156 units from the
    // centre, inside the radius of 200.
    EXPECT_EQ(IDs(Sorted(-100, -100, 200, Classes(MAPCLASS_PARTICLE))), (ids{5})); // centre off the map
    EXPECT_EQ(IDs(Sorted(5000, 5000, 100, Classes(every_kind))), (ids{}));
}

TEST_F(Search, AnObjectExactlyAtTheRadiusIsNotFound)
{
    fake::Place<fake::Particle>(map, 1, 150, 100);
    fake::Place<fake::Particle>(map, 2, 100, 149.999f);
    EXPECT_EQ(IDs(Sorted(100, 100, 50, Classes(MAPCLASS_PARTICLE))), (ids{2}));
    // Both are found with the larger radius, and the order is newest first, not nearest first.
    EXPECT_EQ(IDs(Sorted(100, 100, 50.01f, Classes(MAPCLASS_PARTICLE))), (ids{2, 1}));
}

TEST_F(Search, ListsComeInKindOrderAndNewestFirst)
{
    // Objects are placed nearly in the reverse of the expected order, so the result can't be mere
    // placement order.
    fake::Place<fake::Projectile>(map, 90, 10, 10, 1);
    fake::Place<fake::Creature>(map, 80, 10, 10, 1);
    fake::Place<fake::Building>(map, 70, 10, 10, 1);
    fake::Place<fake::BI>(map, 61, 10, 10, 1);
    fake::Place<fake::BI>(map, 60, 10, 10, 0);
    fake::Place<fake::Corpse>(map, 50, 10, 10);
    fake::Place<fake::Marker>(map, 40, 10, 10);
    fake::Place<fake::Particle>(map, 30, 10, 10);
    fake::Place<fake::Light>(map, 20, 10, 10);
    fake::Place<fake::Unit>(map, 10, 10, 10);
    fake::Place<fake::Unit>(map, 11, 10, 10);
    fake::Place<fake::Particle>(map, 1, 600, 10); // the next sector of the row
    fake::Place<fake::Particle>(map, 2, 10, 600); // the next row
    // Sectors are walked along a row and then row by row, with all kinds of a sector listed before
    // the next sector. Hence particles 1 and 2 come last, although sector (0, 0) lists its
    // particle before several other kinds.
    EXPECT_EQ(IDs(Sorted(300, 300, 1000, Classes(every_kind))),
              (ids{11, 10, 20, 30, 40, 50, 60, 61, 70, 80, 90, 1, 2}));
}

TEST_F(Search, APlayerLimitsTheOwnedKindsButNotTheUnits)
{
    fake::Place<fake::Unit>(map, 1, 10, 10);
    fake::Place<fake::BI>(map, 2, 10, 10, 4);
    fake::Place<fake::BI>(map, 3, 10, 10, 3);
    fake::Place<fake::Corpse>(map, 4, 10, 10, 4);
    fake::Place<fake::Corpse>(map, 5, 10, 10, 3);
    fake::Place<fake::Creature>(map, 6, 10, 10, 4);
    // The unit passes whoever is asked for, while the corpse, bare-interactive unit and creature
    // of player 4 are dropped.
    EXPECT_EQ(IDs(Sorted(10, 10, 50, Classes(every_kind, 3))), (ids{1, 5, 3}));
    EXPECT_EQ(IDs(Sorted(10, 10, 50, Classes(every_kind))), (ids{1, 5, 4, 3, 2, 6}));
}

TEST_F(Search, TheTemplateMaskWantsOnlyListedTemplates)
{
    GUnitBITemplate listed{"Listed"}, other{"Other"};
    const std::vector<const GMapObjectBaseTemplate*> set = {&listed};
    fake::Place<fake::BI>(map, 1, 10, 10, 2, &listed);
    fake::Place<fake::BI>(map, 2, 10, 10, 2, &other);
    fake::Place<fake::Building>(map, 3, 10, 10, 2, &listed);
    fake::Place<fake::Corpse>(map, 4, 10, 10, 2, &listed);
    fake::Place<fake::Unit>(map, 5, 10, 10, 0, &listed);
    // With no class bits only the template mask can admit an object. The corpse stays out though
    // its bit is set and its template is listed: that mask has no effect on corpses.
    EXPECT_EQ(IDs(Sorted(10, 10, 50, {-1, 0, MAPCLASS_BI | MAPCLASS_CORPSE, &set})), (ids{1}));
    // A kind in the class mask takes every object, whatever the template mask says.
    EXPECT_EQ(IDs(Sorted(10, 10, 50, {-1, MAPCLASS_BUILDING, MAPCLASS_BI, &set})), (ids{1, 3}));
}

TEST_F(Search, TheScriptSearchReportsBattalionsOnceEachAfterThePlainObjects)
{
    testsupport::use_temporary_appdata();
    LuaState L;
    L.Open();
    // The script tag of a registered handle type is its index plus the first tag free for such
    // types. Battalion entries are recognized by it below, as plain objects carry LUA_THANDLE.
    const int battalion_tag = L.RegisterHandleType("Battalion").index + LUA_TFIRSTHANDLETYPE;
    auto b7 = std::make_shared<GBattalion>();
    b7->ID = 7;
    auto b3 = std::make_shared<GBattalion>();
    b3->ID = 3;
    // Battalion 7 has members in two sectors, x = 10 and x = 700, so leaving out repeats has to
    // work across the whole search and not per sector.
    fake::Place<fake::Creature>(map, 100, 10, 10, 1)->Battalion = b7;
    fake::Place<fake::Creature>(map, 101, 20, 10, 2)->Battalion = b3;
    fake::Place<fake::Creature>(map, 102, 700, 10, 1)->Battalion = b7;
    fake::Place<fake::Creature>(map, 103, 30, 10, 1);
    fake::Place<fake::Particle>(map, 104, 900, 10);
    fake::UpdateBounds(map);

    L.PushNewTable();
    const int table = L.GetTop();
    // The table on top of the stack receives the entries, and the result is their count: creature
    // 103, particle 104 and two battalions. Members of a battalion don't appear themselves.
    EXPECT_EQ(map.SearchCircle(&L, 10, 10, 1000, Classes(MAPCLASS_CREATURE | MAPCLASS_PARTICLE)), 4);
    EXPECT_EQ(L.GetTop(), table);
    std::vector<std::pair<int, uint32_t>> entries;
    // Reads one entry more than the count, so the nil at 5 shows that nothing was stored beyond
    // it.
    for (int i = 1; i <= 5; ++i) {
        L.PushNumber(static_cast<float>(i));
        L.GetTable(table);
        const LuaValue v = *L.Slot(L.GetTop());
        entries.emplace_back(v.tag, v.tag == LUA_TNIL ? 0 : v.u);
        L.SetTop(table);
    }
    // Plain objects come first in search order; the battalions follow by rising ID, 3 before 7,
    // although member 100 of battalion 7 was placed first.
    EXPECT_EQ(entries, (std::vector<std::pair<int, uint32_t>>{
                           {LUA_THANDLE, 103}, {LUA_THANDLE, 104}, {battalion_tag, 3}, {battalion_tag, 7}, {LUA_TNIL, 0}}));

    // The sorted search takes the creatures themselves.
    std::vector<GMapObjectBase*> found;
    map.SearchCircle_Sorted(10, 10, 1000, Classes(MAPCLASS_CREATURE), found);
    // Within a sector creatures go player by player and newest first for each: 103 and 100 of
    // player 1, then 101 of player 2. Creature 102 stands in the next sector.
    EXPECT_EQ(IDs(found), (ids{103, 100, 101, 102}));
}

class Nearest : public ::testing::Test {
protected:
    // Resource indexes count from 0 here, and only index 2 is accepted by this template; Find asks
    // for it by default.
    void SetUp() override { drop_off.ResourceDropOff[2] = true; }
    template <class T = fake::BI>
    T* DropOff(uint32_t id, float x, float y, int player = 1)
    {
        return fake::Place<T>(map, id, x, y, player, &drop_off);
    }
    // Returns the ID, or 0 when nothing qualifies, so the tests number their objects from 1. A
    // negative distance means no limit.
    uint32_t Find(float x, float y, float d, int player = -1, int resource = 2)
    {
        fake::UpdateBounds(map);
        GUnitBI* found = map.FindNearest(x, y, d, player, resource);
        return found ? found->ID : 0;
    }

    GAIMapHost host;
    // The centre sector (1, 1) spans 512 to 1024, and ring 1 around it is all the rest of the map.
    GAIMap map{host, 0, "m", 48, 48}; // 3 x 3 sectors
    GUnitBITemplate drop_off{"Drop Off"};
    GUnitBITemplate plain{"Plain"};
};

TEST_F(Nearest, StopsAfterTheFirstRingWithACandidate)
{
    DropOff(1, 954, 954); // 599.6 away in the centre's sector
    DropOff(2, 530, 10);  // 520 away in ring 1
    // The nearer object 2 loses: the search ends with the first ring that gave a candidate, so the
    // result isn't always the nearest on the map.
    EXPECT_EQ(Find(530, 530, -1), 1u);
}

TEST_F(Nearest, WithoutALimitTheRingsReachTheWholeMap)
{
    DropOff(1, 20, 20);
    // This one stands much closer and in the centre's own sector, so the search must pass it over
    // without counting the ring as successful.
    fake::Place<fake::BI>(map, 2, 700, 700, 1, &plain); // no drop-off for the resource
    EXPECT_EQ(Find(768, 768, -1), 1u);
    EXPECT_EQ(Find(768, 768, -1, -1, 3), 0u); // nothing drops off resource 3
    EXPECT_EQ(Find(768, 768, -1, 2), 0u);     // nothing of player 2
    EXPECT_EQ(Find(768, 768, -1, 1), 1u);
    EXPECT_EQ(Find(768, 768, -1, 1, 16), 0u); // no such resource
}

TEST_F(Nearest, AMaximumDistanceIsStrict)
{
    DropOff(1, 700, 600);
    // The object is exactly 100 units away, and the distance has to be below the limit.
    EXPECT_EQ(Find(600, 600, 100), 0u);
    EXPECT_EQ(Find(600, 600, 100.01f), 1u);
    // Zero is a real limit that nothing can meet; only negative values switch the limit off.
    EXPECT_EQ(Find(600, 600, 0), 0u);
    EXPECT_EQ(Find(1400, 1400, 500), 0u); // farther than the limit
}

TEST_F(Nearest, OfEqualCandidatesInARingTheFirstInRingOrderWins)
{
    // All three objects stand 600 units from (768, 768), so only the order in which the ring's
    // sectors are visited decides.
    DropOff(1, 168, 768);  // sector (0, 1): sixth in the ring
    DropOff(2, 1368, 768); // sector (2, 1): second in the ring
    EXPECT_EQ(Find(768, 768, -1), 2u);
    DropOff(3, 768, 168); // sector (1, 0): last in the ring
    // A later candidate has to be strictly nearer to replace the one held, so placing object 3
    // changes nothing.
    EXPECT_EQ(Find(768, 768, -1), 2u);
    // In one sector bare-interactive units come before buildings and creatures.
    DropOff<fake::Building>(4, 1480, 1280, 0);
    DropOff<fake::Creature>(5, 1080, 1280, 0);
    DropOff(6, 1280, 1480, 9);
    // All three newcomers are 200 units away in sector (2, 2). Kind goes before owner and age: the
    // bare-interactive unit of player 9, placed last, beats the others of player 0.
    EXPECT_EQ(Find(1280, 1280, -1), 6u);
}

// Adds a searching creature of player 1 at (500, 500), on a map whose host knows 30 players.
// Searcher and added creatures share one template with collision radius 10, which the range tests
// count on.
class Targets : public Search {
protected:
    void SetUp() override
    {
        creature_template.CollisionRadius = 10;
        // Every subtype may be picked (the template's defaults exclude all).
        creature_template.TargetExcludeSubTypes = 0;
        creature_template.AutoTargetExcludeSubTypes = 0;
        searcher = fake::Place<fake::Creature>(map, 1, 500, 500, 1, &creature_template);
        // The range search finds nothing for a searcher without this flag, as the second half of
        // the first test shows.
        searcher->Flags = GMapObjectBase::flag_blocks_path;
    }
    fake::Creature* Add(uint32_t id, float x, float y, int player)
    {
        return fake::Place<fake::Creature>(map, id, x, y, player, &creature_template);
    }
    GUnitCreatureTemplate creature_template{"Creature"};
    fake::Creature* searcher = nullptr;
};

TEST_F(Targets, InRangeAreOtherCreaturesOnTheLevelSortedByDistance)
{
    Add(2, 559, 500, 3);                  // 59 away: within 50 + 10
    Add(3, 520, 500, 1);                  // 20 away
    Add(4, 540, 500, 2)->MapLevel = 1;    // other level
    auto* small = Add(5, 559, 500, 7);    // 59 away but only 50 + 5 reach
    // Half the scale halves the collision radius to 5, so the reach is 50 + 5 = 55 and the
    // creature at 59 is out.
    small->Scale[0] = small->Scale[1] = 0.5f;
    Add(6, 530, 500, 4);                  // refused by the predicate
    fake::UpdateBounds(map);
    GAIMap::TargetMap found;
    auto not_player_4 = [](const GUnitCreature* c) { return c->Player != 4; };
    // The result is the number of targets added. Ownership isn't looked at: creature 3 belongs to
    // the searcher's own player, and only the predicate turns away player 4. The searcher isn't
    // its own target.
    EXPECT_EQ(map.FindTargetsInRange(searcher, 500, 500, 0, 50, not_player_4, found), 2);
    EXPECT_EQ(IDs(found), (ids{3, 2}));

    searcher->Flags = 0;
    GAIMap::TargetMap none;
    EXPECT_EQ(map.FindTargetsInRange(searcher, 500, 500, 0, 50, not_player_4, none), 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(Targets, EnemiesAreThePlayersOfRelationZeroSortedPerReferencePoint)
{
    GPlayer& owner = host.players[1];
    // Starts with every player neutral, so just the relations set below matter: 0 is an enemy and
    // 2 an ally.
    for (int p = 0; p < 30; ++p)
        owner.Relations[p] = 1;
    owner.Relations[3] = 0;
    owner.Relations[0] = 0; // player 0 is never searched
    owner.Relations[5] = 2;
    fake::Place<fake::BI>(map, 10, 540, 500, 3);
    fake::Place<fake::Building>(map, 11, 500, 530, 3);
    Add(12, 500, 510, 3);
    Add(13, 505, 500, 0);
    Add(14, 505, 505, 4); // neutral
    auto* ally = Add(15, 590, 590, 5);
    fake::UpdateBounds(map);

    GAIMap::TargetMap near_a, near_b;
    // One search serves several points. Each has a map of its own, filled with the same targets
    // but keyed by the distance from that point.
    std::vector<GAIMap::ReferencePoint> points = {{500, 500, &near_a}, {540, 530, &near_b}};
    map.FindEnemyTargets(searcher, 500, 500, 100, false, points);
    // From (500, 500) the distances are 10, 30 and 40 for objects 12, 11 and 10.
    EXPECT_EQ(IDs(near_a), (ids{12, 11, 10}));
    // From (540, 530) object 10 is 30 away, 11 is 40 and 12 about 44.7, so the order turns round.
    EXPECT_EQ(IDs(near_b), (ids{10, 11, 12}));

    // Creatures only: those whose current target belongs to an ally.
    auto* busy = Add(16, 520, 520, 3);
    busy->target = ally;
    // Its target belongs to player 4, who is neutral, so this creature must not be reported; nor
    // must creature 12, which has no target.
    Add(17, 521, 521, 3)->target = fake::Place<fake::BI>(map, 18, 10, 10, 4);
    fake::UpdateBounds(map);
    GAIMap::TargetMap only;
    std::vector<GAIMap::ReferencePoint> one = {{500, 500, &only}};
    map.FindEnemyTargets(searcher, 500, 500, 100, true, one);
    EXPECT_EQ(IDs(only), (ids{16}));
}

TEST_F(Search, ThePlayerWalkCallsOncePerObjectOfTheTemplateAndStopsAtAFailure)
{
    testsupport::use_temporary_appdata();
    LuaState L;
    L.Open();
    // Static because the hook is a lambda without captures, which can reach static variables but
    // no ordinary locals.
    static std::vector<std::string> errors;
    L.g->message_hook = [](const char* text) { errors.push_back(text); };
    GUnitCreatureTemplate soldier{"Soldier"};
    GUnitBITemplate tower{"Tower"};
    fake::Place<fake::Creature>(map, 1, 10, 10, 2, &soldier);
    fake::Place<fake::Creature>(map, 2, 1500, 1500, 2, &soldier);
    fake::Place<fake::Creature>(map, 3, 10, 10, 3, &soldier);
    // A bare-interactive unit carrying the creature template: the count of 2 below shows that the
    // walk for that template doesn't call for it.
    fake::Place<fake::BI>(map, 4, 10, 10, 2, &soldier);
    fake::Place<fake::BI>(map, 5, 10, 10, 2, &tower);
    // The chunk returns three functions that share one counter. The failing one adds 100 before it
    // raises its error, so the total tells how many calls of each sort were made.
    const char* chunk = "local seen = 0 "
                        "return function(o) seen = seen + 1 end, "
                        "function(o) seen = seen + 100 error('no') end, "
                        "function() return seen end";
    ASSERT_EQ(L.Compile(chunk, std::strlen(chunk), "walk"), 0);
    ASSERT_EQ(L.CallFunction("walk", 0, 3), 0) << (errors.empty() ? "" : errors.front());
    // The three results lie on top of the stack in the order returned. The references are taken
    // first and the results removed afterwards, so the references keep the functions alive.
    CLuaObjectRef count = L.GetObjectRef(L.GetTop() - 2);
    CLuaObjectRef fail = L.GetObjectRef(L.GetTop() - 1);
    CLuaObjectRef seen_getter = L.GetObjectRef(L.GetTop());
    L.SetTop(L.GetTop() - 3);
    // Reads the counter through the script and removes the result again, so the stack comparison
    // further down isn't upset.
    auto seen = [&] {
        L.PushObjectRef(seen_getter);
        L.CallFunction("seen", 0, 1);
        const float n = L.Slot(L.GetTop())->n;
        L.SetTop(L.GetTop() - 1);
        return n;
    };
    map.CallForPlayerObjects(&L, count, 2, &soldier);
    // Soldiers 1 and 2 stand in different sectors and both belong to player 2; the walk covers the
    // whole map, and soldier 3 of player 3 is left out.
    EXPECT_EQ(seen(), 2.0f);
    EXPECT_FALSE(count.IsEmpty());
    map.CallForPlayerObjects(&L, count, 2, &tower);
    EXPECT_EQ(seen(), 3.0f);

    const int top = L.GetTop();
    map.CallForPlayerObjects(&L, fail, 2, &soldier);
    EXPECT_EQ(seen(), 103.0f); // one call, then the walk ends
    // A failing call also clears the caller's reference, whereas the successful walks above left
    // theirs usable.
    EXPECT_TRUE(fail.IsEmpty());
    EXPECT_EQ(L.GetTop(), top);
    ASSERT_EQ(errors.size(), 1u);
}

TEST_F(Search, AProjectileHitsTheNearestAcceptedObjectAlongItsSegment)
{
    GUnitCreatureTemplate tall{"Tall"};
    tall.CollisionRadius = 5;
    tall.CollisionHeight = 20;
    // The farther creature is placed before the nearer one. Three more objects should not be hit:
    // 3 and 4 are nearer still but refused by name or owner, and 5 stands 40 units off the line.
    fake::Place<fake::Creature>(map, 1, 150, 100, 2, &tall);
    fake::Place<fake::Creature>(map, 2, 120, 100, 2, &tall);
    GUnitCreatureTemplate refused{"Refused"};
    refused.CollisionRadius = 5;
    refused.CollisionHeight = 20;
    fake::Place<fake::BI>(map, 3, 110, 100, 2, &refused);
    fake::Place<fake::Creature>(map, 4, 105, 100, 6, &tall); // another player's
    fake::Place<fake::Building>(map, 5, 130, 140, 2, &tall);  // off the segment
    fake::UpdateBounds(map);

    GObjectFilter filter; // every kind but object 3's
    filter.Mode = GObjectFilter::exclude;
    filter.Names.insert("Refused");
    const float from[3] = {100, 100, 10}, to[3] = {200, 100, 10};
    HitSegment segment = MakeHitSegment(from, to);
    // The best hit starts at the segment's full length of 100 with no object, so only hits nearer
    // than the end can replace it.
    GProjectileHit best{segment.Length};
    map.Sector(0, 0).TestProjectileHit(segment, 2, filter, best);
    ASSERT_NE(best.Object, nullptr);
    EXPECT_EQ(best.Object->ID, 2u);
    // The dome of height 20 is 5 x sqrt(0.75) wide at height 10.
    EXPECT_NEAR(best.T, 20.0f - 5.0f * std::sqrt(0.75f), 1e-4f);

    // At height 40 the path runs over domes that are 20 high, so the best hit keeps its null
    // object.
    const float high_from[3] = {100, 100, 40}, high_to[3] = {200, 100, 40}; // above every volume
    segment = MakeHitSegment(high_from, high_to);
    GProjectileHit over{segment.Length};
    map.Sector(0, 0).TestProjectileHit(segment, 2, filter, over);
    EXPECT_EQ(over.Object, nullptr);
}

TEST_F(Search, BoxShapedUnitsAreBoxesAndCreaturesAlwaysVolumes)
{
    // A segment along y = 100 at height 5; each kind stands 4 units off the line.
    GUnitBITemplate wall{"Wall"};
    wall.CollisionShape = GUnitObjectTemplate::box_shape;
    wall.CollisionWidth = 2; // tested with half width 8
    wall.CollisionLength = 2;
    wall.CollisionHeight = 10;
    GUnitCreatureTemplate boxed{"Boxed"};
    boxed.CollisionShape = GUnitObjectTemplate::box_shape;
    boxed.CollisionRadius = 2;
    boxed.CollisionWidth = 2;
    boxed.CollisionLength = 2;
    boxed.CollisionHeight = 10;
    struct Case {
        const char* name;
        bool creature;
        GUnitObjectTemplate* t;
        bool hit;
        float t_hit;
    };
    const float from[3] = {100, 100, 5}, to[3] = {200, 100, 5};
    const HitSegment segment = MakeHitSegment(from, to);
    for (const Case& c : std::vector<Case>{
             {"a wall of width 2 reaches 8 across", false, &wall, true, 42},
             {"a creature of box shape is a volume of radius 2", true, &boxed, false, 0},
         }) {
        SCOPED_TRACE(c.name);
        // Each case has a map of its own, so the object of one can't be hit in the other.
        GAIMap local(host, 0, "Local", 32, 32);
        if (c.creature)
            fake::Place<fake::Creature>(local, 1, 150, 104, 2, c.t);
        else
            fake::Place<fake::BI>(local, 1, 150, 104, 2, c.t);
        fake::UpdateBounds(local);
        GProjectileHit best{segment.Length};
        local.Sector(0, 0).TestProjectileHit(segment, 2, ExcludeNothing(), best);
        // The wall's near side is at 150 - 8 = 142, so T is 42, and 4 units off the line is within
        // its half width. The creature's radius of 2 doesn't reach across those 4 units.
        EXPECT_EQ(best.Object != nullptr, c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(best.T, c.t_hit);
        }
    }
}

TEST_F(Search, OfTwoHitsAtOneDistanceTheFirstTestedStays)
{
    GUnitBITemplate post{"Post"};
    post.CollisionRadius = 5;
    post.CollisionHeight = 20;
    // A building and a bare-interactive unit at the same place: the
    // bare-interactive list is tested first.
    fake::Place<fake::Building>(map, 1, 150, 100, 2, &post);
    fake::Place<fake::BI>(map, 2, 150, 100, 2, &post);
    fake::UpdateBounds(map);
    const float from[3] = {100, 100, 0}, to[3] = {200, 100, 0};
    const HitSegment segment = MakeHitSegment(from, to);
    GProjectileHit best{segment.Length};
    map.Sector(0, 0).TestProjectileHit(segment, 2, ExcludeNothing(), best);
    ASSERT_NE(best.Object, nullptr);
    EXPECT_EQ(best.Object->ID, 2u);
    // At ground level the volume has its full radius, so both objects are entered at 50 - 5 = 45.
    EXPECT_FLOAT_EQ(best.T, 45.0f);
    // A best already as near keeps its object.
    GProjectileHit kept{45.0f, nullptr};
    map.Sector(0, 0).TestProjectileHit(segment, 2, ExcludeNothing(), kept);
    EXPECT_EQ(kept.Object, nullptr);
}

} // namespace
