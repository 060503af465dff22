// The game's owner availability test: a teleporter may be used while its owner
// is a bare-interactive unit whose garrison has room.
//
// The path map does not see the scenario. The scenario side installs a lookup
// that finds the owner in the running scenario's object table and, for a
// GUnitBI, gives its garrison numbers. Until one is installed no owner is
// found and the test fails.
#pragma once

#include <cstdint>

struct cpath_garrison_numbers {
    uint32_t garrison_count = 0;
    uint32_t second_count = 0;
    uint32_t first_limit = 0;   // the template's first garrison limit
    uint32_t second_limit = 0;  // the template's second garrison limit
};

// False when no object has the id or it is not a bare-interactive unit.
using cpath_garrison_lookup = bool (*)(uint32_t owner_id, cpath_garrison_numbers& out);

// Threads: installed on the main or step thread before any search runs; read
// from any thread.
void cpath_install_garrison_lookup(cpath_garrison_lookup lookup);

// The garrison-room rule on known numbers.
bool cpath_garrison_has_room(const cpath_garrison_numbers& numbers, int32_t argument);

// The test every cpathmap installs.
bool cpath_game_owner_test(uint32_t owner_id, int32_t argument);
