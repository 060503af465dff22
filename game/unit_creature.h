// Placeholder until the creatures are built.
#pragma once

#include "game/unit_bi.h"

class GUnitCreature : public GUnitBI {};
