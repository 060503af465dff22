/*
 * Builds the sky's sample files from formulas: a dome and a flat cloud sheet as meshes, a colour
 * table by hour and height, and a tiling cloud texture. sky_files calls the builders and pairs
 * their bytes with file names. The colour table comes from sky_at, which blends between the keys
 * of the day. The clouds come from four layers of value_noise over a hashed lattice. With no
 * random source or state carried over, a rebuild repeats the same pattern.
 */
#include "tools/sky_assets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace assets {

namespace {

constexpr uint32_t color_width = 64, color_height = 32;
constexpr uint32_t cloud_side = 256;

// Takes values already on the 0 to 255 scale and clamps what overshoots.
unsigned char byte(float v) { return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L)); }

// The sky at one hour: the horizon's colour and the zenith's.
struct sky_key {
    float hour;
    float horizon[3];
    float zenith[3];
};

// Through the day, wrapping at 24 hours.
const sky_key keys[] = {
    {0.0f, {22, 26, 52}, {4, 6, 20}},       {4.5f, {34, 34, 66}, {8, 10, 30}},
    {6.0f, {236, 150, 92}, {70, 88, 148}},  {8.0f, {200, 212, 232}, {78, 124, 204}},
    {12.0f, {186, 210, 240}, {48, 104, 212}}, {16.0f, {200, 210, 230}, {72, 118, 200}},
    {18.0f, {244, 138, 70}, {62, 70, 132}}, {19.5f, {44, 42, 82}, {12, 14, 38}},
};

// Blends linearly between the two keys around the hour. The hour must lie in 0 up to but not
// including 24; outside that no span matches and the outputs stay unset. The keys must stay sorted
// by hour and begin at 0.
void sky_at(float hour, float horizon[3], float zenith[3])
{
    const size_t n = sizeof keys / sizeof keys[0];
    for (size_t i = 0; i < n; ++i) {
        const sky_key& a = keys[i];
        const sky_key& b = keys[(i + 1) % n];
        // The last span runs over midnight, so the first key counts as hour 24 there. 21.75 lies
        // halfway from 19.5 to 24 and gives the horizon 33, 34, 67.
        const float end = i + 1 < n ? b.hour : b.hour + 24.0f;
        // A span holds its start but not its end, so an hour equal to a key's takes that key's
        // colours exactly.
        if (hour < a.hour || hour >= end)
            continue;
        const float f = (hour - a.hour) / (end - a.hour);
        for (int k = 0; k < 3; ++k) {
            horizon[k] = a.horizon[k] + (b.horizon[k] - a.horizon[k]) * f;
            zenith[k] = a.zenith[k] + (b.zenith[k] - a.zenith[k]) * f;
        }
        return;
    }
}

