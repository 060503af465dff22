// The movements a twin interpolates between two steps: a straight move from
// the last step's position to this one's, and the same with a turn from the
// last facing to this one. A twin holds at most one; its setters on
// GFXMapObjectBase reuse the one it has when the exact kind matches.
#pragma once

#include "scene/render_twin.h"

class GFXMapObjectMovement_Strait : public GFXMapObjectMovement {
public:
    float from[3] = {0.0f, 0.0f, 0.0f};
    float to[3] = {0.0f, 0.0f, 0.0f};
};

class GFXMapObjectMovement_StraitAndTurning : public GFXMapObjectMovement_Strait {
public:
    float fromForward[3] = {1.0f, 0.0f, 0.0f};
    float toForward[3] = {1.0f, 0.0f, 0.0f};
};
