// One 512 x 512-unit sector of a map: intrusive lists of the objects whose
// position lies in it, by kind and, for owned kinds, by player, each with a
// bounding rectangle, and one destination list per map level.
//
// Object lists keep the newest object at the head; walking "next" from the
// head goes newest to oldest. Destination lists are the other way round:
// records are appended at the tail and walked oldest first. The sector owns
// what is linked into it. Changed only on the step thread; the sector itself
// checks nothing (linking a linked object is the caller's error).
#pragma once

#include "game/creature_dest.h"
#include "game/map_object_base.h"
#include "scenario/creature_grid.h"

#include <cstdint>
#include <ostream>
#include <map>
#include <set>
#include <vector>

class GBattalion;
class GAIMap;
class LuaState;
class gpathmap;
class gpath_mesh_instance;
struct cpathmap_update_region;

// Battalions in ID order, so that what walks the set never depends on addresses.
struct GBattalionIDLess {
    bool operator()(const GBattalion* a, const GBattalion* b) const;
};
using GBattalionSet = std::set<GBattalion*, GBattalionIDLess>;

struct GMapObjectList {
    GMapObjectBase* head = nullptr;
    GMapObjectBase* tail = nullptr;
    uint8_t changed = 0;
    // A list of a sector's player group: its player and kind (see GAIMapSector).
    int8_t group_player = -1;
    uint8_t group_kind = 0;
    int32_t count = 0;
    GMapBounds bounds;
};

struct GCreatureDestList {
    GCreatureDest* head = nullptr;
    GCreatureDest* tail = nullptr;
    uint8_t changed = 0;
    int32_t count = 0;
    GMapBounds bounds;
};

// What a circle search wants: kinds of which every object is wanted (class
// mask), kinds of which only objects of the listed templates are wanted
// (template mask), and a player 0 to 29 or -1 for every player.
struct GMapSearchFilter {
    int32_t player = -1;
    uint32_t class_mask = 0;
    uint32_t template_mask = 0;
    const std::vector<const GMapObjectBaseTemplate*>* templates = nullptr;

    bool HasTemplate(const GMapObjectBaseTemplate* t) const;
};

// The list test of the searches: does the circle touch the rectangle? All
// comparisons strict; empty bounds never pass.
bool CircleTouchesBounds(const GMapBounds& b, float x, float y, float r);

struct HitSegment;
class GObjectFilter;
struct GProjectileHit;

struct GAIMapPlayerGroup {
    GMapObjectList bis;
    GMapObjectList buildings;
    GMapObjectList creatures;
    GMapObjectList projectiles;
};

class GAIMapSector {
public:
    static constexpr int player_count = 30;
    static constexpr int level_count = 2;

    GAIMapSector();
    ~GAIMapSector();
    GAIMapSector(const GAIMapSector&) = delete;
    GAIMapSector& operator=(const GAIMapSector&) = delete;

    // The list rules every object class follows when it links or unlinks itself.
    void Link(GMapObjectList& list, GMapObjectBase* object);
    void Unlink(GMapObjectList& list, GMapObjectBase* object);
    // Appends a destination record to the list of its level, widening its bounds at once.
    void LinkDest(GCreatureDest* dest);
    void UnlinkDest(GCreatureDest* dest);

    void UpdateBounds();
    void UpdateElevations();
    // The per-sector passes of a path-map region rebuild. Walk meshes come as
    // the region's instances by object ID.
    using WalkMeshIndex = std::multimap<uint32_t, const gpath_mesh_instance*>;
    void RasteriseWalkMeshes(gpathmap& paths, const cpathmap_update_region& region, const WalkMeshIndex& meshes);
    void RasteriseFootprints(gpathmap& paths);
    void FixDisplacedCreatures(gpathmap& paths, const cpathmap_update_region& region, LuaState* L);
    void RefreshStandingOn(GAIMap& map, uint32_t supporting_id, float x0, float y0, float x1, float y1);
    void CollectBattalions(GBattalionSet& battalions) const;
    // Every object ID, one per line, in the dump's list order.
    void DumpIDs(std::ostream& out) const;

    // Per-sector parts of the circle searches: every match in search order.
    // SearchCircle reports creatures of a battalion through the battalion map.
    void SearchCircle(float x, float y, float r, const GMapSearchFilter& filter, std::vector<GMapObjectBase*>& objects,
                      std::map<uint32_t, GBattalion*>& battalions);
    void SearchCircle_Sorted(float x, float y, float r, const GMapSearchFilter& filter,
                             std::vector<GMapObjectBase*>& result);
    // The hit test of a projectile's segment against one player's objects:
    // boxes for bare-interactive units and buildings of box shape, volumes
    // for every other unit and always for creatures.
    void TestProjectileHit(const HitSegment& segment, int32_t player, const GObjectFilter& filter,
                           GProjectileHit& best);

