/*
 * Paints small white textures by formula and packs them as DDS files under their data folder
 * names. The painters walk the texels row by row, measure a distance from the texel's centre or
 * border, and turn it into alpha, which texel appends as RGBA bytes. The dot and the smoke then go
 * through mip_chain; the cross and the frustum keep a single level.
 */
#include "tools/minimap_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/asset_writer.h"

namespace assets {

namespace {

constexpr uint32_t dot_side = 16;
constexpr uint32_t x_side = 32;
constexpr uint32_t frustum_side = 128;

// Rounds to the nearest step and clamps: 0.12 gives 30.6 and so 31, and anything above 1 gives
// 255.
char byte(float v) { return static_cast<char>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }

void texel(std::string& texels, float grey, float alpha)
{
    texels.push_back(byte(grey));
    texels.push_back(byte(grey));
    texels.push_back(byte(grey));
    texels.push_back(byte(alpha));
}

// 0 outside, 1 inside, a one-texel ramp between: how much of a texel whose
// centre lies `distance` inside an edge is covered.
float coverage(float distance) { return std::clamp(distance + 0.5f, 0.0f, 1.0f); }

// Each level the box mean of the one above, down to 1 x 1.
std::vector<std::string> mip_chain(std::string level, uint32_t side)
{
    // The side must be a power of two for the halving to pair up all texels. A side of 16 gives
    // five levels: 16, 8, 4, 2 and 1.
    std::vector<std::string> levels{std::move(level)};
    for (; side > 1; side /= 2) {
        // Taken anew on each pass, because the push_back below may move the levels and leave an
        // older reference dangling.
        const std::string& above = levels.back();
        const uint32_t half = side / 2;
        std::string next(half * half * 4, '\0');
        for (uint32_t y = 0; y < half; ++y)
            for (uint32_t x = 0; x < half; ++x)
                for (uint32_t k = 0; k < 4; ++k) {
                    uint32_t sum = 0;
                    // The cast matters where char is signed, as 255 would otherwise add -1. Adding
                    // 2 before dividing rounds to nearest: 255, 255, 255 and 0 sum to 765 and give
                    // 191.
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx)
                            sum += static_cast<unsigned char>(above[((2 * y + dy) * side + 2 * x + dx) * 4 + k]);
                    next[(y * half + x) * 4 + k] = static_cast<char>((sum + 2) / 4);
                }
        levels.push_back(std::move(next));
    }
    return levels;
}

} // namespace

std::string minimap_dot_texels()
{
    // The radius of 7.5 makes the ramp reach zero at distance 8, just at the texture's border, so
    // the round edge is not cut off.
    const float centre = dot_side / 2.0f, outer = dot_side / 2.0f - 0.5f;
    std::string texels;
    for (uint32_t y = 0; y < dot_side; ++y)
        for (uint32_t x = 0; x < dot_side; ++x)
            texel(texels, 1.0f, coverage(outer - std::hypot(x + 0.5f - centre, y + 0.5f - centre)));
    return texels;
}

std::string minimap_x_texels()
{
    const float half_width = 2.0f, end = x_side / 2.0f - 2.0f;
    std::string texels;
    for (uint32_t y = 0; y < x_side; ++y)
        for (uint32_t x = 0; x < x_side; ++x) {
            // Offsets from the middle, taken at texel centres, so they run from -15.5 to 15.5.
            const float u = x + 0.5f - x_side / 2.0f, v = y + 0.5f - x_side / 2.0f;
            // Distance from each diagonal, the strokes cut square at their ends.
            const float across = std::min(std::abs(u - v), std::abs(u + v)) / std::sqrt(2.0f);
            // The larger offset grows towards the border. On a diagonal 13.5 is still fully
            // covered and 14.5 not at all, which leaves two clear texels around the cross.
            const float along = std::max(std::abs(u), std::abs(v));
            texel(texels, 1.0f, std::min(coverage(half_width - across), coverage(end - along)));
        }
    return texels;
}

std::string minimap_frustum_texels()
{
    constexpr uint32_t frame = 4;
    std::string texels;
    for (uint32_t y = 0; y < frustum_side; ++y)
        for (uint32_t x = 0; x < frustum_side; ++x) {
            // Whole texels to the nearest border, 0 on the outermost ring, so 0 to 3 form the
            // frame.
            const uint32_t edge = std::min({x, y, frustum_side - 1 - x, frustum_side - 1 - y});
            texel(texels, 1.0f, edge < frame ? 0.9f : 0.12f);
        }
    return texels;
}

std::vector<std::pair<std::string, std::string>> minimap_textures()
{
    return {
        {"Art/Interface/MiniMapDot.dds", dds_rgba(dot_side, dot_side, mip_chain(minimap_dot_texels(), dot_side))},
        {"Art/Interface/MiniMapX.dds", dds_rgba(x_side, x_side, {minimap_x_texels()})},
        {"Art/Minimaps/frustum/1.dds", dds_rgba(frustum_side, frustum_side, {minimap_frustum_texels()})},
    };
}

std::string smoke_particle_texels()
{
    constexpr uint32_t side = 32;
    std::string texels;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // Distance from the middle as a share of half the side. It passes 1 in the corners,
            // where the clamp below holds alpha at 0.
            const float r = std::hypot(x + 0.5f - side / 2.0f, y + 0.5f - side / 2.0f) / (side / 2.0f);
            const float fall = std::clamp(1.0f - r, 0.0f, 1.0f);
            // Smoothstep, flat at both ends, so neither the middle nor the rim shows a crease: a
            // fall of 0.75 gives about 0.84.
            texel(texels, 1.0f, fall * fall * (3.0f - 2.0f * fall));
        }
    return texels;
}

std::pair<std::string, std::string> smoke_particle_texture()
{
    // Both 32s must match side in smoke_particle_texels, as they tell how its bytes divide into
    // rows.
    return {"Resource/Other/Particle/Smoke.dds", dds_rgba(32, 32, mip_chain(smoke_particle_texels(), 32))};
}

} // namespace assets
