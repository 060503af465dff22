// Placeholder until the players are built: slot index, custom properties and input events.
#pragma once

#include "game/input_event.h"
#include "script/object_ref.h"

#include <vector>

class GPlayer {
public:
    virtual ~GPlayer() = default;

    int Index = 0;
    CLuaObjectRef CustomProperties;
    std::vector<GInputEvent> InputEvents; // of the coming step
    float Color[3] = {0.0f, 0.0f, 0.0f};
};
