// The minimap's interface textures of the sample data, all white so that the
// colour they are drawn with shows (the dot is tinted with its player's
// colour, a flare with its own), with their shape in alpha:
//
// - "Art/Interface/MiniMapDot": 16 x 16 with its mip chain, a round dot whose
//   edge is a one-texel ramp. Dots are drawn three texels wide and more, so
//   the dot is all colour: a rim would darken the small ones.
// - "Art/Interface/MiniMapX": 32 x 32, a cross of two diagonal strokes, the
//   flare mark a level script can hand AddMinimapFlare.
// - "Art/Minimaps/frustum/1": 128 x 128, the view's footprint: a bright
//   frame four texels wide around a faint fill, stretched over the ground
//   the camera sees.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace assets {

// RGBA bytes, row by row, of level 0 of each.
std::string minimap_dot_texels();
std::string minimap_x_texels();
std::string minimap_frustum_texels();

// (name under the data folder, DDS bytes) of each.
std::vector<std::pair<std::string, std::string>> minimap_textures();

// The smoke's particle, "Resource/Other/Particle/Smoke": 32 x 32 with its mip
// chain, a white puff whose alpha falls off smoothly from the middle, so that
// overlapping particles read as one cloud. It is made here because it is
// painted the same way as the dot.
std::string smoke_particle_texels();
std::pair<std::string, std::string> smoke_particle_texture();

} // namespace assets
