// The creature family ("CreatureObjectTemplate", "CreatureObject"), derived
// from the bare-interactive one, with the CombatStance table and the four
// built-in stance actioners.
//
// The template handle reads an unknown name as nil and names its errors
// "CreatureTemplate". The object methods live in three files: orders and
// state tests (bind_creature_orders.cpp), the setters the saved creature
// statements call (bind_creature_restore.cpp) and the combat names, which the
// weapon combat registers through RegisterCreatureCombatMethods.
#pragma once

#include "bindings/bind_bi.h"
#include "game/unit_creature.h"
#include "scenario/sim_host.h"

struct CreatureFamily {
    using Base = BIFamily;
    using Template = GUnitCreatureTemplate;
    using Object = GUnitCreature;
    static constexpr const char* TemplateTypeName = "CreatureObjectTemplate";
    static constexpr const char* TemplateErrorName = "CreatureTemplate";
    static constexpr bool UnknownTemplateReadsNil = true;
    static constexpr const char* ObjectTypeName = "CreatureObject";
    static constexpr const char* Kind = "Creature";
    static Object* FindObject(uint32_t id) { return dynamic_cast<GUnitCreature*>(LuaFindMapObject(id)); }
    static Template* FindTemplate(uint32_t serial)
    {
        return dynamic_cast<GUnitCreatureTemplate*>(GMapObjectBaseTemplate::FindBySerial(serial));
    }
    static Template* TemplateOf(Object* object) { return object->CreatureTemplate(); }
    static const CLuaObjectRef* CustomPropertiesOf(Object* object) { return &object->CustomProperties; }
};

// The receiver of a creature method: a live "CreatureObject" handle, else the
// self-parameter error naming "CreatureObject".
template <>
struct LuaSelf<GUnitCreature> : LuaFamilySelf<CreatureFamily> {};
// The receiver of a creature template method: a creature or battalion
// template, else the self-parameter error naming "CreatureTemplate".
template <>
struct LuaSelf<GUnitCreatureTemplate> {
    static GUnitCreatureTemplate* Get(LuaState* L);
};

// The object methods of the family, registered by its set-up in this order.
void RegisterCreatureOrders(LuaInterfacePropertyManager<GUnitCreature>& objects);
void RegisterCreatureRestoreSetters(LuaInterfacePropertyManager<GUnitCreature>& objects);
// The combat names: the weapon lists (`Weapon` of templates and objects),
// the attack orders, the scripted strikes and the projectiles.
void RegisterCreatureCombatMethods(LuaInterfacePropertyManager<GUnitCreatureTemplate>& templates,
                                   LuaInterfacePropertyManager<GUnitCreature>& objects);

// Registers the family, its constructors and tables, then the weapon family.
void LuaSetUp_Creature(LuaState* L);
// The stance actioners, natives that set the stance of the unit they are
// given: references made on L that any state may call.
GStanceFunctions LuaStanceActioners(LuaState* L);
