// Placeholder until the buildings are built.
#pragma once

#include "game/unit_bi.h"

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
};
