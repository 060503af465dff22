// Placeholder until the creatures are built: battalion membership, the
// current target and the last passable position the map code reads.
#pragma once

#include "game/unit_bi.h"

#include <memory>
#include <vector>

#include "pathfinding/gpathmap.h"

class GBattalion;

class GUnitCreatureTemplate : public GUnitBITemplate {
public:
    using GUnitBITemplate::GUnitBITemplate;
    bool IsCreature() const override { return true; }
    GUnitCreatureTemplate* AsCreature() override { return this; }
    const GUnitCreatureTemplate* AsCreature() const override { return this; }
    uint32_t GetClassMask() const override { return MAPCLASS_CREATURE; }
    float FormationSpacing = 0.0f;  // spacing used by formations; 0: the collision radius
    float PathingRadius = 8.0f;
};

class GUnitCreature : public GUnitBI {
public:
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
    // Move orders to a point: the path is already in Path when they run.
    virtual bool MoveTo(float x, float y, int32_t level, bool run, bool attack_on_sight, uint32_t formation_id)
    {
        return false;
    }
    virtual bool ClickOnLocation(float x, float y, int32_t level, bool run, uint32_t formation_id)
    {
        return false;
    }
    virtual void SetStance(int32_t stance) { Stance = stance; }

    float HitPoints = 0.0f;
    float HitPointCap = 0.0f;
    float Fatigue = 0.0f;
    float FatigueCap = 0.0f;
    int32_t Stance = 5;
    // The creature's path and the facing it takes on arrival.
    std::vector<gpath_point> Path;
    float PathEndFacing[2] = {0.0f, 0.0f};
};
