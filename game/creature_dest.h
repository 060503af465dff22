// The destination record of a creature: where it is heading, kept in the
// per-level destination lists of the sector that holds the point so that
// others can see which spots are taken. The creature owns it; the sector
// only links it.
#pragma once

#include <cstdint>

class GAIMap;
class GAIMapSector;
class GUnitCreature;

struct GCreatureDest {
    GCreatureDest* next = nullptr;     // toward newer records
    GCreatureDest* previous = nullptr; // toward older records
    float x = 0.0f;
    float y = 0.0f;
    int32_t level = 0;
    float radius = 0.0f;
    GAIMapSector* sector = nullptr;

    // Into the list of the sector at (x, y); nothing off the map.
    void Link(GAIMap& map);
    void MoveTo(GAIMap& map, float to_x, float to_y, int32_t to_level, GUnitCreature* creature);
    // Out of its sector's list.
    void Unlink(GAIMap& map, GUnitCreature* creature);
};
