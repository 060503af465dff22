// The combat members of the creature family: the weapon lists ("WeaponList",
// "WeaponTemplateList"), the first weapon's properties, the attack orders,
// the scripted strikes and the projectiles a creature fires.
#pragma once

#include "bindings/bind_family.h"
#include "game/unit_creature.h"

// Members of the creature template and creature tables.
void RegisterCreatureCombatTemplate(LuaInterfacePropertyManager<GUnitCreatureTemplate>& t);
void RegisterCreatureCombatObject(LuaInterfacePropertyManager<GUnitCreature>& o);
// The two weapon-list handle types.
void LuaSetUp_WeaponLists(LuaState* L);
