/*
 * Paints the terrain layers as 64 x 64 RGBA texels and returns them as named DDS files. For each
 * look in the table, paint asks fractal for a noise value per texel; fractal sums three sizes of
 * value_noise, which blends hashed lattice values. The texels then pass through mip_chain and
 * dds_rgba. Nothing is kept between calls, so a texture depends only on its table row and the
 * constants here.
 */
#include "tools/terrain_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/asset_writer.h"

namespace assets {

namespace {

constexpr uint32_t texture_side = 64;

// A hash of a lattice point to 0..1; the same on every machine.
float lattice(int32_t x, int32_t y, uint32_t seed)
{
    // Unsigned products wrap by definition; in signed arithmetic these multiplications could
    // overflow, which is undefined.
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

// Smooth value noise of the given period (texels), tiling over the texture.
float value_noise(uint32_t x, uint32_t y, uint32_t period, uint32_t seed)
{
    // The period must divide 64 for the texture to tile, and a period above 64 would leave no
    // cells and a division by zero in at(). With period 16 there are 4 cells: texel 63 lies in
    // cell 3, whose right neighbour 4 wraps to 0.
    const uint32_t cells = texture_side / period;
    const float fx = static_cast<float>(x % period) / static_cast<float>(period);
    const float fy = static_cast<float>(y % period) / static_cast<float>(period);
    const int32_t cx = static_cast<int32_t>(x / period), cy = static_cast<int32_t>(y / period);
    auto at = [&](int32_t i, int32_t j) {
        return lattice(i % static_cast<int32_t>(cells), j % static_cast<int32_t>(cells), seed);
    };
    // The smoothed fraction has slope 0 at both ends, so no crease shows at cell borders; 0.25
    // becomes 0.15625.
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
    const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Three octaves, 0..1.
float fractal(uint32_t x, uint32_t y, uint32_t seed)
{
    // The weights add up to 7, so the division keeps the sum within 0..1.
    return (value_noise(x, y, 32, seed) * 4.0f + value_noise(x, y, 16, seed + 1) * 2.0f +
            value_noise(x, y, 4, seed + 2)) /
           7.0f;
}

struct layer_look {
    const char* name;
    float base[3];
    float spread[3]; // added times (noise - 0.5) x 2
    // Painting uses seed to seed + 2, + 7 to + 9 and + 11 to + 13, so colour, seams and alpha get
    // separate noise.
    uint32_t seed;
    bool streaks;    // rock: darker seams where the noise crosses its middle
};

unsigned char byte(float v) { return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L)); }

std::string paint(const layer_look& look)
{
    std::string texels;
    texels.reserve(texture_side * texture_side * 4);
    for (uint32_t y = 0; y < texture_side; ++y)
        for (uint32_t x = 0; x < texture_side; ++x) {
            const float n = fractal(x, y, look.seed) * 2.0f - 1.0f;
            float shade = 1.0f;
            if (look.streaks) {
                const float m = std::fabs(fractal(x, y, look.seed + 7) - 0.5f);
                // The shade rises from 0.6 at the seam's middle to 1 at distance 0.04, so the seam
                // has no hard edge; 0.02 gives 0.8.
                shade = m < 0.04f ? 0.6f + 10.0f * m : 1.0f;
            }
            const float alpha = 0.5f + 0.5f * fractal(x, y, look.seed + 11);
            for (int k = 0; k < 3; ++k)
                texels.push_back(static_cast<char>(byte((look.base[k] + look.spread[k] * n) * shade)));
            texels.push_back(static_cast<char>(byte(alpha * 255.0f)));
        }
    return texels;
}

// The mip chain down to 1 x 1, each level the box mean of the one above.
std::vector<std::string> mip_chain(std::string level)
{
    std::vector<std::string> levels{level};
    for (uint32_t side = texture_side; side > 1; side /= 2) {
        const uint32_t half = side / 2;
        std::string next(half * half * 4, '\0');
        for (uint32_t y = 0; y < half; ++y)
            for (uint32_t x = 0; x < half; ++x)
                for (uint32_t k = 0; k < 4; ++k) {
                    // Adding 2 before the division rounds to nearest: 1, 2, 2, 2 sum to 7 and give
                    // 2. Four times 255 still gives 255.
                    uint32_t sum = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx)
                            sum += static_cast<unsigned char>(
                                levels.back()[((2 * y + dy) * side + 2 * x + dx) * 4 + k]);
                    next[(y * half + x) * 4 + k] = static_cast<char>((sum + 2) / 4);
                }
        levels.push_back(next);
    }
    return levels;
}

} // namespace

std::vector<std::pair<std::string, std::string>> terrain_layer_textures()
{
    const layer_look looks[] = {
        {"Grass", {74.0f, 112.0f, 46.0f}, {18.0f, 26.0f, 12.0f}, 101, false},
        {"Rock", {126.0f, 120.0f, 110.0f}, {30.0f, 28.0f, 26.0f}, 202, true},
        {"Mud", {112.0f, 92.0f, 62.0f}, {22.0f, 18.0f, 14.0f}, 303, false},
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (const layer_look& look : looks)
        out.emplace_back(std::string("Art/Textures/Terrain/") + look.name + ".dds",
                         dds_rgba(texture_side, texture_side, mip_chain(paint(look))));
    return out;
}

} // namespace assets
