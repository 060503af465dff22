// The spatial searches of a map: each chooses a window of sectors from its
// circle, skips the lists whose bounds do not touch it and only then tests
// the objects, newest first within a list. Step thread only; never while the
// map tick relinks objects.
#include "scenario/ai_map.h"

#include "game/battalion.h"
#include "game/player.h"
#include "game/unit_creature.h"
#include "script/handle_names.h"
#include "script/state.h"

#include <algorithm>
#include <cmath>

namespace {

// A window whose end is not above its start is empty, and the loops over it then do nothing.
struct SectorWindow {
    int32_t x0, y0, x1, y1; // exclusive ends
};

// Columns max(0, t(x - r) / 512) up to min(across, t(x + r) / 512 + 1).
SectorWindow CircleWindow(const GAIMap& map, float x, float y, float r)
{
    // With x = 1000 and r = 300 the edges 700 and 1300 fall in columns 1 and 2, so the window is 1
    // up to 3. Only one side of each value is limited: a circle beyond the map leaves an end at or
    // below its start, and no sector is visited.
    return {std::max(0, SectorIndexOf(x - r)), std::max(0, SectorIndexOf(y - r)),
            std::min(map.SectorsAcross, SectorIndexOf(x + r) + 1), std::min(map.SectorsDown, SectorIndexOf(y + r) + 1)};
}

// The same, one sector wider on every side.
SectorWindow MarginWindow(const GAIMap& map, float x, float y, float r)
{
    // For x = 1000 and r = 300 on a wide map this gives columns 0 up to 4. The extra ring takes in
    // creatures whose centre lies in the next sector but whose footprint reaches into the circle.
    // Both limits are clamped on both sides, since a widened index may leave the map at either
    // end.
    return {std::clamp(SectorIndexOf(x - r) - 1, 0, map.SectorsAcross),
            std::clamp(SectorIndexOf(y - r) - 1, 0, map.SectorsDown),
            std::clamp(SectorIndexOf(x + r) + 2, 0, map.SectorsAcross),
            std::clamp(SectorIndexOf(y + r) + 2, 0, map.SectorsDown)};
}

// Row by row, then column by column. Callers rely on this order to settle equal distances, so it
// must not change alone.
template <class F>
void ForEachSector(GAIMap& map, const SectorWindow& w, F f)
{
    for (int32_t sy = w.y0; sy < w.y1; ++sy)
        for (int32_t sx = w.x0; sx < w.x1; ++sx)
            f(map.Sector(sx, sy));
}

// Squared, to spare the root; compare it with squared radii.
float Distance2(const GMapObjectBase* o, float x, float y)
{
    const float dx = o->X - x;
    const float dy = o->Y - y;
    return dx * dx + dy * dy;
}

} // namespace

bool GMapSearchFilter::HasTemplate(const GMapObjectBaseTemplate* t) const
{
    // Without a template list the answer is false, not "any template".
    return templates && std::find(templates->begin(), templates->end(), t) != templates->end();
}

bool CircleTouchesBounds(const GMapBounds& b, float x, float y, float r)
{
    // Empty bounds hold no object, so the list can be skipped whatever the circle.
    if (b.IsEmpty())
        return false;
    // With the centre level with the box on one axis, only the overlap on the other axis counts.
    // For a box 0..100 on both axes, centre (110, 50) and r = 20, the second test passes because
    // 110 - 20 is below 100.
    if (b.x0 < x && x < b.x1 && y + r > b.y0 && b.y1 > y - r)
        return true;
    if (b.y0 < y && y < b.y1 && x + r > b.x0 && b.x1 > x - r)
        return true;
    // Otherwise a corner is the nearest point of the box. The comparison is strict: centre (103,
    // 104) with r = 5 is exactly 5 from corner (100, 100), and 25 > 25 fails, so this does not
    // count as touching.
    const float r2 = r * r;
    for (float cx : {b.x0, b.x1})
        for (float cy : {b.y0, b.y1}) {
            const float dx = cx - x;
            const float dy = cy - y;
            if (r2 > dx * dx + dy * dy)
                return true;
        }
    return false;
}

