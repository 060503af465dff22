// The fog of war of one map: one bit per 16 x 16-unit cell, 1 = hidden from
// the local player, packed eight to a byte from the lowest bit, row-major.
// Made all hidden with its map and rebuilt from scratch by every map tick.
//
// Threads: reveal_disc may run on several threads at once on one fog; a byte
// wholly inside a disc row is stored as 0 (every writer stores the same value)
// and a byte shared with cells outside the row is cleared by an atomic AND, so
// no cleared bit is ever lost. Nothing else may run while discs are revealed.
// get_texture belongs to the render thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class dxdevice;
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

    // Clears the cells of the disc of radius r around (cx, cy), world units.
    void reveal_disc(float r, float cx, float cy);
    // Every cell hidden again.
    void hide_all();
    // The fog's render target (one 8-bit channel, width x height), made on the first call.
    std::shared_ptr<dxrender_target> get_texture(dxdevice& device);

    int32_t cells_per_height_cell = 2;
    float cells_per_unit = 0.0625f;
    float cell_size = 16.0f;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bits;
    uint32_t bit_count = 0;
    std::shared_ptr<dxrender_target> texture; // made on first use by the renderer

private:
    void clear_bits(uint32_t first, uint32_t end);
};
