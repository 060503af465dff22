// Placeholder until the creatures are built: battalion membership, the
// current target and the last passable position the map code reads.
#pragma once

#include "game/unit_bi.h"

#include <memory>

class GBattalion;

class GUnitCreatureTemplate : public GUnitBITemplate {
public:
    using GUnitBITemplate::GUnitBITemplate;
    bool IsCreature() const override { return true; }
    GUnitCreatureTemplate* AsCreature() override { return this; }
    const GUnitCreatureTemplate* AsCreature() const override { return this; }
    uint32_t GetClassMask() const override { return MAPCLASS_CREATURE; }
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t player) override;
};

class GUnitCreature : public GUnitBI {
public:
    GUnitCreature() = default;
    GUnitCreature(GAIMap* map, GUnitBITemplate* t, uint32_t id, float x, float y, uint32_t level, float hover,
                  const float forward[3], const float up[3], int32_t player)
        : GUnitBI(map, t, id, x, y, level, hover, forward, up, player)
    {
        RegisterWithOwner();
    }
    GMapObjectList& SectorList(GAIMapSector& sector) const override;
    bool IsCreature() const override { return true; }
    GUnitCreature* AsCreature() override { return this; }
    const GUnitCreature* AsCreature() const override { return this; }
    std::shared_ptr<GBattalion> Battalion;
    float LastPassableX = 0.0f;
    float LastPassableY = 0.0f;

    // The object the creature attacks, or none.
    virtual GMapObjectBase* CurrentTarget() const { return nullptr; }
    // Stops the creature (path and action cleared).
    virtual void SetIdle() {}
    // The wait count of the first queued task, null when there is none.
    virtual int32_t* FirstTaskWaitCount() { return nullptr; }
    // Drops the creature's destination record (entering a garrison).
    virtual void DropDest() {}
};

inline GMapObjectBase* GUnitCreatureTemplate::NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level,
                                                        float hover, const float forward[3], const float up[3],
                                                        int32_t player)
{
    return new GUnitCreature(map, this, id, x, y, level, hover, forward, up, OwnerOf(player));
}
