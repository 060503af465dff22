// Placeholder until the creatures are built: battalion membership, the
// current target and the last passable position the map code reads.
#pragma once

#include "game/unit_bi.h"

#include <memory>

class GBattalion;

class GUnitCreatureTemplate : public GUnitBITemplate {};

class GUnitCreature : public GUnitBI {
public:
    std::shared_ptr<GBattalion> Battalion;
    float LastPassableX = 0.0f;
    float LastPassableY = 0.0f;

    // The object the creature attacks, or none.
    virtual GMapObjectBase* CurrentTarget() const { return nullptr; }
    // Stops the creature (path and action cleared).
    virtual void SetIdle() {}
};
