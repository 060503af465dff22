// A battalion: creatures of one battalion template and one player that are
// selected, ordered and moved as one, keeping a formation on the way.
//
// Members are kept by ascending creature ID; the first is the leader whose
// properties stand for the battalion. Every member-based read of an empty
// battalion gives its neutral value and every order on one does nothing.
// Runs on the step thread (orders, scripts); no locks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/formation.h"
#include "pathfinding/gpathmap.h"
#include "script/object_ref.h"

class GAIMap;
class GMapObjectBase;
class GMapObjectBaseTemplate;
class LuaState;
class GPlayer;
class GUnitBI;
class GUnitObject;
class GScenario;
class GUnitCreature;

struct GBattalionLocation {
    float x = 0.0f, y = 0.0f;
    int32_t level = 0;
};

// The point of the target's footprint outline nearest to (x, y): its box
// turned by its heading, else its circle of the collision radius.
GBattalionLocation NearestOutlinePoint(const GUnitObject& target, float x, float y);

class GBattalion {
public:
    // Outside any scenario.
    GBattalion() = default;
    // Takes a new ID from the scenario, enters its table and registers with the player.
    GBattalion(GScenario* scenario, GBattalionTemplate* t, int32_t player);
    // From a save: the given ID.
    GBattalion(GScenario* scenario, GBattalionTemplate* t, uint32_t id, int32_t player);
    GBattalion(const GBattalion&) = delete;
    GBattalion& operator=(const GBattalion&) = delete;
    virtual ~GBattalion();

    GBattalionTemplate* BattalionTemplate() const { return Template ? Template->AsBattalion() : nullptr; }
    GUnitCreature* Leader() const { return Members.empty() ? nullptr : Members.begin()->second; }

    void AddMember(GUnitCreature* creature);
    void RemoveMember(GUnitCreature* creature);

    virtual GBattalionLocation GetCenter() const;
    // The mean location of the members' current targets that still exist,
    // at their most common level; (0, 0) when none does.
    GBattalionLocation GetTargetsCenter() const;
    bool AllMembersIdle() const;
    bool AnyMemberMoving() const;
    bool AnyMemberGarrisoned() const;
    void SetMemberFlags(uint32_t bits, bool set);
    virtual float GetFormationRadius() const;
    virtual float GetHealthFraction() const;
    virtual float GetFatigueFraction() const;
    virtual void SetStance(int32_t stance);
    // True when the key names one of the template's formations (then taken).
    bool SetFormation(int32_t key);

    void SetLocation(const GBattalionLocation& location);
    // Attack orders from the queue: members in reach charge, nearest first;
    // otherwise the battalion moves in formation to an approach point.
    virtual bool TaskToObject(GUnitBI* target, bool run);
    bool TaskToBattalion(GBattalion* target, bool run);
    // The formation path request of every move; true when the members got paths.
    bool FormationMove(const GBattalionLocation& location, float direction_x, float direction_y);
    void MoveTo(const GBattalionLocation& location, bool run, bool attack_on_sight, uint32_t formation_id);
    virtual void TaskToLocation(const GBattalionLocation& location, bool run, uint32_t formation_id,
                                float direction_x, float direction_y);
    // A new member at the leader's place (or a free one near it) while the
    // member count is below the cap; none at the cap or without a leader.
    GUnitCreature* SpawnMember(LuaState* L);
    // Moves the battalion and its members to another player slot; false (and
    // nothing changes) for a slot outside 0..29.
    bool SetPlayer(int32_t player);
    // The object of that ID in the battalion's scenario; null for ID 0, none, or outside a scenario.
    GMapObjectBase* FindObject(uint32_t id) const;

    int32_t FormationKey = 0;
    uint32_t ID = 0;
    int32_t Player = 0; // the owning slot
    CLuaObjectRef CustomProperties;
    GMapObjectBaseTemplate* Template = nullptr; // the battalion template
    std::map<uint32_t, GUnitCreature*> Members; // by ID; the first is the leader
    int32_t MemberCap = 0;
    uint32_t TargetID = 0;
    GBattalionLocation OrderLocation;

private:
    // Member IDs by distance to the point, nearest first (ties in ID order).
    std::vector<uint32_t> MembersNearestTo(float x, float y) const;
    // The approach point made passable for the leader; false when none is near.
    bool PassableNear(GBattalionLocation& point) const;
    void Register(GScenario* scenario, GBattalionTemplate* t, uint32_t id, int32_t player);

    GScenario* scenario_ = nullptr;
};
