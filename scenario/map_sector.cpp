/*
 * Fills, measures and empties the intrusive lists of one map sector. The constructor stamps the
 * player lists; linking and unlinking then raise changed flags, from which UpdateBounds rebuilds
 * the list and sector rectangles. RefreshStandingOn uses those rectangles to pass over lists out
 * of reach, so it depends on UpdateBounds having run since objects were linked or moved.
 * Destination records take their own route through LinkDest and UnlinkDest and do not count
 * towards the sector rectangle. The destructor deletes whatever is still linked.
 */
#include "scenario/map_sector.h"

#include "game/battalion.h"
#include "game/light_object.h"
#include "game/unit_creature.h"
#include "scenario/ai_map.h"

#include <algorithm>
#include <cmath>

namespace {

// Shared edges count as overlap: a list ending at x = 10 overlaps an area starting at x = 10.
bool Overlaps(const GMapBounds& b, float x0, float y0, float x1, float y1)
{
    return x0 <= b.x1 && y0 <= b.y1 && b.x0 <= x1 && b.y0 <= y1;
}

void DeleteAll(GMapObjectList& list)
{
    GMapObjectBase* object = list.head;
    while (object) {
        // Read before the delete, which takes the link with it.
        GMapObjectBase* next = object->SectorNext;
        delete object;
        object = next;
    }
    list = GMapObjectList();
}

void DeleteAll(GCreatureDestList& list)
{
    GCreatureDest* dest = list.head;
    while (dest) {
        GCreatureDest* next = dest->next;
        delete dest;
        dest = next;
    }
    list = GCreatureDestList();
}

// f must not unlink the object it gets: Unlink overwrites SectorNext with the unlinked marker, and
// the walk reads that field after f returns.
template <class F>
void ForEachObject(const GMapObjectList& list, F f)
{
    for (GMapObjectBase* o = list.head; o; o = o->SectorNext)
        f(o);
}

// The rectangle one object adds to its list's bounds, by the list's kind.
GMapBounds BoundsOf(const GMapObjectBase* object, uint32_t kind)
{
    GMapBounds b;
    const float x = object->X;
    const float y = object->Y;
    switch (kind) {
    case MAPCLASS_LIGHT: {
        const float reach = 20.0f * static_cast<const GLightObject*>(object)->Intensity;
        b.Grow(x - reach, y - reach, x + reach, y + reach);
        return b;
    }
    case MAPCLASS_PARTICLE:
        b.Grow(x - 16.0f, y - 16.0f, x + 16.0f, y + 16.0f);
        return b;
    case MAPCLASS_CORPSE:
        b.Grow(x, y, x, y);
        return b;
    default:
        return object->GetBounds();
    }
}

void RecomputeDestBounds(GCreatureDestList& list)
{
    list.bounds.SetEmpty();
    for (GCreatureDest* d = list.head; d; d = d->next)
        list.bounds.Grow(d->x - d->radius, d->y - d->radius, d->x + d->radius, d->y + d->radius);
}

} // namespace

GAIMapSector::GAIMapSector()
{
    for (int p = 0; p < player_count; ++p) {
        GAIMapPlayerGroup& g = players[p];
        for (GMapObjectList* list : {&g.bis, &g.buildings, &g.creatures}) {
            list->group_player = static_cast<int8_t>(p);
            // Projectile lists stay at kind 0, so linking a projectile touches neither the
            // creature grid nor unit_players.
            list->group_kind = list == &g.creatures ? group_creatures : group_units;
        }
    }
}

// Destination lists, corpses, markers, particles, lights, players 29..0
// (projectiles, creatures, buildings, bare-interactive), then units.
GAIMapSector::~GAIMapSector()
{
    DeleteAll(dests[1]);
    DeleteAll(dests[0]);
    DeleteAll(corpses);
    DeleteAll(markers);
    DeleteAll(particles);
    DeleteAll(lights);
    for (int p = player_count - 1; p >= 0; --p) {
        DeleteAll(players[p].projectiles);
        DeleteAll(players[p].creatures);
        DeleteAll(players[p].buildings);
        DeleteAll(players[p].bis);
    }
    DeleteAll(units);
}


void GAIMapSector::LinkDest(GCreatureDest* dest)
{
    GCreatureDestList& list = dests[dest->level == 1 ? 1 : 0];
    dest->next = nullptr;
    dest->previous = list.tail;
    if (list.tail)
        list.tail->next = dest;
    else
        list.head = dest;
    list.tail = dest;
    ++list.count;
    list.changed = 1;
    list.bounds.Grow(dest->x - dest->radius, dest->y - dest->radius, dest->x + dest->radius,
                     dest->y + dest->radius);
    dest->sector = this;
}

