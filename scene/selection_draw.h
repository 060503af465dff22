// What the scene draws of the local player's selection, filled by the player
// at the buffer swap: plain data, so that the scene needs nothing of the game.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class GFXMapObjectBase;

// The selection drawing data of one scene buffer, stamped with the player:
// the selected IDs with the union and the intersection of their templates'
// target masks, the rally points of selected buildings and the destinations
// of moving entries.
struct GSelectionDrawInfo {
    struct point {
        uint32_t ID = 0;
        float X = 0.0f, Y = 0.0f, Z = 0.0f;
    };
    int32_t Player = -1;
    std::vector<uint32_t> IDs;
    // The twins of the buffer being swapped in, under their objects' IDs.
    std::vector<std::pair<uint32_t, GFXMapObjectBase*>> Twins;
    uint32_t IncludeSubTypes = 0;
    uint32_t ExcludeSubTypes = 0xFFFFFFFFu;
    std::vector<point> RallyPoints;
    std::vector<point> Destinations;
};
