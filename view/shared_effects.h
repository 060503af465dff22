// Stand-in for the map view's shared render resources until the map view is
// built: the set-up and release calls, named in order at the trace point
// "shared effects".
#pragma once

#include "util/trace.h"
// ReleaseMSAASharedResources and ReleaseHDRSharedResources.
#include "view/hdr_msaa.h"
// SetUp_MapObjectEffects and Release_MapObjectEffects.
#include "view/object_fx.h"

#include <string>

inline void SetUp_ParticleTextureList() { stx::trace("shared effects", "SetUp_ParticleTextureList"); }
void SetUp_TerrainEffects(); // view/terrain_fx.cpp
inline void SetUp_WaterEffects() { stx::trace("shared effects", "SetUp_WaterEffects"); }
void SetUp_SkyEffects(); // view/sky_fx.cpp

void Release_TerrainEffects(); // view/terrain_fx.cpp
inline void Release_WaterEffects() { stx::trace("shared effects", "Release_WaterEffects"); }
// The sky's two meshes and its two shared render objects: view/sky_fx.cpp.
void Release_SkyResources();
