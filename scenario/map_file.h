// The binary map file: name length (u32), name bytes, W (u32), H (u32), then
// (W + 1) x (H + 1) 16-bit heights, 16 layers of one byte per vertex and one
// 12-byte water record per vertex; little-endian, no padding, no magic.
// One reader and one writer, shared by the map, the map copy and the tools.
#pragma once

#include "scenario/ai_map.h"

#include <cstdint>
#include <string>
#include <vector>

struct GMapBinHeader {
    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The name is read in pieces, so a damaged length allocates no more than the
// file holds before the past-end exception.
GMapBinHeader ReadMapBinHeader(stx::abstract_reader& reader);
// The three per-vertex arrays, each resized to vertex_count.
void ReadMapBinArrays(stx::abstract_reader& reader, uint32_t vertex_count, std::vector<int16_t>& heights,
                      std::vector<uint8_t> (&layers)[GAIMap::layer_count], std::vector<GWaterRecord>& water);
// Writes exactly what the vectors hold; neither checks nor pads.
void WriteMapBin(stx::abstract_writer& writer, const std::string& name, uint32_t width, uint32_t height,
                 const std::vector<int16_t>& heights, const std::vector<uint8_t> (&layers)[GAIMap::layer_count],
                 const std::vector<GWaterRecord>& water);
