// Placeholder until the battalions are built: identity and custom properties.
#pragma once

#include "script/object_ref.h"

#include <cstdint>

class GBattalion {
public:
    virtual ~GBattalion() = default;

    uint32_t ID = 0;
    CLuaObjectRef CustomProperties;
};
