// A small family of map objects for the map tests: one class per sector list,
// each linking itself into its list, pushing its ID as a plain handle and
// noting its deletion.
#pragma once

#include "game/battalion.h"
#include "game/light_object.h"
#include "game/marker_object.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "scenario/ai_map.h"
#include "script/state.h"

#include <memory>
#include <vector>

namespace fake {

enum class Kind { unit, bi, building, creature, projectile, light, particle, marker, corpse };

// IDs of the fake objects deleted so far, in order.
inline std::vector<uint32_t>& deleted()
{
    static std::vector<uint32_t> ids;
    return ids;
}

inline GMapObjectList& ListOf(GAIMapSector& s, Kind kind, int player)
{
    switch (kind) {
    case Kind::unit: return s.units;
    case Kind::bi: return s.players[player].bis;
    case Kind::building: return s.players[player].buildings;
    case Kind::creature: return s.players[player].creatures;
    case Kind::projectile: return s.players[player].projectiles;
    case Kind::light: return s.lights;
    case Kind::particle: return s.particles;
    case Kind::marker: return s.markers;
    case Kind::corpse: return s.corpses;
    }
    return s.units;
}

template <class Base, Kind K>
class Object : public Base {
public:
    ~Object() override { deleted().push_back(this->ID); }
    void LinkToSector(GAIMapSector* sector) override
    {
        this->Sector = sector;
        sector->Link(ListOf(*sector, K, owner), this);
    }
    void UnlinkFromSector(GAIMapSector* sector) override { sector->Unlink(ListOf(*sector, K, owner), this); }
    int PushScriptValue(LuaState* L) override { return L->PushHandle(this->ID); }
    int32_t GetPlayer() const override { return owner; }
    void MarkSectorChanged(GAIMapSector* sector) override { sector->changed = 1; }
    bool HeartBeat(int, const bool*, uint32_t*) override { return false; }
    void PlaceGFXObjects(float, float, float) override {}
    void UpdateElevation() override { ++elevation_updates; }

    int owner = 0;
    int elevation_updates = 0;
};

struct Creature : Object<GUnitCreature, Kind::creature> {
    GMapObjectBase* CurrentTarget() const override { return target; }
    void SetIdle() override { ++idled; }
    GMapObjectBase* target = nullptr;
    int idled = 0;
};

using Unit = Object<GUnitObject, Kind::unit>;
using BI = Object<GUnitBI, Kind::bi>;
using Building = Object<GUnitBuilding, Kind::building>;
using Projectile = Object<GUnitObject, Kind::projectile>;
using Light = Object<GLightObject, Kind::light>;
using Particle = Object<GMapObjectBase, Kind::particle>;
using Marker = Object<GMarkerObject, Kind::marker>;
using Corpse = Object<GMapObjectBase, Kind::corpse>;

// Makes an object at (x, y), owned by player, and links it into its sector;
// the sector owns it from then on.
template <class T>
T* Place(GAIMap& map, uint32_t id, float x, float y, int player = 0, GMapObjectBaseTemplate* t = nullptr)
{
    auto* o = new T();
    o->ID = id;
    o->X = x;
    o->Y = y;
    o->owner = player;
    if constexpr (std::is_base_of_v<GUnitBI, T>) {
        o->Player = player;
        o->HitPoints = 1; // alive: dead units are never targets
    }
    o->Map = &map;
    o->Template = t;
    o->LinkToSector(map.SectorAt(x, y));
    return o;
}

// Brings every sector's bounds up to date, as the map tick does.
inline void UpdateBounds(GAIMap& map)
{
    for (int i = 0; i < map.SectorCount; ++i)
        map.sectors[i].UpdateBounds();
}

} // namespace fake
