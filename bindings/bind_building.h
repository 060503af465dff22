// The building family ("BuildingObjectTemplate", "BuildingObject"), derived
// from the bare-interactive one.
#pragma once

#include "bindings/bind_bi.h"
#include "game/unit_building.h"

// Compile-time description that the generic set-up, template creation and receiver check are
// instantiated with. Base links buildings to the bare-interactive family.
struct BuildingFamily {
    using Base = BIFamily;
    using Template = GUnitBuildingTemplate;
    using Object = GUnitBuilding;
    static constexpr const char* TemplateTypeName = "BuildingObjectTemplate";
    static constexpr const char* ObjectTypeName = "BuildingObject";
    static constexpr const char* ObjectErrorName = "UnitBuilding";
    static constexpr const char* Kind = "Building";
    // The cast checks the real type, so an ID that belongs to another kind of object gives null
    // instead of a wrongly typed pointer.
    static Object* FindObject(uint32_t id) { return dynamic_cast<GUnitBuilding*>(LuaFindMapObject(id)); }
    static Template* FindTemplate(uint32_t serial)
    {
        return dynamic_cast<GUnitBuildingTemplate*>(GMapObjectBaseTemplate::FindBySerial(serial));
    }
    static Template* TemplateOf(Object* object) { return object->BuildingTemplate(); }
    static const CLuaObjectRef* CustomPropertiesOf(Object* object) { return &object->CustomProperties; }
};

// The receiver of a building method: a live "BuildingObject".
template <>
struct LuaSelf<GUnitBuilding> : LuaFamilySelf<BuildingFamily> {};

void LuaSetUp_Building(LuaState* L);
