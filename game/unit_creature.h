// Placeholder until the creatures are built: battalion membership, the
// current target and the last passable position the map code reads.
#pragma once

#include "game/unit_bi.h"

#include <memory>

class GBattalion;

// The parts of a creature's action that orders touch.
struct GCreatureAction {
    int32_t Type = 0;
    // Non-zero suppresses the automatic target scan.
    int32_t AutoAttackDelay = 0;
};

class GUnitCreatureTemplate : public GUnitBITemplate {
public:
    using GUnitBITemplate::GUnitBITemplate;
    bool IsCreature() const override { return true; }
    GUnitCreatureTemplate* AsCreature() override { return this; }
    const GUnitCreatureTemplate* AsCreature() const override { return this; }
    uint32_t GetClassMask() const override { return MAPCLASS_CREATURE; }
    float FormationSpacing = 0.0f;
    float PathingRadius = 0.0f;
};

class GUnitCreature : public GUnitBI {
public:
    bool IsCreature() const override { return true; }
    GUnitCreature* AsCreature() override { return this; }
    const GUnitCreature* AsCreature() const override { return this; }
    std::shared_ptr<GBattalion> Battalion;
    float LastPassableX = 0.0f;
    float LastPassableY = 0.0f;
    GCreatureAction Action;
    int32_t FormationID = 0;
    int32_t Stance = 0;
    float Fatigue = 0.0f;
    float FatigueCap = 1.0f;

    // The queue's orders: on an object, and to a location.
    virtual bool TaskOnObject(GUnitBI* target, bool run) { return false; }
    virtual bool ClickOnLocation(float x, float y, int32_t level, bool run, int32_t formation_id) { return false; }

    // The object the creature attacks, or none.
    virtual GMapObjectBase* CurrentTarget() const { return nullptr; }
    // Stops the creature (path and action cleared).
    virtual void SetIdle() {}
};
