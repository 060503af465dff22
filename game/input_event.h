// Stand-in for a player's input of one step until the input events are built:
// the event type alone (0 is the empty event of an idle online turn).
#pragma once

#include <cstdint>

struct GInputEvent {
    int32_t type = 0;
};
