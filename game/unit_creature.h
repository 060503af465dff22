// Creatures: bare-interactive units that walk, run, fight and level up. A
// creature runs one action at a time (GCreatureAction) and advances it once
// per simulation step in HeartBeat; its template (GUnitCreatureTemplate)
// holds the speeds, attributes, weapons, stance and event handlers.
//
// Step thread while a step runs, main thread between steps; no locks.
#pragma once

#include "game/creature_action.h"
#include "game/creature_dest.h"
#include "game/unit_bi.h"
#include "game/weapon.h"
#include "pathfinding/gpathmap.h"
#include "scenario/creature_grid.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GBattalion;
class GTemplateRegistry;

// Stance values: any other value behaves as aggressive.
enum : int32_t {
    STANCE_PASSIVE = 2,
    STANCE_STAND_GROUND = 3,
    STANCE_DEFENSIVE = 4,
    STANCE_AGGRESSIVE = 5,
};


struct GAttachPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const GAttachPoint&) const = default;
};

class GUnitCreatureTemplate : public GUnitBITemplate {
public:
    explicit GUnitCreatureTemplate(const std::string& name);
    ~GUnitCreatureTemplate() override;

    bool IsCreature() const override { return true; }
    GUnitCreatureTemplate* AsCreature() override { return this; }
    const GUnitCreatureTemplate* AsCreature() const override { return this; }
    uint32_t GetClassMask() const override { return MAPCLASS_CREATURE; }
    int PushScriptValue(LuaState* L) override;
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t player) override;
    // The template's own actioner of that name, else a built-in stance function.
    CLuaObjectRef FindActioner(const std::string& name, const GStanceFunctions& stances) const override;
    // Looks each weapon's projectile up again by its name (the first creature of a scenario).
    void ResolveProjectiles(const GTemplateRegistry* registry);

    float RangeHeightBonus = 0.0f;
    float WalkSpeed = 16.0f;
    float RunSpeed = 32.0f;
    int32_t Stance = STANCE_AGGRESSIVE;
    float FatigueCap = 100.0f;
    float FatigueUseRate = 1.0f;
    float FatigueRechargeRate = 1.0f;
    float PathingRadius = 8.0f;
    float FollowingDistance = 14.0f;
    float TurnSpeed = 180.0f;
    uint8_t FriendlyCollision = 1;
    int32_t Parry = 0;
    int32_t CounterParry = 0;
    int32_t ExperienceCapFactor = 10;
    int32_t ExperienceGainedPerStrike = 1;
    int32_t Strength = 16;
    int32_t Intelligence = 16;
    int32_t Agility = 16;
    int32_t Fortitude = 16;
    int32_t Will = 16;
    int32_t Initiative = 0;
    int32_t DefaultWeapon = 0;
    // At least one weapon, built with the defaults.
    std::vector<GCreatureWeapon> Weapon = std::vector<GCreatureWeapon>(1);
    std::map<int32_t, std::vector<GAttachPoint>> AttachPointsBySubType;
    std::map<std::string, std::vector<GAttachPoint>> AttachPointsByName;
    uint8_t HeavyWeight = 0;
    uint8_t Taskable = 1;
    float FormationSpacing = 0.0f;
    uint8_t Hack_ShouldRecalcPathOnObstructionInCombat = 0;
    uint8_t Hack_ShouldIgnoreObstructionsInCombat = 0;
    int32_t MassSelectionPriority = 1;
    float AmbientMultiplier[3] = {1.0f, 1.0f, 1.0f};
    CLuaObjectRef OnLevelUp, OnIdle, OnWalk, OnRun, OnDefend, OnWound, OnAttack, OnAttackEnd, OnAttackReady,
        OnKnockDown, OnCharge, OnEmote, OnSwim, OnClimb, OnStuck;
};

struct GCreaturePathNode {
    static constexpr int32_t portal = 2;
    float x = 0.0f;
    float y = 0.0f;
    int32_t level = 0;
    int32_t kind = 0;
    uint32_t owner = 0;
    uint32_t wait = 0;
};

class GUnitCreature : public GUnitBI {
public:
    // A creature outside any scenario (kinds under test).
    GUnitCreature() = default;
    GUnitCreature(GAIMap* map, GUnitCreatureTemplate* t, uint32_t id, float x, float y, uint32_t level, float hover,
                  const float forward[3], const float up[3], int32_t player);
    ~GUnitCreature() override;

