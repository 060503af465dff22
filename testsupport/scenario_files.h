// The smallest scenario the loader accepts, written by hand: a folder holding
// one flat, dry 16 x 16-cell map as "MapBin0.map".
#pragma once

#include "testsupport/temp_dir.h"

#include <cstdint>
#include <string>

namespace testsupport {

// The bytes of a flat, dry map file of width x height cells (multiples of 16).
std::string flat_map_bin(const std::string& name, uint32_t width = 16, uint32_t height = 16);
// folder/MapBin0.map below the temporary folder.
void write_scenario_folder(const temp_dir& dir, const std::string& folder);

} // namespace testsupport
