/*
 * Fills a square RGBA texture with two waves per texel, each as an amplitude byte and a phase
 * byte. Each wave's amplitude and phase are disturbed by value noise interpolated from hashed
 * lattice points. Lattice coordinates and phases both wrap at the texture's side, so opposite
 * edges meet without a seam. The bytes are then wrapped as a one-image DDS under its resource
 * name.
 */
#include "tools/water_texture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/asset_writer.h"

namespace assets {

namespace {

constexpr uint32_t side = water_texture_side;
constexpr uint32_t period = 32; // noise lattice spacing, texels
constexpr uint32_t cells = side / period;

// A hash of a lattice point to 0..1; the same on every machine.
float lattice(uint32_t x, uint32_t y, uint32_t seed)
{
    // The modulo makes the lattice tile: with 8 cells, point 8 hashes as point 0.
    uint32_t h = (x % cells) * 0x9E3779B1u ^ (y % cells) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

// Smooth value noise, 0..1, tiling over the texture.
float noise(uint32_t x, uint32_t y, uint32_t seed)
{
    const uint32_t cx = x / period, cy = y / period;
    const float fx = static_cast<float>(x % period) / period, fy = static_cast<float>(y % period) / period;
    // Smoothstep weights flatten the slope at lattice points, hiding the grid.
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = lattice(cx, cy, seed) + (lattice(cx + 1, cy, seed) - lattice(cx, cy, seed)) * sx;
    const float bottom =
        lattice(cx, cy + 1, seed) + (lattice(cx + 1, cy + 1, seed) - lattice(cx, cy + 1, seed)) * sx;
    return top + (bottom - top) * sy;
}

struct wave {
    int32_t kx, ky;       // whole turns across the texture
    float amplitude, vary; // amplitude + vary x (noise - 0.5) x 2
    uint32_t seed;
};

char byte(float v) { return static_cast<char>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }

} // namespace

std::string water_height_texels()
{
    const wave waves[2] = {{3, 5, 0.05f, 0.03f, 71}, {-6, 2, 0.03f, 0.02f, 83}};
    std::string texels;
    texels.reserve(side * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            for (const wave& w : waves) {
                // The first wave's amplitude thus stays within 0.02 to 0.08.
                const float a = w.amplitude + w.vary * (noise(x, y, w.seed) * 2.0f - 1.0f);
                // Whole wave vectors keep the phase continuous across the edges.
                const int32_t turns = w.kx * static_cast<int32_t>(x) + w.ky * static_cast<int32_t>(y);
                // The remainder of a negative number is negative in C++, so the side is added:
                // -1530 gives -250, then 6.
                const float along = static_cast<float>(((turns % int32_t(side)) + int32_t(side)) % int32_t(side)) / side;
                float phase = along + 0.25f * noise(x, y, w.seed + 1);
                // The bend can push the phase past 1; only the fraction is kept.
                phase -= std::floor(phase);
                texels.push_back(byte(a));
                texels.push_back(byte(phase));
            }
    return texels;
}

std::pair<std::string, std::string> water_height_texture()
{
    return {"Resource/Terrain/Water.dds", dds_rgba(side, side, {water_height_texels()})};
}

} // namespace assets