void GAIMapSector::SearchCircle(float x, float y, float r, const GMapSearchFilter& filter,
                                std::vector<GMapObjectBase*>& objects, std::map<uint32_t, GBattalion*>& battalions)
{
    // A creature in a battalion is reported as its battalion. The map is keyed by ID and shared by
    // the sectors of one search, so a battalion spread over several sectors appears once.
    ForEachMatch(x, y, r, filter, [&](GMapObjectBase* o) {
        if (auto* creature = dynamic_cast<GUnitCreature*>(o); creature && creature->Battalion)
            battalions.emplace(creature->Battalion->ID, creature->Battalion.get());
        else
            objects.push_back(o);
    });
}

void GAIMapSector::SearchCircle_Sorted(float x, float y, float r, const GMapSearchFilter& filter,
                                       std::vector<GMapObjectBase*>& result)
{
    // Battalion members stay single objects here. Nothing is sorted in this function; matches are
    // appended in the order they are found.
    ForEachMatch(x, y, r, filter, [&](GMapObjectBase* o) { result.push_back(o); });
}

int GAIMap::SearchCircle(LuaState* L, float x, float y, float r, const SearchFilter& filter)
{
    std::vector<GMapObjectBase*> objects;
    std::map<uint32_t, GBattalion*> battalions;
    ForEachSector(*this, CircleWindow(*this, x, y, r),
                  [&](GAIMapSector& s) { s.SearchCircle(x, y, r, filter, objects, battalions); });

    // The caller leaves the result table on top of the stack. Its index is taken now because the
    // pushes below move the top.
    const int table = L->GetTop();
    int count = 0;
    auto store = [&](auto push) {
        // Keys run on from 1 through both loops: two loose objects and one battalion take 1, 2 and
        // 3. Battalions follow in order of ID, the order of the map.
        L->PushNumber(static_cast<float>(++count));
        push();
        L->SetTable(table);
    };
    for (GMapObjectBase* o : objects)
        store([&] {
            // An object that pushes no value still uses up its key and is still counted, with nil
            // stored for it.
            if (o->PushScriptValue(L) == 0)
                L->PushNil();
        });
    const int tag = LuaFindHandleTag(L, lua_type::Battalion);
    // A battalion goes to the script by ID, under the general handle type when its own is not
    // registered.
    for (const auto& entry : battalions)
        store([&] { L->PushHandle(entry.first, tag >= 0 ? tag : LUA_THANDLE); });
    return count;
}

void GAIMap::SearchCircle_Sorted(float x, float y, float r, const SearchFilter& filter,
                                 std::vector<GMapObjectBase*>& result)
{
    // Appends to result; what it already holds stays in front.
    ForEachSector(*this, CircleWindow(*this, x, y, r),
                  [&](GAIMapSector& s) { s.SearchCircle_Sorted(x, y, r, filter, result); });
}

int GAIMap::FindTargetsInRange(const GUnitCreature* searcher, float x, float y, int32_t level, float r,
                               const std::function<bool(const GUnitCreature*)>& predicate, TargetMap& result)
{
    NeighbourList found;
    FindCreaturesNear(searcher, x, y, level, r, predicate, found);
    // found is already sorted, and the hint lies after equal keys, so equal distances go in by
    // walk order. result is not cleared first, and the count returned includes what it held
    // before.
    for (const Neighbour& n : found)
        result.emplace_hint(result.upper_bound(n.d2), n.d2, n.creature);
    return static_cast<int>(result.size());
}

