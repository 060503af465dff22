// Placeholder until the players are built: slot index, custom properties and input events.
#pragma once

#include "game/input_event.h"
#include "script/handle_serials.h"
#include "script/object_ref.h"

#include <cstdint>
#include <vector>

class GUnitBI;

// "Player" handles carry the player's serial.
class GPlayer : public LuaSerialNamed<GPlayer> {
public:
    virtual ~GPlayer() = default;

    int Index = 0;
    CLuaObjectRef CustomProperties;
    // Replaces one unit by another in the selection and the groups (not built
    // yet: the last replacement is kept).
    void ReplaceSelectedUnit(GUnitBI* old_unit, GUnitBI* new_unit)
    {
        replaced_from = old_unit;
        replaced_to = new_unit;
    }
    GUnitBI* replaced_from = nullptr;
    GUnitBI* replaced_to = nullptr;
    std::vector<GInputEvent> InputEvents; // of the coming step
    float Color[3] = {0.0f, 0.0f, 0.0f};
    // Per slot: 0 enemy, 1 neutral, 2 ally.
    uint8_t Relations[30] = {};
    bool ShareView[30] = {};
};
