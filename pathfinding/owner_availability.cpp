#include "pathfinding/owner_availability.h"

// A non-zero argument asks about the second limit alone; argument 0 counts the
// unit's second count against the first limit. All compares are unsigned.
bool cpath_garrison_has_room(const cpath_garrison_numbers& n, int32_t argument)
{
    if (argument != 0)
        return n.garrison_count < n.second_limit;
    return n.garrison_count + n.second_count < n.first_limit;
}