// A hash of a lattice point to 0..1; the same on every machine.
float lattice(uint32_t x, uint32_t y, uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, which is what makes the result repeatable. The
    // shifts below mix high bits into the low 16, the ones that are returned.
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

// Smooth value noise of that period (texels), tiling over the cloud texture.
float value_noise(uint32_t x, uint32_t y, uint32_t period, uint32_t seed)
{
    // The period must divide 256, or the last cell would be cut short and the tiling would show a
    // seam.
    const uint32_t cells = cloud_side / period;
    const float fx = static_cast<float>(x % period) / static_cast<float>(period);
    const float fy = static_cast<float>(y % period) / static_cast<float>(period);
    const uint32_t cx = x / period, cy = y / period;
    // The wrap makes the texture tile: with period 64 there are 4 cells, and the right neighbour
    // of cell 3 is cell 0.
    auto at = [&](uint32_t i, uint32_t j) { return lattice(i % cells, j % cells, seed); };
    // Smoothstep weights level the slope out at lattice points, so the cell borders do not show as
    // creases.
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
    const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
    return top + (bottom - top) * sy;
}

std::string cloud_texels()
{
    std::string texels;
    texels.reserve(cloud_side * cloud_side * 4);
    for (uint32_t y = 0; y < cloud_side; ++y)
        for (uint32_t x = 0; x < cloud_side; ++x) {
            // The weights halve with the period and add up to 15, so n stays within 0 to 1.
            // Separate seeds keep the layers from repeating one another's lattice.
            const float n = (value_noise(x, y, 64, 7) * 8.0f + value_noise(x, y, 32, 8) * 4.0f +
                             value_noise(x, y, 16, 9) * 2.0f + value_noise(x, y, 8, 10)) /
                            15.0f;
            // Noise up to 0.48 is open sky and 0.70 or more is full cloud. A value of 0.59 gives
            // cover 0.5, hence shade 235, blue 241 and alpha 115.
            const float cover = std::clamp((n - 0.48f) / 0.22f, 0.0f, 1.0f);
            const float shade = 255.0f - 40.0f * cover; // thicker cloud, greyer
            texels.push_back(static_cast<char>(byte(shade)));
            texels.push_back(static_cast<char>(byte(shade)));
            texels.push_back(static_cast<char>(byte(shade + 6.0f)));
            // Alpha eases in and out and stops at 230, so even the thickest cloud lets a little
            // sky through.
            texels.push_back(static_cast<char>(byte(cover * cover * (3.0f - 2.0f * cover) * 230.0f)));
        }
    return texels;
}

// The mip chain down to 1 x 1, each level the box mean of the one above.
std::vector<std::string> mip_chain(std::string level, uint32_t side)
{
    std::vector<std::string> levels{std::move(level)};
    // Expects a power-of-two side; 256 gives nine levels. The level above is read through
    // levels.back(), so the new one may be added only once it is complete.
    for (; side > 1; side /= 2) {
        const uint32_t half = side / 2;
        std::string next(half * half * 4, '\0');
        for (uint32_t y = 0; y < half; ++y)
            for (uint32_t x = 0; x < half; ++x)
                for (uint32_t k = 0; k < 4; ++k) {
                    uint32_t sum = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx)
                            sum += static_cast<unsigned char>(
                                levels.back()[((2 * y + dy) * side + 2 * x + dx) * 4 + k]);
                    next[(y * half + x) * 4 + k] = static_cast<char>((sum + 2) / 4);
                }
        levels.push_back(std::move(next));
    }
    return levels;
}

} // namespace

// A full unit sphere of 17 rings with 33 vertices each. That makes 561, well within the 16-bit
// indices; finer rings or segments must stay below 65536 vertices.
mesh_spec sky_color_dome()
{
    constexpr uint32_t segments = 32, rings = 16;
    const float pi = 3.14159265f;
    mesh_spec mesh;
    for (uint32_t r = 0; r <= rings; ++r) {
        const float latitude = -pi / 2 + pi * static_cast<float>(r) / rings;
        for (uint32_t s = 0; s <= segments; ++s) {
            // The last column repeats the first one's position exactly, since s % segments brings
            // it back to angle 0, but has u = 1. The seam closes without the texture running
            // backwards across the last segment.
            const float longitude = 2 * pi * static_cast<float>(s % segments) / segments;
            GMesh::GStaticVertex v{};
            v.position[0] = std::cos(latitude) * std::cos(longitude);
            v.position[1] = std::cos(latitude) * std::sin(longitude);
            v.position[2] = std::sin(latitude);
            for (int k = 0; k < 3; ++k)
                v.normal[k] = -v.position[k]; // seen from inside
            v.uv[0] = static_cast<float>(s) / segments;
            v.uv[1] = 1.0f - static_cast<float>(r) / rings;
            mesh.static_vertices.push_back(v);
        }
    }
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < segments; ++s) {
            // Corners of one patch: a and b on this ring, c and d on the next. For r = 1, s = 0
            // they are 33, 34, 66 and 67. At the poles one of the two triangles shrinks to
            // nothing, which draws no pixels.
            const uint16_t a = static_cast<uint16_t>(r * (segments + 1) + s);
            const uint16_t b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + segments + 1);
            const uint16_t d = static_cast<uint16_t>(c + 1);
            for (uint16_t i : {a, c, b, b, c, d})
                mesh.indices.push_back(i);
        }
    fit_bounds(mesh);
    return mesh;
}