// The record's level must still be the one it was linked with, or the wrong list has its ends and
// count changed. The rectangle is not shrunk here: it may stay too large until UpdateBounds, which
// costs searches time but hides no record.
void GAIMapSector::UnlinkDest(GCreatureDest* dest)
{
    GCreatureDestList& list = dests[dest->level == 1 ? 1 : 0];
    if (dest->next)
        dest->next->previous = dest->previous;
    else
        list.tail = dest->previous;
    if (dest->previous)
        dest->previous->next = dest->next;
    else
        list.head = dest->next;
    dest->next = nullptr;
    dest->previous = nullptr;
    --list.count;
    list.changed = 1;
}

// Changed flags stay raised: later updates recompute those lists again, which
// keeps the bounds of objects that move or turn within the sector current.
void GAIMapSector::UpdateBounds()
{
    if (changed) {
        bounds.SetEmpty();
        ForEachList([this](GMapObjectList& list, uint32_t kind) {
            if (list.changed) {
                list.bounds.SetEmpty();
                ForEachObject(list, [&](GMapObjectBase* o) { list.bounds.Grow(BoundsOf(o, kind)); });
            }
            // Lists that did not change are merged too, because the sector rectangle was emptied
            // above.
            if (!list.bounds.IsEmpty())
                bounds.Grow(list.bounds);
        });
    }
    // Outside the test of the sector's flag, since LinkDest and UnlinkDest raise only the flag of
    // their own list.
    for (GCreatureDestList& list : dests)
        if (list.changed)
            RecomputeDestBounds(list);
}

void GAIMapSector::UpdateElevations()
{
    ForEachList([](GMapObjectList& list, uint32_t kind) {
        if (kind != MAPCLASS_PROJECTILE)
            ForEachObject(list, [](GMapObjectBase* o) { o->UpdateElevation(); });
    });
}

void GAIMapSector::RefreshStandingOn(GAIMap& map, uint32_t supporting_id, float x0, float y0, float x1,
                                     float y1)
{
    ForEachList([&](GMapObjectList& list, uint32_t kind) {
        if (kind == MAPCLASS_PROJECTILE || kind == MAPCLASS_CORPSE || !Overlaps(list.bounds, x0, y0, x1, y1))
            return;
        ForEachObject(list, [&](GMapObjectBase* o) {
            if (o->StandingOnID != supporting_id)
                return;
            const float mesh = map.WalkMeshHeight(o->X, o->Y, o->MapLevel);
            const float ground = map.GetGroundHeight(o->X, o->Y, o->MapLevel);
            // NaN means there is no mesh height at this point. It has to be caught first, because
            // std::max(mesh, ground) would return the NaN.
            const float height = std::isnan(mesh) ? ground : std::max(mesh, ground);
            // Compared before StandingHeight is overwritten. From 50, a new height of 60 leaves a
            // creature as it is, while 61 sets it idle.
            const bool rose = height > o->StandingHeight + 10.0f;
            o->StandingHeight = height;
            if (rose && kind == MAPCLASS_CREATURE)
                static_cast<GUnitCreature*>(o)->SetIdle();
        });
    });
}

bool GBattalionIDLess::operator()(const GBattalion* a, const GBattalion* b) const { return a->ID < b->ID; }

void GAIMapSector::CollectBattalions(GBattalionSet& battalions) const
{
    for (const GAIMapPlayerGroup& g : players)
        ForEachObject(g.creatures, [&](GMapObjectBase* o) {
            // Creatures of one battalion all offer the same pointer; the set keeps one entry per
            // ID.
            if (GBattalion* b = static_cast<GUnitCreature*>(o)->Battalion.get())
                battalions.insert(b);
        });
}

void GAIMapSector::DumpIDs(std::ostream& out) const
{
    auto dump = [&out](const GMapObjectList& list) {
        ForEachObject(list, [&out](GMapObjectBase* o) { out << o->ID << '\n'; });
    };
    dump(units);
    for (const GAIMapPlayerGroup& g : players) {
        dump(g.bis);
        dump(g.buildings);
        dump(g.creatures);
        dump(g.projectiles);
    }
    dump(lights);
    // Particles precede markers here, unlike in ForEachList, so replacing these calls with it
    // would change the dump.
    dump(particles);
    dump(markers);
    dump(corpses);
}
