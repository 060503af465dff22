// The creature family ("CreatureObjectTemplate", "CreatureObject"), derived
// from the bare-interactive one, with the CombatStance table and the four
// built-in stance actioners.
#pragma once

#include "bindings/bind_bi.h"
#include "game/unit_creature.h"

struct CreatureFamily {
    using Base = BIFamily;
    using Template = GUnitCreatureTemplate;
    using Object = GUnitCreature;
    static constexpr const char* TemplateTypeName = "CreatureObjectTemplate";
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

// Registers the family, its constructors and tables, then the weapon family.
void LuaSetUp_Creature(LuaState* L);
