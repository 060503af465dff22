// The terrain layer textures of the sample data: grass, rock and river mud,
// each 64 x 64 texels with its mip chain, painted from a seeded value noise.
// Their alpha is the layer's strength: between 0.5 and 1, so that a layer
// fully present covers the ground and a partly present one frays in the
// noise's pattern where it meets the layers below.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace assets {

// (name under the data folder, DDS bytes) of every terrain layer texture.
std::vector<std::pair<std::string, std::string>> terrain_layer_textures();

} // namespace assets
