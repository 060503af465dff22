// The battalion family ("BattalionTemplate", "Battalion"). A battalion
// template is a creature template, so its table starts as a copy of the
// creature family's; a battalion is no map object, so its object table is
// its own. Battalion handles carry the battalion's ID, resolved in the
// running scenario's battalion table on every access.
#pragma once

#include "bindings/arg_helpers.h"
#include "bindings/bind_creature.h"
#include "game/battalion.h"
#include "game/formation.h"
#include "script/handle_names.h"

struct BattalionFamily {
    using Base = LuaNoBaseFamily;
    using TemplateBase = CreatureFamily;
    using Template = GBattalionTemplate;
    using Object = GBattalion;
    static constexpr const char* TemplateTypeName = "BattalionTemplate";
    static constexpr const char* ObjectTypeName = lua_type::Battalion;
    static constexpr const char* Kind = "Battalion";
    static constexpr bool UnknownTemplateReadsNil = true;
    static Object* FindObject(uint32_t id) { return LuaFindBattalion(id); }
    static Template* FindTemplate(uint32_t serial)
    {
        return dynamic_cast<GBattalionTemplate*>(GMapObjectBaseTemplate::FindBySerial(serial));
    }
    static Template* TemplateOf(Object* object) { return object->BattalionTemplate(); }
    static const CLuaObjectRef* CustomPropertiesOf(Object* object) { return &object->CustomProperties; }
};

// The receivers of battalion methods: a live "Battalion", a "BattalionTemplate".
template <>
struct LuaSelf<GBattalion> : LuaFamilySelf<BattalionFamily> {};
template <>
struct LuaSelf<GBattalionTemplate> {
    static GBattalionTemplate* Get(LuaState* L)
    {
        return LuaCheckSelfOfType<GBattalionTemplate>(L, "BattalionTemplate", BattalionFamily::FindTemplate);
    }
};

// A "Battalion" handle of the battalion, or nil for none.
int LuaPushBattalion(LuaState* L, const GBattalion* battalion);

// Registers the family after the creature family, with NewBattalionTemplate and ValidBattalion.
void LuaSetUp_Battalion(LuaState* L);