    // Calls f(list, class bit) for the lists in their common order: units,
    // player groups 0..29 (bare-interactive, buildings, creatures,
    // projectiles), lights, markers, particles, corpses.
    template <class F>
    void ForEachList(F f);
    // Calls f(object) for each match of the circle, in search order.
    template <class F>
    void ForEachMatch(float x, float y, float r, const GMapSearchFilter& filter, F f);

    // The kinds of player-group lists.
    static constexpr uint8_t group_units = 1, group_creatures = 2;

    uint8_t changed = 1;
    GCreatureGrid* grid = nullptr; // the map's, which hears of every creature link
    uint32_t unit_players = 0;     // bit p: player p has bare-interactive units or buildings here
    GMapBounds bounds;
    GMapObjectList units;
    GAIMapPlayerGroup players[player_count];
    GMapObjectList lights;
    GMapObjectList particles;
    GMapObjectList markers;
    GMapObjectList corpses;
    GCreatureDestList dests[level_count];
};

// Inline: the object kinds link themselves without linking the map code.
inline void GAIMapSector::Link(GMapObjectList& list, GMapObjectBase* object)
{
    object->SectorNext = list.head;
    object->SectorPrevious = nullptr;
    if (list.head)
        list.head->SectorPrevious = object;
    list.head = object;
    if (!list.tail)
        list.tail = object;
    ++list.count;
    list.changed = 1;
    changed = 1;
    if (list.group_kind == group_creatures) {
        if (grid)
            grid->Linked(object, *this, list.group_player);
    } else if (list.group_kind == group_units) {
        unit_players |= 1u << list.group_player;
    }
}

inline void GAIMapSector::Unlink(GMapObjectList& list, GMapObjectBase* object)
{
    if (object->SectorNext)
        object->SectorNext->SectorPrevious = object->SectorPrevious;
    else
        list.tail = object->SectorPrevious;
    if (object->SectorPrevious)
        object->SectorPrevious->SectorNext = object->SectorNext;
    else
        list.head = object->SectorNext;
    object->SectorNext = GMapObjectBase::Unlinked();
    object->SectorPrevious = GMapObjectBase::Unlinked();
    --list.count;
    list.changed = 1;
    changed = 1;
    if (list.group_kind == group_creatures) {
        if (grid)
            grid->Unlinked(object);
    } else if (list.group_kind == group_units) {
        const GAIMapPlayerGroup& g = players[list.group_player];
        if (!g.bis.head && !g.buildings.head)
            unit_players &= ~(1u << list.group_player);
    }
}

template <class F>
void GAIMapSector::ForEachList(F f)
{
    f(units, MAPCLASS_UNIT);
    for (GAIMapPlayerGroup& g : players) {
        f(g.bis, MAPCLASS_BI);
        f(g.buildings, MAPCLASS_BUILDING);
        f(g.creatures, MAPCLASS_CREATURE);
        f(g.projectiles, MAPCLASS_PROJECTILE);
    }
    f(lights, MAPCLASS_LIGHT);
    f(markers, MAPCLASS_MARKER);
    f(particles, MAPCLASS_PARTICLE);
    f(corpses, MAPCLASS_CORPSE);
}

template <class F>
void GAIMapSector::ForEachMatch(float x, float y, float r, const GMapSearchFilter& filter, F f)
{
    auto walk = [&](GMapObjectList& list, uint32_t kind) {
        const bool every = (filter.class_mask & kind) != 0;
        if (!every && !(filter.template_mask & kind))
            return;
        if (!CircleTouchesBounds(list.bounds, x, y, r))
            return;
        for (GMapObjectBase* o = list.head; o; o = o->SectorNext)
            if ((every || filter.HasTemplate(o->Template)) && o->IsWithinRadius2d(x, y, r))
                f(o);
    };
    walk(units, MAPCLASS_UNIT);
    walk(lights, MAPCLASS_LIGHT);
    walk(particles, MAPCLASS_PARTICLE);
    walk(markers, MAPCLASS_MARKER);
    if ((filter.class_mask & MAPCLASS_CORPSE) && CircleTouchesBounds(corpses.bounds, x, y, r))
        for (GMapObjectBase* o = corpses.head; o; o = o->SectorNext)
            if ((filter.player == -1 || o->GetPlayerIndex() == filter.player) && o->IsWithinRadius2d(x, y, r))
                f(o);
    constexpr uint32_t group_kinds = MAPCLASS_BI | MAPCLASS_BUILDING | MAPCLASS_CREATURE | MAPCLASS_PROJECTILE;
    if (!((filter.class_mask | filter.template_mask) & group_kinds))
        return;
    for (int p = 0; p < player_count; ++p) {
        if (filter.player != -1 && filter.player != p)
            continue;
        walk(players[p].bis, MAPCLASS_BI);
        walk(players[p].buildings, MAPCLASS_BUILDING);
        walk(players[p].creatures, MAPCLASS_CREATURE);
        walk(players[p].projectiles, MAPCLASS_PROJECTILE);
    }
}
