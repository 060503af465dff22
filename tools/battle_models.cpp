#include "tools/battle_models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace assets {

namespace {

using point = std::array<float, 3>;

// Eight corners, numbered x + 2y + 4z by which end of each axis they lie on;
// a box is the plain case, a ramp or a leaning rail moves its corners.
using solid = std::array<point, 8>;

solid box(point lo, point hi)
{
    solid s;
    for (int c = 0; c < 8; ++c)
        s[c] = {c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]};
    return s;
}

// A slab that runs along x from x0 to x1 over the full width y0..y1, its top
// falling from top0 to top1, thick below the top.
solid slope(float x0, float x1, float y0, float y1, float top0, float top1, float thick)
{
    solid s = box({x0, y0, 0}, {x1, y1, 0});
    for (int c = 0; c < 8; ++c) {
        const float top = c & 1 ? top1 : top0;
        s[c][2] = c & 4 ? top : top - thick;
    }
    return s;
}

point sub(const point& a, const point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
point cross(const point& a, const point& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const point& a, const point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A face's four corners in grid order: 0-1 and 2-3 are opposite edges, the
// triangles 0 1 2 and 1 3 2.
struct face {
    std::array<point, 4> corners;
    point normal; // unit, outward
};

std::vector<face> faces_of(const solid& s)
{
    static const int quads[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5},
                                    {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};
    point centre{0, 0, 0};
    for (const point& p : s)
        for (int k = 0; k < 3; ++k)
            centre[k] += p[k] / 8;
    std::vector<face> out;
    for (const auto& q : quads) {
        face f;
        for (int i = 0; i < 4; ++i)
            f.corners[i] = s[q[i]];
        point n = cross(sub(f.corners[1], f.corners[0]), sub(f.corners[2], f.corners[0]));
        point mid{0, 0, 0};
        for (const point& p : f.corners)
            for (int k = 0; k < 3; ++k)
                mid[k] += p[k] / 4;
        if (dot(n, sub(mid, centre)) < 0) {
            std::swap(f.corners[1], f.corners[2]);
            n = {-n[0], -n[1], -n[2]};
        }
        const float length = std::sqrt(dot(n, n));
        if (length == 0)
            continue; // a face pressed flat
        f.normal = {n[0] / length, n[1] / length, n[2] / length};
        out.push_back(f);
    }
    return out;
}

void push_quad(std::vector<uint16_t>& indices, size_t first)
{
    for (int i : {0, 1, 2, 1, 3, 2})
        indices.push_back(static_cast<uint16_t>(first + i));
}

// The units' texture: four bands side by side along u.
constexpr int band_count = 4;
enum band : int { skin, clothing, light, dark };

// A part of a unit: its solid, the bone that carries it and its colour band.
struct part {
    solid shape;
    uint8_t bone;
    band colour;
};

mesh_spec skinned(const std::vector<part>& parts)
{
    mesh_spec mesh;
    mesh.id = "v003ANMB";
    for (const part& p : parts) {
        // Each face takes the middle of its band, clear of the neighbours' texels.
        const float u0 = (static_cast<float>(p.colour) + 0.2f) / band_count;
        const float u1 = (static_cast<float>(p.colour) + 0.8f) / band_count;
        for (const face& f : faces_of(p.shape)) {
            const size_t first = mesh.animated_vertices.size();
            for (int i = 0; i < 4; ++i) {
                GMesh::GAnimatedVertex v{};
                for (int k = 0; k < 3; ++k) {
                    v.position[k] = f.corners[i][k];
                    v.normal[k] = f.normal[k];
                }
                v.uv[0] = i & 1 ? u1 : u0;
                v.uv[1] = i & 2 ? 0.9f : 0.1f;
                v.bone_ids[0] = static_cast<uint8_t>(3 * p.bone);
                v.bone_weights[0] = 255;
                mesh.animated_vertices.push_back(v);
            }
            push_quad(mesh.indices, first);
        }
    }
    // The same bone names as the animation they play.
    mesh.chunks = mesh_bone_names_chunk({{0, "pole"}, {1, "cloth"}});
    return mesh;
}

// Legs, body, head and arms of a unit; the right arm (at -y) on bone 1.
std::vector<part> figure(band legs, band hat)
{
    return {
        {box({-1.0f, -2.6f, 0.0f}, {1.0f, -0.4f, 6.0f}), 0, legs},
        {box({-1.0f, 0.4f, 0.0f}, {1.0f, 2.6f, 6.0f}), 0, legs},
        {box({-1.8f, -3.0f, 6.0f}, {1.8f, 3.0f, 12.0f}), 0, clothing},
        {box({-1.4f, -1.4f, 12.0f}, {1.4f, 1.4f, 14.6f}), 0, skin},
        {box({-1.7f, -1.7f, 14.4f}, {1.7f, 1.7f, 16.0f}), 0, hat},
        {box({-1.0f, 3.0f, 7.0f}, {1.0f, 4.2f, 11.6f}), 0, clothing},
        {box({-1.0f, -4.2f, 7.0f}, {1.0f, -3.0f, 11.6f}), 1, clothing},
    };
}

// A DDS file of RGBA texels (0 .. 255 as floats) with every mip level, each
// the mean of the 2 x 2 (or 2 x 1 at a side of one) texels above it.
std::string with_mips(std::vector<float> texels, uint32_t width, uint32_t height)
{
    std::vector<std::string> levels;
    uint32_t w = width, h = height;
    while (true) {
        std::string level(w * h * 4, '\0');
        for (size_t i = 0; i < level.size(); ++i)
            level[i] = static_cast<char>(static_cast<uint8_t>(std::lround(std::clamp(texels[i], 0.0f, 255.0f))));
        levels.push_back(level);
        if (w == 1 && h == 1)
            break;
        const uint32_t sx = w > 1 ? 2 : 1, sy = h > 1 ? 2 : 1, nw = w / sx, nh = h / sy;
        std::vector<float> next(nw * nh * 4);
        for (uint32_t y = 0; y < nh; ++y)
            for (uint32_t x = 0; x < nw; ++x)
                for (int k = 0; k < 4; ++k) {
                    float sum = 0;
                    for (uint32_t dy = 0; dy < sy; ++dy)
                        for (uint32_t dx = 0; dx < sx; ++dx)
                            sum += texels[((y * sy + dy) * w + x * sx + dx) * 4 + k];
                    next[(y * nw + x) * 4 + k] = sum / static_cast<float>(sx * sy);
                }
        texels = std::move(next);
        w = nw;
        h = nh;
    }
    return dds_rgba(width, height, levels);
}

// The units' texture: 16 texels per band across, 16 down, with a faint
// cross-grain so that the faces do not look flat.
using colour = std::array<uint8_t, 3>;

std::string banded_texture(const std::array<colour, band_count>& bands)
{
    const uint32_t width = 16 * band_count, height = 16;
    std::vector<float> texels(width * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const colour& c = bands[x / 16];
            const float shade = 0.92f + 0.08f * static_cast<float>((x * 7 + y * 3) % 5) / 4.0f;
            for (int k = 0; k < 3; ++k)
                texels[(y * width + x) * 4 + k] = static_cast<float>(c[k]) * shade;
            texels[(y * width + x) * 4 + 3] = 255;
        }
    return with_mips(std::move(texels), width, height);
}

} // namespace

mesh_spec footman()
{
    std::vector<part> parts = figure(dark, light);
    // A sword forward from the right hand, with its guard; a shield on the left arm.
    parts.push_back({box({1.0f, -4.0f, 8.6f}, {11.0f, -3.2f, 9.4f}), 1, light});
    parts.push_back({box({0.8f, -5.0f, 8.2f}, {1.4f, -2.2f, 9.8f}), 1, dark});
    parts.push_back({box({-2.2f, 4.2f, 5.0f}, {2.2f, 4.8f, 12.0f}), 0, light});
    return skinned(parts);
}

mesh_spec archer()
{
    std::vector<part> parts = figure(dark, clothing);
    // A bow held out before the right hand, its limbs bent back; a quiver on the back.
    parts.push_back({box({3.4f, -4.0f, 7.0f}, {4.2f, -3.2f, 12.0f}), 1, dark});
    parts.push_back({box({2.4f, -4.0f, 12.0f}, {3.4f, -3.2f, 15.4f}), 1, dark});
    parts.push_back({box({2.4f, -4.0f, 3.6f}, {3.4f, -3.2f, 7.0f}), 1, dark});
    parts.push_back({box({1.0f, -3.8f, 9.2f}, {3.4f, -3.4f, 9.6f}), 1, light});
    parts.push_back({box({-3.2f, -1.0f, 8.0f}, {-1.8f, 1.0f, 14.5f}), 0, light});
    return skinned(parts);
}

mesh_spec bridge()
{
    // The walk mesh: a deck 24 up over x -160..160 and y -40..40, ramps down
    // to the ground at x = -256 and 256. The deck's top meets it.
    std::vector<solid> solids = {
        box({-160, -40, 20}, {160, 40, 24}),
        slope(160, 256, -40, 40, 24, 0, 4),
        slope(-160, -256, -40, 40, 24, 0, 4),
    };
    // Rails on posts along both edges of the deck and the ramps.
    for (float side : {-1.0f, 1.0f}) {
        const float y0 = side < 0 ? -40.0f : 37.0f, y1 = y0 + 3.0f;
        solids.push_back(box({-160, y0, 30}, {160, y1, 33}));
        solids.push_back(slope(160, 248, y0, y1, 33, 10, 3));
        solids.push_back(slope(-160, -248, y0, y1, 33, 10, 3));
        for (int i = -4; i <= 4; ++i) {
            const float x = 40.0f * static_cast<float>(i);
            solids.push_back(box({x - 1.5f, y0, 24}, {x + 1.5f, y1, 30}));
        }
    }
    // Piers under the deck, down into the river bed.
    for (float x : {-100.0f, 0.0f, 100.0f})
        for (float y : {-30.0f, 30.0f})
            solids.push_back(box({x - 5, y - 5, -80}, {x + 5, y + 5, 20}));

    mesh_spec mesh;
    mesh.id = "v002STMB";
    for (const solid& s : solids)
        for (const face& f : faces_of(s)) {
            // Planks laid across the bridge: the texture's u runs along x.
            int axis = 0;
            for (int k = 1; k < 3; ++k)
                if (std::fabs(f.normal[k]) > std::fabs(f.normal[axis]))
                    axis = k;
            const int pu = axis == 0 ? 1 : 0, pv = axis == 2 ? 1 : 2;
            const size_t first = mesh.static_vertices.size();
            for (int i = 0; i < 4; ++i) {
                GMesh::GStaticVertex v{};
                for (int k = 0; k < 3; ++k) {
                    v.position[k] = f.corners[i][k];
                    v.normal[k] = f.normal[k];
                }
                v.uv[0] = f.corners[i][pu] / 32.0f;
                v.uv[1] = f.corners[i][pv] / 32.0f;
                mesh.static_vertices.push_back(v);
            }
            push_quad(mesh.indices, first);
        }
    fit_bounds(mesh);
    return mesh;
}

std::string footman_texture()
{
    return banded_texture({colour{205, 160, 125}, colour{150, 40, 35}, colour{175, 180, 190}, colour{85, 55, 35}});
}

std::string archer_texture()
{
    return banded_texture({colour{205, 160, 125}, colour{60, 115, 50}, colour{170, 135, 85}, colour{95, 60, 30}});
}

std::string wood_texture()
{
    // 64 x 64: eight planks of 8 rows, each its own tone, with a grain that
    // wanders along the plank and a dark gap below it. The noise is a fixed
    // integer hash.
    const uint32_t size = 64;
    auto hash = [](uint32_t v) {
        v ^= v >> 16;
        v *= 0x7feb352du;
        v ^= v >> 15;
        v *= 0x846ca68bu;
        v ^= v >> 16;
        return v;
    };
    std::vector<float> texels(size * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const uint32_t plank = y / 8, row = y % 8;
            const float tone = 0.85f + 0.3f * static_cast<float>(hash(plank * 97 + 13) % 100) / 100.0f;
            const float phase = static_cast<float>(hash(plank) % 64);
            // A triangle wave: plain arithmetic, the same bytes on every machine.
            const float t = (static_cast<float>(x) + phase) / 16.0f + static_cast<float>(row) * 0.2f;
            const float grain = std::fabs(2.0f * (t - std::floor(t)) - 1.0f);
            const float speck = static_cast<float>(hash(y * size + x) % 16) / 16.0f;
            float shade = tone * (0.8f + 0.14f * grain + 0.06f * speck);
            if (row == 7)
                shade *= 0.45f; // the gap between planks
            const float base[3] = {140, 95, 55};
            for (int k = 0; k < 3; ++k)
                texels[(y * size + x) * 4 + k] = base[k] * shade;
            texels[(y * size + x) * 4 + 3] = 255;
        }
    return with_mips(std::move(texels), size, size);
}

} // namespace assets