// Finds creatures through the grid but must give the same set in the same order as
// FindCreaturesNearBySectors. A rule changed in one has to change in the other.
int GAIMap::FindCreaturesNear(const GUnitCreature* searcher, float x, float y, int32_t level, float r,
                              const std::function<bool(const GUnitCreature*)>& predicate, NeighbourList& out)
{
    out.clear();
    // A searcher without this flag finds nothing, and out is already emptied by then.
    if (!(searcher->Flags & GMapObjectBase::flag_blocks_path))
        return 0;
    // A negative or NaN reach can still hold creatures (the reach is squared):
    // such searches walk the sectors.
    if (!(r >= 0.0f)) {
        // With r = -5 and a footprint of 12 the reach is 7, so a creature 6 away still passes the
        // distance test.
        FindCreaturesNearBySectors(searcher, x, y, level, r, predicate, out);
        return static_cast<int>(out.size());
    }
    // The sectors' rules decide as they would on a walk of the lists: the
    // creature's list lies in the window and its bounds touch the circle.
    const SectorWindow w = MarginWindow(*this, x, y, r);
    // The grid is asked before a creature's own footprint is known, so the query allows for the
    // largest one. With r = 100 and a largest footprint of 40 it asks for 140; a creature 120 away
    // with a footprint of 10 comes back and is refused later, as its reach is 110.
    const float widest = r + CreatureGrid.LargestFootprint();
    CreatureGrid.ForEachNear(x, y, widest, [&](const GCreatureGrid::Entry& e) {
        const float dx = e.x - x, dy = e.y - y;
        // A cheap refusal on the position held in the grid entry, before the creature itself is
        // touched.
        if (!(dx * dx + dy * dy < widest * widest))
            return;
        GUnitCreature* c = e.creature;
        const GCreatureGridLink& link = c->GridLink;
        if (c == searcher || c->MapLevel != static_cast<uint32_t>(level) || link.column < w.x0 ||
            link.column >= w.x1 || link.row < w.y0 || link.row >= w.y1)
            return;
        const float reach = r + c->FootprintRadius();
        // Measured from the creature's own position, as the sector walk does, so both give the
        // same number.
        const float d2 = Distance2(c, x, y);
        if (!(d2 < reach * reach) ||
            !CircleTouchesBounds(link.sector->players[link.player].creatures.bounds, x, y, r) || !predicate(c))
            return;
        out.push_back({d2, c});
    });
    // Distance first, then the order of the walk: sectors row by row, players
    // in turn, newest first within a list.
    std::sort(out.begin(), out.end(), [](const Neighbour& a, const Neighbour& b) {
        if (a.d2 != b.d2)
            return a.d2 < b.d2;
        const GCreatureGridLink &p = a.creature->GridLink, &q = b.creature->GridLink;
        if (p.row != q.row)
            return p.row < q.row;
        if (p.column != q.column)
            return p.column < q.column;
        if (p.player != q.player)
            return p.player < q.player;
        // The keys go down to the place within the list, so std::sort need not be stable here.
        // Leaving out a key would let equal distances come out in varying order.
        return p.order < q.order;
    });
    return static_cast<int>(out.size());
}

void GAIMap::FindCreaturesNearBySectors(const GUnitCreature* searcher, float x, float y, int32_t level, float r,
                                        const std::function<bool(const GUnitCreature*)>& predicate,
                                        NeighbourList& out)
{
    out.clear();
    if (!(searcher->Flags & GMapObjectBase::flag_blocks_path))
        return;
    ForEachSector(*this, MarginWindow(*this, x, y, r), [&](GAIMapSector& s) {
        for (GAIMapPlayerGroup& g : s.players) {
            // One test can drop a player's whole list in this sector before an object is touched.
            if (!CircleTouchesBounds(g.creatures.bounds, x, y, r))
                continue;
            for (GMapObjectBase* o = g.creatures.head; o; o = o->SectorNext) {
                // The creatures list holds only creatures, so no dynamic cast is paid for in this
                // loop.
                auto* c = static_cast<GUnitCreature*>(o);
                if (c == searcher || c->MapLevel != static_cast<uint32_t>(level))
                    continue;
                // The filter last: it runs every step for every creature.
                const float reach = r + c->FootprintRadius();
                const float d2 = Distance2(c, x, y);
                if (d2 < reach * reach && predicate(c))
                    out.push_back({d2, c});
            }
        }
    });
    // Equal distances keep the walk order.
    std::stable_sort(out.begin(), out.end(), [](const Neighbour& a, const Neighbour& b) { return a.d2 < b.d2; });
}

