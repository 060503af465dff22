// The CPU-side memory of a map's terrain vertices: 289 vertices of 48 bytes
// per render cell, cell k at vertices 289 k to 289 k + 288. The map writes a
// cell's vertices when it rebuilds the cell's terrain and marks the cell
// dirty; the renderer copies the dirty cells into its vertex buffer and
// clears their marks. A new buffer has every cell dirty.
//
// Threads: the map writes and the renderer uploads on the main thread,
// between steps and in frames, never at once.
#pragma once

#include <cstdint>
#include <vector>

struct GTerrainVertexBuffer {
    static constexpr uint32_t vertex_size = 48;
    static constexpr uint32_t chunk_vertices = 289;
    explicit GTerrainVertexBuffer(uint32_t count)
        : vertex_count(count), bytes(size_t(count) * vertex_size), dirty(count / chunk_vertices, 1), dirty_count(count / chunk_vertices)
    {
    }
    uint32_t ChunkCount() const { return static_cast<uint32_t>(dirty.size()); }
    void MarkDirty(uint32_t chunk)
    {
        if (chunk < dirty.size() && !dirty[chunk]) {
            dirty[chunk] = 1;
            ++dirty_count;
        }
    }
    void ClearDirty(uint32_t chunk)
    {
        if (chunk < dirty.size() && dirty[chunk]) {
            dirty[chunk] = 0;
            --dirty_count;
        }
    }

    uint32_t vertex_count;
    std::vector<uint8_t> bytes;
    // One mark per render cell: 1 while its vertices are not uploaded.
    std::vector<uint8_t> dirty;
    uint32_t dirty_count = 0;
};
