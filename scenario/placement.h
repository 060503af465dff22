// Object creation and placement on a map: the load flags, and the small
// lookups the creation code shares. Whether a new object's OnCreation runs at
// once or after the load is the engine's creation-event stack, which the
// scenario reads through its host (GScenario::CreationFiresNow). The map's own creation and
// placement members are declared in ai_map.h and built in placement.cpp.
//
// Threads: creation runs on the step thread (scripts, spawning) or on the main
// thread during a load, never both at once; the load flags follow that rule.
#pragma once

#include "game/map_object_base.h"
#include "game/orientation.h"
#include "scenario/object_id_table.h"

#include <cstdint>

class GUnitCreature;

// The two load bytes.
struct GLoadFlags {
    uint8_t loading = 0;           // the map-object scripts of a load (or a map copy) run
    uint8_t creation_disabled = 0; // DisableCreation() ran in "ScenarioProperties.txt"
};
GLoadFlags& load_flags();

// The clearance radius a battalion's centre is placed with: (max(1, trunc(path size / 8)) + 1) x 8.
float BattalionClearance(float path_size);

// True when x, y or the level differ.
bool PointDiffers(float stored_x, float stored_y, int32_t stored_level, float x, float y, int32_t level);

// The creature of that ID, or null (ID 0, none, or another kind).
GUnitCreature* FindUnitCreatureByID(const GObjectIDTable<GMapObjectBase>& table, uint32_t id);
