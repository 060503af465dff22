// The water height texture of the sample data, "Resource/Terrain/Water":
// 256 x 256 RGBA texels, one level, tiling. Each texel holds two waves,
// amplitude in red and blue and phase (in turns) in green and alpha, which
// the water's normal-map pass animates (docs/rendering.md). The phases run
// along two whole-number wave vectors, so the waves tile, bent by a seeded
// tiling noise so that they do not look ruled.
#pragma once

#include <string>
#include <utility>

namespace assets {

inline constexpr unsigned water_texture_side = 256;

// The RGBA bytes, row by row.
std::string water_height_texels();
// (name under the data folder, DDS bytes).
std::pair<std::string, std::string> water_height_texture();

} // namespace assets
