// Placeholder until the battalions are built: identity, owner, template and
// custom properties.
#pragma once

#include "game/unit_creature.h"
#include "script/object_ref.h"

#include <cstdint>

class GBattalionTemplate : public GUnitCreatureTemplate {
public:
    using GUnitCreatureTemplate::GUnitCreatureTemplate;
    GBattalionTemplate* AsBattalion() override { return this; }
    const GBattalionTemplate* AsBattalion() const override { return this; }
    CLuaObjectRef OnBattalionHeartBeat;
};

class GBattalion {
public:
    virtual ~GBattalion() = default;

    uint32_t ID = 0;
    int32_t Player = 0; // the owning slot
    GBattalionTemplate* Template = nullptr;
    CLuaObjectRef CustomProperties;
};
