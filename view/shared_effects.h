// Stand-in for the map view's shared render resources until the map view is
// built: the set-up and release calls, named in order at the trace point
// "shared effects".
#pragma once

#include "util/trace.h"
// ReleaseMSAASharedResources and ReleaseHDRSharedResources.
#include "view/hdr_msaa.h"
// SetUp_MapObjectEffects and Release_MapObjectEffects.
#include "view/object_fx.h"
// SetUp_ParticleTextureList.
#include "view/particles_draw.h"

#include <string>

void SetUp_TerrainEffects(); // view/terrain_fx.cpp
void SetUp_WaterEffects(); // view/water_fx.cpp
inline void SetUp_SkyEffects() { stx::trace("shared effects", "SetUp_SkyEffects"); }

void Release_TerrainEffects(); // view/terrain_fx.cpp
void Release_WaterEffects(); // view/water_fx.cpp
// The sky's two meshes and its two shared render objects.
inline void Release_SkyResources() { stx::trace("shared effects", "Release_SkyResources"); }
