/*
 * Builds a minimal map file in memory, with its integers in little-endian order, and writes it
 * below a temporary folder.
 */
#include "testsupport/scenario_files.h"

#include <cstdint>

namespace testsupport {

namespace {

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

std::string flat_map_bin(const std::string& name, uint32_t width, uint32_t height)
{
    // Corners, one more than the cells on each side: 16 x 16 cells have 17 x 17 = 289.
    const size_t vertices = size_t(width + 1) * (height + 1);
    std::string out;
    put32(out, static_cast<uint32_t>(name.size()));
    out += name;
    put32(out, width);
    put32(out, height);
    // 2 + 16 zero bytes per vertex: 289 vertices take 578 + 4624 = 5202 bytes.
    out.append(vertices * 2 + vertices * 16, '\0'); // heights, then the 16 layers
    const char dry[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0x01, static_cast<char>(0xF0), 0, 0};
    for (size_t i = 0; i < vertices; ++i)
        out.append(dry, sizeof dry);
    return out;
}

void write_scenario_folder(const temp_dir& dir, const std::string& folder)
{
    dir.write(folder + "/MapBin0.map", flat_map_bin("Map"));
}

} // namespace testsupport
