// Placeholder until the markers are built: reveal radius and player.
#pragma once

#include "game/map_object_base.h"

class GMarkerObject : public GMapObjectBase {
public:
    float View = 0.0f;
    int32_t Player = 0;
};
