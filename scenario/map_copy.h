// Map copy: the first map of another scenario stamped into a map of the
// running one, its terrain placed at a point and turned by quarter turns, its
// objects recreated by that scenario's sector scripts through the map's
// placement transform.
//
// Runs inside a script call on the thread that owns the main script state.
// The whole source map file is read and checked before anything changes.
#pragma once

#include "util/exception.h"

#include <cstdint>
#include <string>

class GAIMap;

struct GMapCopyParameters {
    std::string name; // the source scenario, without ".vyrscn"
    int32_t rotation = 0; // quarter turns; taken modulo 4 into 0..3
    int32_t cx = 0, cy = 0; // the destination of the source's centre, height cells
    bool copy_terrain = false; // the 16 splatter layers
    bool copy_heights = false;
    bool copy_water = false;
    bool keep_script_names = false;
    bool update_path_map = false;
};

// What the copy covers, in destination height cells: the source's w x h, the
// turned extent ow x oh and its corner (bx, by).
struct GMapCopyExtent {
    int32_t w = 0, h = 0, bx = 0, by = 0, ow = 0, oh = 0;
};

// A source map file that is cut short, damaged or of a size the map refuses.
class GMapCopyException : public stx::stream_exception<GMapCopyException> {};

// Rotation r (any integer) as 0..3.
int32_t MapCopyQuarterTurns(int32_t rotation);
