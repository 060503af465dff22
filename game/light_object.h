// Placeholder until the lights are built: what the sector bounds read.
#pragma once

#include "game/map_object_base.h"

class GLightObject : public GMapObjectBase {
public:
    float Color[3] = {1.0f, 1.0f, 1.0f};
    float Intensity = 0.0f;
    float Cap = 0.0f;
};
