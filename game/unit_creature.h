// Placeholder until the creatures are built: battalion membership, the
// current target and the last passable position the map code reads; the
// weapon lists, the current weapon and the "OnAttack" handler.
#pragma once

#include "game/unit_bi.h"
#include "game/weapon.h"

#include <memory>
#include <vector>

class GBattalion;

class GUnitCreatureTemplate : public GUnitBITemplate {
public:
    using GUnitBITemplate::GUnitBITemplate;
    bool IsCreature() const override { return true; }
    GUnitCreatureTemplate* AsCreature() override { return this; }
    const GUnitCreatureTemplate* AsCreature() const override { return this; }
    uint32_t GetClassMask() const override { return MAPCLASS_CREATURE; }
    // At least one weapon, built with the defaults.
    std::vector<GCreatureWeapon> Weapon = std::vector<GCreatureWeapon>(1);
    int32_t DefaultWeapon = 0;
    CLuaObjectRef OnAttack;
};

class GUnitCreature : public GUnitBI {
public:
    bool IsCreature() const override { return true; }
    GUnitCreature* AsCreature() override { return this; }
    const GUnitCreature* AsCreature() const override { return this; }
    GUnitCreatureTemplate* CreatureTemplate() const { return Template ? Template->AsCreature() : nullptr; }
    std::shared_ptr<GBattalion> Battalion;
    std::vector<WeaponData> Weapon; // copied from the template's weapons
    int32_t CurWeapon = 0;
    float LastPassableX = 0.0f;
    float LastPassableY = 0.0f;

    // The object the creature attacks, or none.
    virtual GMapObjectBase* CurrentTarget() const { return nullptr; }
    // Stops the creature (path and action cleared).
    virtual void SetIdle() {}
};