namespace {

// A match of the enemy search with its place in the walk of the sector lists:
// sectors row by row, players in turn, bare-interactive units, buildings,
// then creatures, newest first within a list.
struct EnemyMatch {
    GMapObjectBase* object;
    // kind is 0 for bare-interactive units, 1 for buildings and 2 for creatures; order counts from
    // the head of one list.
    int32_t row, column, player, kind;
    uint64_t order;
    bool operator<(const EnemyMatch& o) const
    {
        if (row != o.row)
            return row < o.row;
        if (column != o.column)
            return column < o.column;
        if (player != o.player)
            return player < o.player;
        if (kind != o.kind)
            return kind < o.kind;
        return order < o.order;
    }
};

} // namespace

// The enemy search's matches in walk order. The creatures come from the
// creature grid, under the rules a walk of their lists applies; the other
// units from their lists.
template <class F>
static void CollectEnemies(GAIMap& map, const GUnitBI* searcher, const GPlayer& owner, float x, float y, float r,
                           bool creatures_only, F add)
{
    // The test shared by both routes. A creature must pass the extra check only when
    // creatures_only is set: it then needs a current target whose owner has relation 2 in the
    // owner's table. No target gives owner -1, which is refused before the table is indexed.
    auto wanted = [&](GMapObjectBase* o, bool creature) {
        auto* unit = static_cast<GUnitBI*>(o);
        if (!o->IsWithinRadius2d(x, y, r) || !searcher->CanTarget(unit))
            return false;
        if (creature && creatures_only) {
            const GMapObjectBase* target = static_cast<GUnitCreature*>(o)->CurrentTarget();
            const int target_owner = target ? target->GetPlayerIndex() : -1;
            if (target_owner < 0 || target_owner >= GAIMapSector::player_count || owner.Relations[target_owner] != 2)
                return false;
        }
        return true;
    };
    auto walk = [&](const GMapObjectList& list, bool creatures, int32_t row, int32_t column, int32_t player,
                    int32_t kind) {
        if (!CircleTouchesBounds(list.bounds, x, y, r))
            return;
        uint64_t order = 0;
        // order advances for refused objects too, so it is the place in the list and not the
        // number of matches. It is compared only within one kind, so it never meets the order that
        // creatures bring from their grid link.
        for (GMapObjectBase* o = list.head; o; o = o->SectorNext, ++order)
            if (wanted(o, creatures))
                add(EnemyMatch{o, row, column, player, kind, order});
    };
    const SectorWindow w = MarginWindow(map, x, y, r);
    // One bit for each player with relation 0; player 0 is left out. Players 1 and 3 give 2 + 8 =
    // 10.
    uint32_t enemies = 0;
    for (int p = 1; p < GAIMapSector::player_count; ++p)
        enemies |= owner.Relations[p] == 0 ? 1u << p : 0u;
    if (!(r >= 0.0f)) {
        // The squared reach of a negative radius still holds units: walk every list.
        for (int32_t sy = w.y0; sy < w.y1; ++sy)
            for (int32_t sx = w.x0; sx < w.x1; ++sx) {
                GAIMapSector& s = map.Sector(sx, sy);
                for (int p = 1; p < GAIMapSector::player_count; ++p) {
                    if (!(enemies & (1u << p)))
                        continue;
                    if (!creatures_only) {
                        walk(s.players[p].bis, false, sy, sx, p, 0);
                        walk(s.players[p].buildings, false, sy, sx, p, 1);
                    }
                    walk(s.players[p].creatures, true, sy, sx, p, 2);
                }
            }
        return;
    }
    if (!creatures_only)
        for (int32_t sy = w.y0; sy < w.y1; ++sy)
            for (int32_t sx = w.x0; sx < w.x1; ++sx) {
                GAIMapSector& s = map.Sector(sx, sy);
                // unit_players tells which players to look at in this sector, so its bits must be
                // set for owners of units or buildings there. Each round takes the lowest bit and
                // clears it: 10 gives player 1, leaves 8, gives player 3, leaves 0.
                for (uint32_t bits = s.unit_players & enemies; bits; bits &= bits - 1) {
                    const int p = __builtin_ctz(bits);
                    walk(s.players[p].bis, false, sy, sx, p, 0);
                    walk(s.players[p].buildings, false, sy, sx, p, 1);
                }
            }
    // As in FindCreaturesNear, the query is widened by the largest footprint and the real tests
    // follow for each creature.
    const float widest = r + map.CreatureGrid.LargestFootprint();
    map.CreatureGrid.ForEachNear(x, y, widest, [&](const GCreatureGrid::Entry& e) {
        // Judged on the entry's player alone, so most refusals do not need the creature. The lower
        // limit drops player 0, as the mask above does.
        if (e.player < 1 || owner.Relations[e.player] != 0)
            return;
        const float dx = e.x - x, dy = e.y - y;
        if (!(dx * dx + dy * dy < widest * widest))
            return;
        GUnitCreature* c = e.creature;
        const GCreatureGridLink& link = c->GridLink;
        if (link.column < w.x0 || link.column >= w.x1 ||
            link.row < w.y0 || link.row >= w.y1 ||
            !CircleTouchesBounds(link.sector->players[link.player].creatures.bounds, x, y, r) || !wanted(c, true))
            return;
        // Matches arrive in grid order. The callers sort them into walk order through the row,
        // column, player, kind and order given here.
        add(EnemyMatch{c, link.row, link.column, link.player, 2, link.order});
    });
}

