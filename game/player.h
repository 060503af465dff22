// Placeholder until the players are built: slot index and custom properties.
#pragma once

#include "script/object_ref.h"

class GPlayer {
public:
    virtual ~GPlayer() = default;

    int Index = 0;
    CLuaObjectRef CustomProperties;
};
