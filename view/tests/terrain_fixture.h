// The terrain passes' test fixture: the 48-byte vertex as the map writes
// it, flat chunks and a camera straight down on them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "scene/terrain_vertices.h"

namespace terrain_fixture {

struct vertex {
    int16_t x, y, z, w;
    float normal[3];
    float inv_fog_range;
    float inv_turbulence_range;
    uint8_t water_color[4];
    uint8_t thresholds[16];
};
static_assert(sizeof(vertex) == 48);

// The chunks of a map `across` chunks wide and one down, flat at height z
// with every layer absent and no water (w = z - 8).
inline std::shared_ptr<GTerrainVertexBuffer> flat_map(int across, int16_t z)
{
    auto map = std::make_shared<GTerrainVertexBuffer>(static_cast<uint32_t>(across) * 289u);
    for (int k = 0; k < across; ++k)
        for (int r = 0; r < 17; ++r)
            for (int c = 0; c < 17; ++c) {
                vertex v{};
                v.x = static_cast<int16_t>((k * 16 + c) * 32);
                v.y = static_cast<int16_t>(r * 32);
                v.z = z;
                v.w = static_cast<int16_t>(z - 8);
                v.normal[2] = 1.0f;
                v.inv_fog_range = 1.0f;
                v.inv_turbulence_range = 1.0f;
                std::fill(v.thresholds, v.thresholds + 16, uint8_t(255));
                std::memcpy(map->bytes.data() + (size_t(k) * 289 + r * 17 + c) * 48, &v, 48);
            }
    return map;
}

inline vertex& at(GTerrainVertexBuffer& map, int chunk, int index)
{
    return *reinterpret_cast<vertex*>(map.bytes.data() + (size_t(chunk) * 289 + index) * 48);
}

template <class F>
void each_vertex(GTerrainVertexBuffer& map, int chunk, F&& f)
{
    for (int i = 0; i < 289; ++i)
        f(at(map, chunk, i));
    map.MarkDirty(static_cast<uint32_t>(chunk));
}

// Looks straight down on world x0..x0 + width, y 0..512 (y down the target):
// height 0 at depth 0.5, higher nearer.
inline void top_down(float rows[4][4], float x0, float width)
{
    const float m[4][4] = {{2.0f / width, 0, 0, -2.0f * x0 / width - 1.0f},
                           {0, -2.0f / 512.0f, 0, 1.0f},
                           {0, 0, -1.0f / 4096.0f, 0.5f},
                           {0, 0, 0, 1}};
    std::memcpy(rows, m, sizeof m);
}

} // namespace terrain_fixture
