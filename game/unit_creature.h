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
    float FormationSpacing = 0.0f;  // spacing used by formations; 0: the collision radius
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
};
