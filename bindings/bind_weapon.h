// The weapon family: "Weapon" handles on a creature's weapons and
// "WeaponTemplate" handles on a creature template's weapon templates, and
// the global table AttackType. A weapon handle names its owner and place
// (game/weapon.h), so one kept past its creature, or past a growth of its
// template's list, raises "Attempt to access Weapon that no longer exists".
#pragma once

#include "bindings/game_sources.h"
#include "script/args.h"
#include "script/bind_family.h"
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

// A "Weapon" argument whose weapon still exists, else the argument type error
// wanting "Weapon": a.Read<WeaponData*>(), or a.Read<LuaWeaponArg>() for the
// weapon with its creature.
struct LuaWeaponArg {
    WeaponData* weapon = nullptr;
    GUnitCreature* owner = nullptr;
};
template <>
struct LuaArgReader<LuaWeaponArg> {
    static LuaWeaponArg Read(const LuaArg& arg);
};
template <>
struct LuaArgReader<WeaponData*> {
    static WeaponData* Read(const LuaArg& arg) { return LuaArgReader<LuaWeaponArg>::Read(arg).weapon; }
};

// Also registers the creature family's weapon-list handle types
// ("WeaponList", "WeaponTemplateList"; bind_creature_combat.cpp).
void LuaSetUp_Weapon(LuaState* L);
void LuaSetUp_WeaponLists(LuaState* L);
