// Stand-in for a map of the scenario until the scenario subsystem is built:
// its two render-side scenes, one per scene buffer.
#pragma once

#include "view/map_scene.h"

class GAIMap {
public:
    GAIMap() { scenes[1].buffer = 1; }
    GFXMapScene scenes[2];
};
