// The sky of the sample data: the colour dome and cloud plane meshes and the
// colour and cloud textures, under "Resource/Gaia/SkyDome/".
//
// - SkyColorDome: the unit sphere, 32 segments round by 16 rings from the
//   south pole to the north pole.
// - CloudPlane: the square -1..1 in x and y at z 0 as 16 x 16 quads of side
//   0.125; vertex (i, j) at (-1 + i / 8, -1 + j / 8), number 17 j + i; each
//   quad split along the diagonal from its lowest corner (x and y smallest)
//   to its highest. The sky fades the clouds out toward radius 1.
// - SkyColorSetA: 64 x 32 texels, the day across (u = (hour - 6) / 24, so
//   column 0 is dawn, 16 noon, 32 dusk, 48 midnight) and the height of the
//   direction down (row 0 the horizon, the last row the zenith).
// - CloudPatternB: 256 x 256 texels with its mip chain, white clouds whose
//   alpha is a tiling value noise cut at its middle.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/asset_writer.h"

namespace assets {

mesh_spec sky_color_dome();
mesh_spec cloud_plane();
// The colour texture's texels, row by row, RGBA bytes.
std::string sky_color_texels();

// (name under the data folder, file bytes) of every sky file.
std::vector<std::pair<std::string, std::string>> sky_files();

} // namespace assets
