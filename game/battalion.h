// Placeholder until the battalions are built: identity, owner, template,
// members and custom properties, and the template fields that battalion
// creation and the heart beat read (member cap, formations, path size, handler).
#pragma once

#include "game/unit_creature.h"
#include "script/object_ref.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class GBattalionTemplate : public GUnitCreatureTemplate {
public:
    using GUnitCreatureTemplate::GUnitCreatureTemplate;
    bool IsBattalion() const override { return true; }
    GBattalionTemplate* AsBattalion() override { return this; }
    const GBattalionTemplate* AsBattalion() const override { return this; }

    int32_t MaxMembers = 1;
    int32_t InitialMembers = 1;
    // Member count -> (x, y) offsets of that formation.
    std::map<int32_t, std::vector<std::pair<float, float>>> Formations;
    int32_t DefaultFormation = 0;
    float PathSize = 8.0f;
    CLuaObjectRef OnBattalionHeartBeat;

    // The offsets of the default formation, else of the first one; none without formations.
    const std::vector<std::pair<float, float>>* Formation() const
    {
        auto it = Formations.find(DefaultFormation);
        if (it == Formations.end())
            it = Formations.begin();
        return it == Formations.end() ? nullptr : &it->second;
    }
};

class GBattalion {
public:
    GBattalion() = default;
    GBattalion(GBattalionTemplate* t, uint32_t id, int32_t player)
        : ID(id), Player(player), Template(t), MemberCap(t ? t->MaxMembers : 0)
    {
    }
    virtual ~GBattalion() = default;

    uint32_t ID = 0;
    int32_t Player = 0; // the owning slot
    CLuaObjectRef CustomProperties;
    GMapObjectBaseTemplate* Template = nullptr; // the battalion template
    int32_t MemberCap = 0;
    std::map<uint32_t, GUnitCreature*> Members; // by ID; the first is the leader
};