    bool IsCreature() const override { return true; }
    GUnitCreature* AsCreature() override { return this; }
    const GUnitCreature* AsCreature() const override { return this; }
    GMapObjectList& SectorList(GAIMapSector& sector) const override;
    bool HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash) override;
    void SetLocation(float x, float y, uint32_t level) override;
    int PushScriptValue(LuaState* L) override;
    void OnDestruction() override;
    void OnCreation(LuaState* L, bool fire) override;
    void GetVelocity(float out[3]) const override;
    void DumpState(std::ostream& out) override;
    void WriteSaveText(std::ostream& out, bool state) const override;
    GBattalion* GetBattalion() const override { return Battalion.get(); }
    GUnitCreatureTemplate* CreatureTemplate() const { return Template ? Template->AsCreature() : nullptr; }

    // The object the creature's action targets, or none.
    virtual GMapObjectBase* CurrentTarget() const;
    // Stops the creature without events: path cleared, action idle.
    virtual void SetIdle();
    // Stops the creature unless garrisoned: action idle, Dest and PositionEnd
    // moved to where it stands, "OnIdle" fired.
    virtual void SetIdle(LuaState* L);
    bool MoveToLocation(LuaState* L, float x, float y, int32_t level, bool run, bool manual, bool attack_on_sight);
    bool MoveToTarget(LuaState* L, float x, float y, int32_t level, GMapObjectBase* target, bool run, bool manual,
                      bool attack_on_sight);
    bool MoveTo(LuaState* L, float x, float y, int32_t level, bool run, bool attack_on_sight, uint32_t formation);
    bool PerformAnimation(int32_t animation, float times, float speed);
    void OnStuck(LuaState* L);
    void ResumeAction(LuaState* L);
    void SetPathLock(bool on);
    bool ClickOnLocation(LuaState* L, float x, float y, int32_t level, bool run, uint32_t formation);
    // Sets the action's target, moving the TargetedCount from the old target to the new.
    void SetTarget(GCreatureAction& action, uint32_t id);

    // Movement: a path to (x, y, level); true when one was found.
    virtual bool FindPath(float x, float y, int32_t level, bool manual);
    // One step along the path; true when the path is finished.
    bool PathStep(LuaState* L, float speed);
    bool FollowPath(float speed);
    void FaceTowards(const float from[2], const float to[2]);
    // Pushes PositionEnd away from fighting creatures.
    virtual void CollisionPush();
    // The radius the path map tests: pathing radius x the larger horizontal scale.
    float PathRadius() const;
    // int(pathing radius / 8) in 1..4.
    int32_t PathSizeClass() const;
    // Bits (SubType mod 32) + 9 and the player index.
    uint64_t PathBlockerMask() const;
    // Moves point (on level) from node on along the path by distance; false,
    // with the point back at start, when fighters hold the path's end.
    bool AdvanceAlongPath(const float start[2], float point[2], int32_t& level, size_t& node, float distance);
    // The twin of the step, drawn here unless a state's collision-and-twin did it.
    void UpdateTwin(int buffer) override;

    // The wait count of the first path node, null when the path is empty.
    virtual int32_t* FirstTaskWaitCount();
    // Takes the destination record out of its sector (entering a garrison).
    virtual void DropDest();
    // Fatigue / cap in percent; 0 with no cap.
    float FatiguePercent() const;

    float PositionEnd[2] = {0.0f, 0.0f};
    GCreatureAction Action;
    GCreatureAction PrevAction;
    float RangeHeightBonus = 0.0f;
    float WalkSpeed = 0.0f;
    float RunSpeed = 0.0f;
    uint32_t FormationID = 0;
    float Fatigue = 0.0f;
    float FatigueCap = 0.0f;
    int32_t Agility = 0, Fortitude = 0, Will = 0, Initiative = 0, Parry = 0, CounterParry = 0;
    int32_t Level = 1;
    int32_t Experience = 0;
    int32_t Stance = STANCE_AGGRESSIVE;
    int32_t CurWeapon = 0;
    int32_t Skill = 0;
    GCreatureDest* Dest = nullptr;
    std::vector<WeaponData> Weapon; // copied from the template's weapons
    std::shared_ptr<GBattalion> Battalion;
    float TurnMemory[2] = {1.0f, 0.0f};
    std::vector<GCreaturePathNode> Path;
    float PathEndFacing[2] = {0.0f, 0.0f};
    float LastPassableX = 0.0f;
    float LastPassableY = 0.0f;
    GCreatureGridLink GridLink; // the map's creature grid keeps it
    // The orders of the queue and the battalions, run on the main script state.
    virtual bool TaskOnObject(GUnitBI* target, bool run) { return TaskOnObject(MainState(), target, run); }
    virtual bool ClickOnLocation(float x, float y, int32_t level, bool run, uint32_t formation_id)
    {
        return ClickOnLocation(MainState(), x, y, level, run, formation_id);
    }
    // Move orders to a point: the path is already in Path when they run.
    virtual bool MoveTo(float x, float y, int32_t level, bool run, bool attack_on_sight, uint32_t formation_id)
    {
        return MoveTo(MainState(), x, y, level, run, attack_on_sight, formation_id);
    }
    virtual void SetStance(int32_t stance) { Stance = stance; }
    // Attack orders and the reach they work with (game/creature_combat.cpp).
    virtual float EffectiveRange() const;
    virtual float GetSightRange() const { return GUnitBI::GetSightRange(); }
    virtual bool ChargeObject(GMapObjectBase* target, bool run, bool unlimited, bool keep_flag)
    {
        return ChargeObject(MainState(), target, run, unlimited, keep_flag);
    }
    virtual bool ChargeBattalion(GBattalion* target, bool run, bool unlimited, bool keep_flag)
    {
        return ChargeBattalion(MainState(), target, run, unlimited, keep_flag);
    }
    virtual bool MoveToTarget(const gpath_point& end, GMapObjectBase* target, bool run, bool reserve,
                              bool attack_on_sight)
    {
        return MoveToTarget(MainState(), end.x, end.y, end.level, target, run, reserve,
                            attack_on_sight);
    }
    const WeaponData* CurrentWeapon() const
    {
        return CurWeapon >= 0 && static_cast<size_t>(CurWeapon) < Weapon.size() ? &Weapon[CurWeapon] : nullptr;
    }

    // --- combat (game/creature_combat.cpp) ---
    // The creature's template has "OnAttack" and CurWeapon names a weapon.
    bool HasUsableWeapon() const;
    // Striking reach: (RunSpeed / 4 + max(EffectiveRange, collision radius)) x the larger scale.
    float Reach() const;
    bool InRange(const float point[2], int32_t level, const GUnitBI* target) const;
    bool InRangeFrom(const float point[2], int32_t level, GUnitBI* target, bool manual);
    bool FindAttackPosition(const float from[2], int32_t level, GUnitBI* target, bool manual, gpath_location& out);
    bool AttackObject(LuaState* L, GUnitBI* target, bool run, bool attack_on_sight);
    bool TaskOnObject(LuaState* L, GUnitBI* target, bool flag);
    bool ChargeBattalion(LuaState* L, GBattalion* battalion, bool run, bool unlimited, bool keep);
    bool Charge(LuaState* L, GUnitBI* target, float x, float y, int32_t level, bool run, bool unlimited, bool keep);
    bool AttackOrReady(LuaState* L, GUnitBI* target, float x, float y, int32_t level, bool keep);
    bool BeginAttack(LuaState* L, GUnitBI* target, float x, float y, int32_t level, bool keep)
    {
        return Attack(L, target, x, y, level, keep, false);
    }
    bool BeginAttackReady(LuaState* L, GUnitBI* target, float x, float y, int32_t level, bool keep)
    {
        return Attack(L, target, x, y, level, keep, true);
    }
    bool IsAttackingTarget(const GMapObjectBase* object) const override;
    // An order on an object: the creature's TaskOnObject.
    bool ClickOnUnit(LuaState* L, GMapObjectBase* target, bool flag) override;
    void Strike(LuaState* L, GUnitBI* target, int32_t kind);
    // One strike of this creature with the weapon: the handler, a launch or the built-in roll.
    void AttemptStrike(LuaState* L, const WeaponData& weapon, CLuaObjectRef& handler, GUnitBI* target, int32_t kind);
    void OnAttacked(GUnitCreature* attacker, bool hit, int32_t kind) override;
    void AttackEnd(LuaState* L, GUnitBI* target, bool was_ready);
    // The automatic target scan: 0 nothing done, 1 the hint is the best target
    // in reach, 2 an attack or a charge was ordered.
    int ScanForTargets(LuaState* L, GMapObjectBase* hint);