namespace {

std::vector<EnemyMatch>& EnemyScratch()
{
    // One vector for each thread keeps its memory between calls. A second user on the same thread
    // would overwrite the first, so the reference must not be held across another search.
    thread_local std::vector<EnemyMatch> matches;
    return matches;
}

} // namespace

void GAIMap::FindEnemyTargets(const GUnitBI* searcher, float x, float y, float r, bool creatures_only,
                              std::vector<ReferencePoint>& points)
{
    // With no such player the function returns before touching the points, and their targets keep
    // what they held.
    const GPlayer* owner = host.Player(searcher->Player);
    if (!owner)
        return;
    std::vector<EnemyMatch> matches;
    CollectEnemies(*this, searcher, *owner, x, y, r, creatures_only, [&](const EnemyMatch& m) { matches.push_back(m); });
    // Sorted before inserting, because among equal distances the insertion order decides. The one
    // search around (x, y) serves each point; only the distances differ.
    std::sort(matches.begin(), matches.end());
    for (const EnemyMatch& m : matches)
        for (ReferencePoint& p : points)
            p.targets->emplace(Distance2(m.object, p.x, p.y), m.object);
}

void GAIMap::FindEnemyTargetLists(const GUnitBI* searcher, float x, float y, float r, bool creatures_only,
                                  TargetPoint* points, size_t count)
{
    // Cleared before the owner is looked up, so a failed lookup leaves empty lists and not those
    // of an earlier search.
    for (size_t i = 0; i < count; ++i)
        points[i].targets->clear();
    const GPlayer* owner = host.Player(searcher->Player);
    if (!owner)
        return;
    std::vector<EnemyMatch>& matches = EnemyScratch();
    matches.clear();
    CollectEnemies(*this, searcher, *owner, x, y, r, creatures_only, [&](const EnemyMatch& m) { matches.push_back(m); });
    std::sort(matches.begin(), matches.end());
    for (size_t i = 0; i < count; ++i) {
        TargetList& list = *points[i].targets;
        // Each point ranks the same matches by its own distance: a match at x = 4 is 16 from a
        // point at x = 0 and 36 from one at x = 10, with equal y.
        for (const EnemyMatch& m : matches)
            list.push_back({Distance2(m.object, points[i].x, points[i].y), m.object});
        // Equal distances keep the walk order.
        std::stable_sort(list.begin(), list.end(), [](const Target& a, const Target& b) { return a.d2 < b.d2; });
    }
}

