// The game's owner availability rule: a teleporter may be used while its owner
// is a bare-interactive unit whose garrison has room.
//
// The path map does not see the game. The game's map gives its path map an
// owner test (cpath_owner_test) that finds the owner among its scenario's
// objects and applies this rule to the owner's garrison numbers.
#pragma once

#include <cstdint>

struct cpath_garrison_numbers {
    uint32_t garrison_count = 0;
    uint32_t second_count = 0;
    uint32_t first_limit = 0;   // the template's first garrison limit
    uint32_t second_limit = 0;  // the template's second garrison limit
};

// The garrison-room rule on known numbers.
bool cpath_garrison_has_room(const cpath_garrison_numbers& numbers, int32_t argument);
