// Placeholder until the bare-interactive units are built: the class exists so
// that argument checks can tell interactive objects from the others; the
// owning player, view values and targeting the map searches use.
#pragma once

#include "game/unit_object.h"

class GUnitBITemplate : public GMapObjectBaseTemplate {
public:
    static constexpr int resource_count = 16;
    bool ResourceDropOff[resource_count] = {};
    float FogofWarView = 0.0f;
};

class GUnitBI : public GUnitObject {
public:
    int32_t Player = 0;
    float View = 0.0f;
    float ViewHeightBonus = 0.0f;

    int GetPlayerIndex() const override { return Player; }
    virtual bool CanTarget(const GUnitBI* other) const { return true; }
};