// A flat grid of 16 by 16 quads at z = 0, spanning -1 to 1 both ways, with the texture laid across
// it once.
mesh_spec cloud_plane()
{
    constexpr uint32_t quads = 16;
    mesh_spec mesh;
    for (uint32_t j = 0; j <= quads; ++j)
        for (uint32_t i = 0; i <= quads; ++i) {
            GMesh::GStaticVertex v{};
            // The 8 is half of quads, so that i = 16 lands on 1. It has to change along with
            // quads.
            v.position[0] = -1.0f + static_cast<float>(i) / 8.0f;
            v.position[1] = -1.0f + static_cast<float>(j) / 8.0f;
            v.normal[2] = -1.0f; // seen from below
            v.uv[0] = static_cast<float>(i) / quads;
            v.uv[1] = static_cast<float>(j) / quads;
            mesh.static_vertices.push_back(v);
        }
    for (uint32_t j = 0; j < quads; ++j)
        for (uint32_t i = 0; i < quads; ++i) {
            // Rows are 17 vertices long, so the first quad has the corners 0, 1, 17 and 18. Both
            // triangles share the diagonal from a to d.
            const uint16_t a = static_cast<uint16_t>(j * (quads + 1) + i);
            const uint16_t b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + quads + 1);
            const uint16_t d = static_cast<uint16_t>(c + 1);
            for (uint16_t k : {a, b, d, a, d, c})
                mesh.indices.push_back(k);
        }
    fit_bounds(mesh);
    return mesh;
}

// One column per step of the day and one row per step of height, starting next to the horizon's
// colour and ending next to the zenith's.
std::string sky_color_texels()
{
    std::string texels;
    texels.reserve(color_width * color_height * 4);
    for (uint32_t y = 0; y < color_height; ++y) {
        const float v = (static_cast<float>(y) + 0.5f) / color_height;
        // The root moves quickly at first: in row 8, about a quarter of the way down, the blend is
        // already just past half.
        const float up = std::sqrt(v); // the horizon's colour stays close to it
        for (uint32_t x = 0; x < color_width; ++x) {
            // The table starts at six in the morning and a column covers 0.375 hours. Column 47 is
            // 23.8125; column 48 comes to 24.1875 and is wrapped to 0.1875, as sky_at needs an
            // hour below 24.
            float hour = 6.0f + 24.0f * (static_cast<float>(x) + 0.5f) / color_width;
            if (hour >= 24.0f)
                hour -= 24.0f;
            float horizon[3], zenith[3];
            sky_at(hour, horizon, zenith);
            for (int k = 0; k < 3; ++k)
                texels.push_back(static_cast<char>(byte(horizon[k] + (zenith[k] - horizon[k]) * up)));
            texels.push_back(static_cast<char>(255));
        }
    }
    return texels;
}

std::vector<std::pair<std::string, std::string>> sky_files()
{
    // The sizes passed to dds_rgba must match those the texel builders used. The cloud texture
    // carries a mip chain, the colour table just its one level.
    const std::string folder = "Resource/Gaia/SkyDome/";
    return {
        {folder + "SkyColorDome.vym", mesh_file(sky_color_dome())},
        {folder + "CloudPlane.vym", mesh_file(cloud_plane())},
        {folder + "SkyColorSetA.dds", dds_rgba(color_width, color_height, {sky_color_texels()})},
        {folder + "CloudPatternB.dds", dds_rgba(cloud_side, cloud_side, mip_chain(cloud_texels(), cloud_side))},
    };
}

} // namespace assets
