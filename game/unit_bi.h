// Placeholder until the bare-interactive units are built: the class exists so
// that argument checks can tell interactive objects from the others; the
// owning player, view values and targeting the map searches use; the hit
// points, defence and damage entry the weapons strike.
#pragma once

#include "game/unit_object.h"

class GUnitCreature;

inline constexpr int damage_type_count = 7;
inline constexpr int attack_type_count = 4;

class GUnitBITemplate : public GUnitObjectTemplate {
public:
    using GUnitObjectTemplate::GUnitObjectTemplate;
    bool IsBI() const override { return true; }
    GUnitBITemplate* AsBI() override { return this; }
    const GUnitBITemplate* AsBI() const override { return this; }
    uint32_t GetClassMask() const override { return MAPCLASS_BI; }
    static constexpr int resource_count = 16;
    bool ResourceDropOff[resource_count] = {};
    float FogofWarView = 0.0f;
    int32_t PlayerCounts[30] = {}; // objects of this template per player slot
    int32_t PopValue = 0;
    int32_t PopCapValue = 0;
    uint32_t TargetExcludeSubTypes = 0xFFFFFFFFu;
    uint32_t TargetIncludeSubTypes = 0;
};

class GUnitBI : public GUnitObject {
public:
    int32_t Player = 0;
    float View = 0.0f;
    float ViewHeightBonus = 0.0f;

    bool IsBI() const override { return true; }
    GUnitBI* AsBI() override { return this; }
    const GUnitBI* AsBI() const override { return this; }
    int32_t GetPlayer() const override { return Player; }
    virtual bool CanTarget(const GUnitBI* other) const { return true; }
    bool IsAlive() const override { return HitPoints > 0; }
    virtual void GetVelocity(float out[3]) const { out[0] = out[1] = out[2] = 0.0f; }
    // What a strike or projectile hit tells the struck unit; units do nothing.
    virtual void OnAttacked(GUnitCreature* attacker, bool hit, int32_t kind) {}
    // One hit; the damage model (absorption, resistance, death) comes with the units.
    void DoWeaponDamage(const int32_t damage[damage_type_count])
    {
        for (int i = 0; i < damage_type_count && HitPoints > 0; ++i)
            if (damage[i] > 0)
                HitPoints -= damage[i];
    }
    // The "OnStruck" event comes with the units.
    void OnStruck(GUnitCreature* attacker) {}

    int32_t HitPoints = 0;
    int32_t DefenceRating = 0;
    uint8_t DefenceBonus[attack_type_count] = {};

    // Calls the template's OnSpeak handler with the kind unless garrisoned.
    virtual void OnSpeak(int kind) {}
    // Takes the creature into the garrison (it leaves the map with flag 0x20);
    // false when full. The stand-in has no room.
    virtual bool AddGarrisonUnit(GUnitCreature* unit, uint32_t step) { return false; }
};
