// The fog of war of one map: one bit per 16 x 16-unit cell, 1 = hidden from
// the local player, packed eight to a byte from the lowest bit, row-major.
// Made all hidden with its map; the per-tick reveal comes with the map tick.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class dxrender_target;

class fog_of_war_t {
public:
    // A fog of width x height cells, every one hidden.
    fog_of_war_t(int32_t width, int32_t height);

    bool IsHidden(int32_t column, int32_t row) const
    {
        const uint32_t k = static_cast<uint32_t>(row) * static_cast<uint32_t>(width) + static_cast<uint32_t>(column);
        return (bits[k / 8] >> (k % 8)) & 1;
    }

    int32_t cells_per_height_cell = 2;
    float cells_per_unit = 0.0625f;
    float cell_size = 16.0f;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bits;
    uint32_t bit_count = 0;
    std::shared_ptr<dxrender_target> texture; // made on first use by the renderer
};
