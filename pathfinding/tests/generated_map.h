// A cluttered map for the search tests and the benchmark: scattered blocks and
// discs, thin walls, and closed pockets (walled squares whose inside no unit
// outside can reach). The same seed always gives the same map.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "pathfinding/pathmap.h"

namespace generated_map {

struct pocket {
    int32_t x0, y0, x1, y1;  // the open inside
};

// A random cell of level 0 where the size class fits.
inline cpath_level_cell passable_cell(const cpathmap& map, std::mt19937& random, int32_t size_class)
{
    for (;;) {
        const cpath_level_cell cell{static_cast<int32_t>(random() % static_cast<uint32_t>(map.width)),
                                    static_cast<int32_t>(random() % static_cast<uint32_t>(map.height)), 0};
        if (map.grids[0].get(cell.x, cell.y) >= size_class)
            return cell;
    }
}

// Draws the clutter onto level 0.
inline std::vector<pocket> draw(cpathmap& map, uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int32_t low, int32_t high) {  // inclusive
        return low + static_cast<int32_t>(random() % static_cast<uint32_t>(high - low + 1));
    };
    cpath_grid& ground = map.level_grids[0];
    const int32_t w = map.width, h = map.height;
    const int32_t area = w * h;
    for (int32_t i = 0; i < area / 400; ++i) {
        const int32_t x = pick(0, w - 1), y = pick(0, h - 1);
        ground.fill_rect(x, y, x + pick(1, 6), y + pick(1, 6), 0);
    }
    ground.set_clip(0, 0, w, h);
    for (int32_t i = 0; i < area / 1600; ++i)
        ground.fill_disc({static_cast<float>(pick(0, w - 1)) + 0.5f, static_cast<float>(pick(0, h - 1)) + 0.5f},
                         static_cast<float>(pick(1, 4)), 0);
    for (int32_t i = 0; i < area / 2000; ++i) {
        const int32_t x = pick(0, w - 1), y = pick(0, h - 1), length = pick(8, 40);
        if (random() % 2 == 0)
            ground.fill_rect(x, y, x + length, y + 1, 0);
        else
            ground.fill_rect(x, y, x + 1, y + length, 0);
    }
    std::vector<pocket> pockets;
    for (int32_t i = 0; i < area / 16384 + 1; ++i) {
        const int32_t size = pick(6, 14);
        const int32_t x = pick(2, w - size - 3), y = pick(2, h - size - 3);
        ground.fill_rect(x - 1, y - 1, x + size + 1, y + size + 1, 0);
        ground.fill_rect(x, y, x + size, y + size, 4);
        pockets.push_back({x, y, x + size, y + size});
    }
    return pockets;
}

// Draws the clutter and rebuilds the whole map.
inline std::vector<pocket> fill(cpathmap& map, uint32_t seed)
{
    std::vector<pocket> pockets = draw(map, seed);
    map.rebuild_region(0, 0, map.width, map.height, {}, {});
    return pockets;
}

} // namespace generated_map
