// The map tick, once per step on the step thread after every object's update.
#include "scenario/ai_map.h"

#include "game/unit_creature.h"
#include "script/state.h"

#include <algorithm>

namespace {

GAIMapSector& SectorOfPosition(GAIMap& map, float x, float y)
{
    // A position off the map falls to the nearest edge sector, so the lookup stays in range.
    const int32_t sx = std::clamp(SectorIndexOf(x), 0, map.SectorsAcross - 1);
    const int32_t sy = std::clamp(SectorIndexOf(y), 0, map.SectorsDown - 1);
    return map.Sector(sx, sy);
}

} // namespace

void GAIMap::Tick()
{
    for (auto it = HeightModifiers.begin(); it != HeightModifiers.end();) {
        GMapObjectBase* object = host.FindObject(it->first);
        GHeightModifier& m = it->second;
        if (!object) {
            it = HeightModifiers.erase(it);
            continue;
        }
        // Counting before interpolating makes the last step land on the full change: start 10,
        // change 20 and duration 4 give 15, 20, 25 and 30, after which the entry is erased.
        ++m.StepsDone;
        object->Elevation = m.Start + m.Change * (static_cast<float>(m.StepsDone) / static_cast<float>(m.Duration));
        it = m.StepsDone >= m.Duration ? HeightModifiers.erase(it) : std::next(it);
    }

    UpdateFogOfWar();

    for (auto& [id, object] : RelinkSet) {
        GAIMapSector& sector = SectorOfPosition(*this, object->X, object->Y);
        // The old sector's list must release the object before the new one takes it, since both
        // use the object's own links.
        if (object->Sector)
            object->UnlinkFromSector(object->Sector);
        object->LinkToSector(&sector);
        object->Sector = &sector;
    }
    RelinkSet.clear();

    // Bounds are refreshed after relinking, so they are worked out from the new membership.
    for (int32_t k = 0; k < SectorCount; ++k)
        sectors[k].UpdateBounds();

    LuaState* L = host.MainState();
    for (const auto& [container_id, unit_id] : GarrisonRequests) {
        GMapObjectBase* found = host.FindObject(unit_id);
        GUnitCreature* unit = found ? found->AsCreature() : nullptr;
        if (!unit)
            continue;
        GMapObjectBase* holder = host.FindObject(container_id);
        GUnitBI* container = holder ? holder->AsBI() : nullptr;
        // A missing container, a holder that is no GUnitBI and a refused entry all end the same
        // way, with the unit set idle.
        if (container && container->AddGarrisonUnit(unit, host.FillBuffer()))
            continue;
        unit->SetIdle(L); // does nothing to a garrisoned unit
    }
    GarrisonRequests.clear();

    std::vector<GUnitCreature*> released;
    // Swapping first leaves the member list empty, so a unit released during this loop waits for
    // the next tick.
    released.swap(ReleasedUnits); // the sectors own them from here on
    for (GUnitCreature* unit : released) {
        // The flag has to go before the SetIdle below, which would otherwise have no effect.
        unit->Flags &= ~GMapObjectBase::Garrisoned;
        GAIMapSector& sector = SectorOfPosition(*this, unit->X, unit->Y);
        unit->LinkToSector(&sector);
        unit->Sector = &sector;
        GCreatureDest* dest = unit->Dest;
        // A destination without a sector is linked before the path search starts.
        if (dest && !dest->sector)
            SectorOfPosition(*this, dest->x, dest->y).LinkDest(dest);
        // A unit with no destination counts as not found and goes idle.
        const bool found = dest && unit->FindPath(dest->x, dest->y, dest->level,
                                                 (unit->Action.Flags & GCreatureAction::Manual) != 0);
        if (!found)
            unit->SetIdle(L);
    }
}
