// The sample battle's models and their textures: a footman and an archer at
// the size their templates give (radius 6, height 16), skinned to the two
// bones of "Models/BannerWave" (the body on bone 0; the weapon arm on bone 1,
// which the animation swings about the unit's vertical axis), and the wooden
// bridge whose deck and ramps lie where its walk mesh carries units.
// Model axes: x forward, y to the left, z up.
#pragma once

#include <string>

#include "tools/asset_writer.h"

namespace assets {

mesh_spec footman(); // "v003ANMB"
mesh_spec archer();  // "v003ANMB"
mesh_spec bridge();  // "v002STMB", box and radii fitted

// DDS files with every mip level: the units' four colour bands (skin,
// clothing, metal or light leather, dark leather or wood) side by side along
// u, and the bridge's planks.
std::string footman_texture();
std::string archer_texture();
std::string wood_texture();

} // namespace assets
