// Placeholder until the battalions are built: identity, owner, template,
// members and custom properties.
#pragma once

#include "game/unit_creature.h"
#include "script/object_ref.h"

#include <cstdint>
#include <map>

class GMapObjectBaseTemplate;
class GUnitCreature;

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
    CLuaObjectRef CustomProperties;
    GMapObjectBaseTemplate* Template = nullptr; // the battalion template
    std::map<uint32_t, GUnitCreature*> Members; // by ID; the first is the leader
};
