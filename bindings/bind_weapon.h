// The weapon family: "Weapon" handles on a creature's weapons and
// "WeaponTemplate" handles on a creature template's weapon templates, and
// the global table AttackType. A weapon handle names its owner and place
// (game/weapon.h), so one kept past its creature, or past a growth of its
// template's list, raises "Attempt to access Weapon that no longer exists".
#pragma once

#include "bindings/bind_family.h"
#include "bindings/game_sources.h"
#include "game/weapon.h"

struct WeaponFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = WeaponData;
    static constexpr const char* TypeName = "Weapon";
    static constexpr const char* Kind = "Weapon";
    static Receiver* Find(uint64_t payload) { return FindWeapon(LuaRunningScenario(), payload); }
    static const CLuaObjectRef* CustomPropertiesOf(Receiver*) { return nullptr; }
};

struct WeaponTemplateFamily {
    using Base = WeaponFamily;
    using Receiver = GCreatureWeapon;
    static constexpr const char* TypeName = "WeaponTemplate";
    static constexpr const char* Kind = "Weapon";
    static Receiver* Find(uint64_t payload) { return FindWeaponTemplate(payload); }
    static const CLuaObjectRef* CustomPropertiesOf(Receiver*) { return nullptr; }
};

// Slot pos (0-based) as a "Weapon" handle whose weapon still exists, else the
// argument type error wanting "Weapon"; owner gets the weapon's creature.
WeaponData* LuaCheckWeaponArg(LuaState* L, int pos, int n, GUnitCreature** owner = nullptr);

// Also registers the creature family's weapon-list handle types
// ("WeaponList", "WeaponTemplateList"; bind_creature_combat.cpp).
void LuaSetUp_Weapon(LuaState* L);
void LuaSetUp_WeaponLists(LuaState* L);
