// Placeholder until the creatures are built: battalion membership, the
// current target, the last passable position, the action bits, the
// destination record and the stops and path requests the map code makes; the
// weapon lists, the current weapon and the "OnAttack" handler.
#pragma once

#include "game/creature_dest.h"
#include "game/unit_bi.h"
#include "game/weapon.h"
#include "pathfinding/gpathmap.h"

#include <algorithm>

#include <memory>
#include <vector>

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
    float PathingRadius = 0.0f;
    float FormationSpacing = 0.0f;  // spacing used by formations; 0: the collision radius
    CLuaObjectRef OnIdle;
    // At least one weapon, built with the defaults.
    std::vector<GCreatureWeapon> Weapon = std::vector<GCreatureWeapon>(1);
    int32_t DefaultWeapon = 0;
    CLuaObjectRef OnAttack;
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t player) override;
};

class GUnitCreature : public GUnitBI {
public:
    GUnitCreature() = default;
    GUnitCreature(GAIMap* map, GUnitBITemplate* t, uint32_t id, float x, float y, uint32_t level, float hover,
                  const float forward[3], const float up[3], int32_t player)
        : GUnitBI(map, t, id, x, y, level, hover, forward, up, player)
    {
        RegisterWithOwner();
    }
    GMapObjectList& SectorList(GAIMapSector& sector) const override;
    bool IsCreature() const override { return true; }
    GUnitCreature* AsCreature() override { return this; }
    const GUnitCreature* AsCreature() const override { return this; }
    GUnitCreatureTemplate* CreatureTemplate() const { return Template ? Template->AsCreature() : nullptr; }
    std::shared_ptr<GBattalion> Battalion;
    std::vector<WeaponData> Weapon; // copied from the template's weapons
    int32_t CurWeapon = 0;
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
    // Stops the creature unless garrisoned: action cleared, destination record
    // moved to where it stands, "OnIdle" fired.
    virtual void SetIdle(LuaState* L)
    {
        if (Flags & Garrisoned)
            return;
        ActionFlags = 0;
        if (Dest) {
            Dest->x = X;
            Dest->y = Y;
            Dest->level = static_cast<int32_t>(MapLevel);
        }
        SetIdle();
        if (GUnitCreatureTemplate* t = Template ? Template->AsCreature() : nullptr)
            CallEvent(L, "OnIdle", t->OnIdle);
    }
    // A path to (x, y, level); the stand-in finds none.
    virtual bool FindPath(float x, float y, int32_t level, bool run) { return false; }
    // The radius the path map tests: pathing radius x the larger horizontal scale.
    float PathRadius() const
    {
        const GUnitCreatureTemplate* t = Template ? Template->AsCreature() : nullptr;
        return t ? t->PathingRadius * std::max(Scale[0], Scale[1]) : 0.0f;
    }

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

    // The creature's path and the facing it takes on arrival.
    std::vector<gpath_point> Path;
    float PathEndFacing[2] = {0.0f, 0.0f};

    // Action bits: 0x2 move to location (also "run" for path requests), 0x4 move to target, 0x8 charge.
    uint32_t ActionFlags = 0;
    GCreatureDest* Dest = nullptr; // linked into a sector's destination list
    // The wait count of the first queued task, null when there is none.
    virtual int32_t* FirstTaskWaitCount() { return nullptr; }
    // Drops the creature's destination record (entering a garrison).
    virtual void DropDest() {}
};

inline GMapObjectBase* GUnitCreatureTemplate::NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level,
                                                        float hover, const float forward[3], const float up[3],
                                                        int32_t player)
{
    return new GUnitCreature(map, this, id, x, y, level, hover, forward, up, OwnerOf(player));
}
