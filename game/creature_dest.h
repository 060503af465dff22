// Placeholder until the creatures are built: the destination record a sector
// keeps in its per-level destination lists.
#pragma once

#include <cstdint>

class GAIMapSector;

struct GCreatureDest {
    GCreatureDest* next = nullptr;     // toward newer records
    GCreatureDest* previous = nullptr; // toward older records
    float x = 0.0f;
    float y = 0.0f;
    int32_t level = 0;
    float radius = 0.0f;
    GAIMapSector* sector = nullptr;
};