// A negative d means no limit and a negative player means every player. With d = 0 nothing is
// found, since a distance must be strictly below it.
GUnitBI* GAIMap::FindNearest(float x, float y, float d, int32_t player, int32_t resource)
{
    if (resource < 0 || resource >= GUnitBITemplate::resource_count)
        return nullptr;
    float best = 1000000000.0f;
    GUnitBI* found = nullptr;

    auto search_list = [&](const GMapObjectList& list) {
        if (d >= 0.0f && !CircleTouchesBounds(list.bounds, x, y, d))
            return;
        for (GMapObjectBase* o = list.head; o; o = o->SectorNext) {
            // Only a unit whose template takes this resource counts; other templates fail the cast
            // or the flag.
            const auto* t = dynamic_cast<const GUnitBITemplate*>(o->Template);
            if (!t || !t->ResourceDropOff[resource])
                continue;
            const float distance = std::sqrt(Distance2(o, x, y));
            // Strictly nearer, so of two units at one distance the first one tested stays.
            if (distance < best && (d < 0.0f || distance < d)) {
                best = distance;
                found = static_cast<GUnitBI*>(o);
            }
        }
    };
    auto search_sector = [&](int32_t sx, int32_t sy) {
        // Rings hang over the edge of the map. As unsigned numbers negative indexes become huge,
        // so one comparison covers both ends.
        if (static_cast<uint32_t>(sx) >= static_cast<uint32_t>(SectorsAcross) ||
            static_cast<uint32_t>(sy) >= static_cast<uint32_t>(SectorsDown))
            return;
        GAIMapSector& s = Sector(sx, sy);
        const int first = player < 0 ? 0 : player;
        const int last = player < 0 ? GAIMapSector::player_count - 1 : player;
        if (first >= GAIMapSector::player_count)
            return;
        // The kinds are taken one after another over the whole player range. With the strict
        // comparison this decides ties: bare-interactive units, then buildings, then creatures.
        for (int p = first; p <= last; ++p)
            search_list(s.players[p].bis);
        for (int p = first; p <= last; ++p)
            search_list(s.players[p].buildings);
        for (int p = first; p <= last; ++p)
            search_list(s.players[p].creatures);
    };

    const int32_t sx = SectorIndexOf(x);
    const int32_t sy = SectorIndexOf(y);
    // The farthest ring that still meets the map: from sector (2, 1) on an 8 x 4 map it is max(2,
    // 1, 5, 2) = 5.
    int32_t last_ring = std::max({sx, sy, SectorsAcross - 1 - sx, SectorsDown - 1 - sy});
    // A positive limit cuts this down. At (1100, 600), in sector (2, 1), d = 600 spans columns 0
    // to 3 and rows 0 to 2, so ring 2 is the last.
    if (d > 0.0f)
        last_ring = std::min(last_ring, std::max({sx - SectorIndexOf(x - d), SectorIndexOf(x + d) - sx,
                                                  sy - SectorIndexOf(y - d), SectorIndexOf(y + d) - sy}));
    search_sector(sx, sy);
    // The sectors at distance k are searched as a whole before found is looked at again, so the
    // best of a ring wins and not its first.
    for (int32_t k = 1; k <= last_ring && !found; ++k) {
        // Each side starts at a corner and stops one short of the next, so no corner is searched
        // twice. A ring has 4 x 2k sectors: 8 for k = 1, 16 for k = 2.
        for (int32_t row = sy - k; row <= sy + k - 1; ++row)
            search_sector(sx + k, row);
        for (int32_t column = sx + k; column >= sx - k + 1; --column)
            search_sector(column, sy + k);
        for (int32_t row = sy + k; row >= sy - k + 1; --row)
            search_sector(sx - k, row);
        for (int32_t column = sx - k; column <= sx + k - 1; ++column)
            search_sector(column, sy - k);
    }
    return found;
}

