// Placeholder until the battalions are built: identity, owner, template,
// members and custom properties.
#pragma once

#include "pathfinding/gpathmap.h"
#include "script/object_ref.h"

#include <cstdint>
#include <map>

class GMapObjectBaseTemplate;
class GUnitBI;
class GUnitCreature;

class GBattalion {
public:
    virtual ~GBattalion() = default;

    uint32_t ID = 0;
    int32_t Player = 0; // the owning slot
    CLuaObjectRef CustomProperties;
    GMapObjectBaseTemplate* Template = nullptr; // the battalion template
    std::map<uint32_t, GUnitCreature*> Members; // by ID; the first is the leader

    // Mean of the members' x and y, the level most of them hold.
    virtual gpath_location GetCenter() const { return {}; }
    // Half the diagonal of the formation's used points plus the leader's quick radius.
    virtual float GetFormationRadius() const { return 0.0f; }
    virtual float GetHealthFraction() const { return 0.0f; }
    virtual float GetFatigueFraction() const { return 0.0f; }
    virtual void SetStance(int32_t stance) {}
    // The queue's orders: on an interactive object, and to a location.
    virtual bool TaskToObject(GUnitBI* target, bool run) { return false; }
    virtual void TaskToLocation(const gpath_location& location, bool run, int32_t formation_id, const float direction[2]) {}
};
