// Placeholder until the buildings are built.
#pragma once

#include "game/unit_bi.h"

class GUnitBuildingTemplate : public GUnitBITemplate {};

class GUnitBuilding : public GUnitBI {};
