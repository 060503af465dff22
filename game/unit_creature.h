// Placeholder until the creatures are built: battalion membership, the
// current target and the last passable position the map code reads.
#pragma once

#include "game/unit_bi.h"

#include <memory>
#include <vector>

#include "pathfinding/gpathmap.h"

class GBattalion;

// What a creature is doing; each Type is one bit (1 idle, 2 move to location,
// 4 move to target, 8 charge, 16 attack, 32 attack ready, ...).
struct GCreatureAction {
    static constexpr uint32_t Idle = 1, MoveToLocation = 2, MoveToTarget = 4, Charge = 8, Attack = 16,
                              AttackReady = 32;
    uint32_t Type = Idle;
    uint32_t TargetID = 0;
    uint32_t Flags = 0;  // bit 0: run
};

// The creature's copy of one weapon of its template.
struct WeaponData {
    int32_t Type = 0;  // 3: ranged
    float Range = 0.0f;
};

class GUnitCreatureTemplate : public GUnitBITemplate {
public:
    using GUnitBITemplate::GUnitBITemplate;
    bool IsCreature() const override { return true; }
    GUnitCreatureTemplate* AsCreature() override { return this; }
    const GUnitCreatureTemplate* AsCreature() const override { return this; }
    uint32_t GetClassMask() const override { return MAPCLASS_CREATURE; }
    float FormationSpacing = 0.0f;  // spacing used by formations; 0: the collision radius
    float PathingRadius = 8.0f;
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
    // Move orders to a point: the path is already in Path when they run.
    virtual bool MoveTo(float x, float y, int32_t level, bool run, bool attack_on_sight, uint32_t formation_id)
    {
        return false;
    }
    virtual bool ClickOnLocation(float x, float y, int32_t level, bool run, uint32_t formation_id)
    {
        return false;
    }
    virtual void SetStance(int32_t stance) { Stance = stance; }
    // Attack orders and the reach they work with.
    virtual float EffectiveRange() const { return 0.0f; }
    virtual float GetSightRange() const { return View; }
    virtual bool ChargeObject(GMapObjectBase* target, bool run, bool unlimited, bool keep_flag) { return false; }
    virtual bool ChargeBattalion(GBattalion* target, bool run, bool unlimited, bool keep_flag) { return false; }
    virtual bool MoveToTarget(const gpath_point& end, GMapObjectBase* target, bool run, bool reserve,
                              bool attack_on_sight)
    {
        return false;
    }
    const WeaponData* CurrentWeapon() const
    {
        return CurWeapon >= 0 && static_cast<size_t>(CurWeapon) < Weapon.size() ? &Weapon[CurWeapon] : nullptr;
    }

    float HitPoints = 0.0f;
    float HitPointCap = 0.0f;
    float Fatigue = 0.0f;
    float FatigueCap = 0.0f;
    int32_t Stance = 5;
    int32_t CurWeapon = 0;
    GCreatureAction Action;
    std::vector<WeaponData> Weapon;
    // The creature's path and the facing it takes on arrival.
    std::vector<gpath_point> Path;
    float PathEndFacing[2] = {0.0f, 0.0f};
};
