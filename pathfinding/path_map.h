// Stand-in for the path map of a map until path finding is built: its grid
// size and walk-mesh span, and no walk meshes (every height query answers NaN).
#pragma once

#include <cmath>
#include <cstdint>

class gpathmap {
public:
    gpathmap(int32_t cells_across, int32_t cells_down, float world_width, float world_height)
        : cells_across(cells_across), cells_down(cells_down), world_width(world_width), world_height(world_height)
    {
    }

    // The height of the walk mesh under (x, y) on that level; NaN where there is none.
    float walk_mesh_height(float x, float y, int32_t level) const { return std::nanf(""); }

    int32_t cells_across;
    int32_t cells_down;
    float world_width;
    float world_height;
};
