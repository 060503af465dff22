// Placeholder until the buildings are built.
#pragma once

#include "game/unit_bi.h"
#include "pathfinding/gpathmap.h"

#include <string>

class GUnitBuildingTemplate : public GUnitBITemplate {
public:
    using GUnitBITemplate::GUnitBITemplate;
    bool IsBuilding() const override { return true; }
    uint32_t GetClassMask() const override { return MAPCLASS_BUILDING; }
};

class GUnitBuilding : public GUnitBI {
public:
    bool IsBuilding() const override { return true; }
    GUnitBuilding* AsBuilding() override { return this; }
    const GUnitBuilding* AsBuilding() const override { return this; }
    // Removes the last queued gestation entry of that name.
    virtual void RemoveGestatingUnit(const std::string& name) {}
    // Level -1: no rally point.
    gpath_location RallyLocation{-1.0f, -1.0f, -1};
};
