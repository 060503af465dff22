#include "pathfinding/owner_availability.h"

#include <atomic>

namespace {

std::atomic<cpath_garrison_lookup> installed_lookup{nullptr};

} // namespace

void cpath_install_garrison_lookup(cpath_garrison_lookup lookup)
{
    installed_lookup.store(lookup);
}

// A non-zero argument asks about the second limit alone; argument 0 counts the
// unit's second count against the first limit. All compares are unsigned.
bool cpath_garrison_has_room(const cpath_garrison_numbers& n, int32_t argument)
{
    if (argument != 0)
        return n.garrison_count < n.second_limit;
    return n.garrison_count + n.second_count < n.first_limit;
}

bool cpath_game_owner_test(uint32_t owner_id, int32_t argument)
{
    const cpath_garrison_lookup lookup = installed_lookup.load();
    cpath_garrison_numbers numbers;
    if (lookup == nullptr || !lookup(owner_id, numbers))
        return false;
    return cpath_garrison_has_room(numbers, argument);
}