protected:
    // The combat steps of HeartBeat; each returns true when the action changed.
    virtual bool ChargeStep(LuaState* L, int buffer, bool& scanned, bool& replan);
    virtual void StrikeStep(LuaState* L, int buffer, bool& scanned);
    virtual bool ChargeObject(LuaState* L, GMapObjectBase* target, bool run, bool unlimited, bool keep);
    virtual bool ChargeBattalion(LuaState* L, uint32_t battalion, bool run, bool unlimited, bool keep);
    virtual bool Attack(LuaState* L, GMapObjectBase* target, float x, float y, int32_t level, bool keep,
                        bool ready);
    // The creature's part of the render-twin update (turning).
    virtual void SyncCreatureTwin(int buffer);

private:
    // Dest was made here; while linked its sector deletes it with the map.
    bool DestOwned = false;
    bool DestLinked = false;
    float StuckPosition = 0.0f;
    GAnimation* StuckAnimation = nullptr;

    void ResetAction();
    bool MoveOrder(LuaState* L, float x, float y, int32_t level, bool run, bool manual, bool attack_on_sight);
    bool CheckRunFatigue(LuaState* L);
    void Recover();
    void Settle(int buffer);
    bool StepMove(LuaState* L, bool& scanned, bool to_target);
    void EndReaction(LuaState* L, bool& scanned);
    void MoveDestTo(float x, float y, int32_t level);
    friend struct GCreatureDest;
    // Movement helpers (creature_move.cpp, creature_collision.cpp).
    bool SearchPath(float x, float y, int32_t level, bool manual);
    bool CrossPortal(size_t node, float& px, float& py);
    float FriendlySlowDown(float allowed) const;
    bool EndHeldByFighters(const float point[2], int32_t level) const;
    bool TwinSynced = false;
};

// The engine-wide mark of a "ClickOnLocation" handler call in progress.
bool& ClickOnLocationInProgress();

// Whether a teleporter's owner (found in the asker's scenario) takes one more
// creature: a bare-interactive unit whose garrison is below GarrisonManualCap
// (manual) or, counting its called slots, below GarrisonCap.
bool PortalOwnerAccepts(const GMapObjectBase& asker, uint32_t owner_id, bool manual);
