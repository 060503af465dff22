// Placeholder until the lights are built: what the sector bounds read.
#pragma once

#include "game/map_object_base.h"

class GLightObject : public GMapObjectBase {
public:
    bool IsLight() const override { return true; }
    GLightObject* AsLight() override { return this; }
    const GLightObject* AsLight() const override { return this; }

protected:
    // Made only by the kinds under test until the lights come.
    GLightObject() = default;

public:
    float Color[3] = {1.0f, 1.0f, 1.0f};
    float Intensity = 0.0f;
    float Cap = 0.0f;
};
