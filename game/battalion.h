// Placeholder until the battalions are built: identity, owner and custom properties.
#pragma once

#include "script/object_ref.h"

#include <cstdint>

class GBattalion {
public:
    virtual ~GBattalion() = default;

    uint32_t ID = 0;
    int32_t Player = 0; // the owning slot
    CLuaObjectRef CustomProperties;
};