void GAIMap::CallForPlayerObjects(LuaState* L, CLuaObjectRef& function, int32_t player,
                                  const GMapObjectBaseTemplate* t)
{
    if (player < 0 || player >= GAIMapSector::player_count || !t)
        return;
    for (int32_t i = 0; i < SectorCount; ++i) {
        GAIMapPlayerGroup& g = sectors[i].players[player];
        // The template's class picks the one list its objects can be in, so the other two are not
        // walked.
        const GMapObjectList& list = (t->GetClassMask() & MAPCLASS_CREATURE)   ? g.creatures
                                     : (t->GetClassMask() & MAPCLASS_BUILDING) ? g.buildings
                                                                          : g.bis;
        GMapObjectBase* next = nullptr;
        for (GMapObjectBase* o = list.head; o; o = next) {
            // Taken before the call, because the script may unlink o and its link would then lead
            // nowhere useful.
            next = o->SectorNext;
            if (o->Template != t)
                continue;
            const int top = L->GetTop();
            L->PushObjectRef(function);
            if (o->PushScriptValue(L) == 0)
                L->PushNil();
            // An error ends the whole run, not just this object, and the reference is dropped so
            // that the failing function is not called again through it.
            if (L->CallFunction("CallForPlayerObjects", 1, 0) != 0) {
                function.Reset();
                return;
            }
            L->SetTop(top);
        }
    }
}

// best goes in and out: a hit must lie below the T it already holds. Passing the same best through
// several sectors and players therefore leaves the nearest hit of all.
void GAIMapSector::TestProjectileHit(const HitSegment& segment, int32_t player, const GObjectFilter& filter,
                                     GProjectileHit& best)
{
    if (player < 0 || player >= player_count)
        return;
    auto test = [&](const GMapObjectList& list, bool boxes) {
        const GMapBounds& b = list.bounds;
        // The list is dropped when its bounds and the segment's box are apart on either axis;
        // merely touching is kept.
        if (b.IsEmpty() || segment.BoundsMin[0] > b.x1 || segment.BoundsMin[1] > b.y1 || b.x0 > segment.BoundsMax[0] ||
            b.y0 > segment.BoundsMax[1])
            return;
        for (GMapObjectBase* o = list.head; o; o = o->SectorNext) {
            const auto* unit = static_cast<const GUnitObject*>(o);
            const GUnitObjectTemplate* t = unit->UnitTemplate();
            if (!t)
                continue;
            // The collision shape stands at the ground height plus the object's hover.
            const float base[3] = {o->X, o->Y, o->Elevation + o->Hover};
            const float height = t->CollisionHeight * unit->Scale[2];
            float hit = 0.0f;
            bool found;
            // Creatures are tested as volumes even when their template says box, because their
            // list passes false here.
            if (boxes && t->CollisionShape == GUnitObjectTemplate::box_shape) {
                // Scaled sides are raised to at least 8, so a thin or unscaled box can still be
                // hit.
                const float w = std::max(t->CollisionWidth * unit->Scale[0], 8.0f);
                const float l = std::max(t->CollisionLength * unit->Scale[1], 8.0f);
                // Apart from the segment's box even when turned: skip the face tests.
                const float reach = w + l + std::fabs(t->CollisionOffset[0]) + std::fabs(t->CollisionOffset[1]);
                if (o->X - reach > segment.BoundsMax[0] || segment.BoundsMin[0] > o->X + reach ||
                    o->Y - reach > segment.BoundsMax[1] || segment.BoundsMin[1] > o->Y + reach)
                    continue;
                found = IntersectSegmentBox(hit, w, l, height, base, segment.Direction, segment.Origin, segment.End,
                                            segment.Length, unit->Forward2d, t->CollisionOffset[0],
                                            t->CollisionOffset[1]);
            } else {
                found = IntersectSegmentVolumeBounded(hit, unit->FootprintRadius(), height, base, segment);
            }
            // Strictly nearer: of two hits at one distance the first tested stays.
            // The filter only decides between the geometric hits.
            if (found && hit < best.T && filter.Matches(o)) {
                best.T = hit;
                best.Object = o;
            }
        }
    };
    // The order matters for equal distances: bare-interactive units come before buildings, and
    // both before creatures.
    test(players[player].bis, true);
    test(players[player].buildings, true);
    test(players[player].creatures, false);
}
