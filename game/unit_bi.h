// Placeholder until the bare-interactive units are built: the class exists so
// that argument checks can tell interactive objects from the others.
#pragma once

#include "game/map_object_base.h"

class GUnitBI : public GMapObjectBase {};
