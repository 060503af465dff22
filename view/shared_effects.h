// The map view's shared render resources: the set-up and release calls the
// application makes, each in the file of its resources and named in order at
// the trace point "shared effects".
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
void SetUp_SkyEffects(); // view/sky_fx.cpp

void Release_TerrainEffects(); // view/terrain_fx.cpp
void Release_WaterEffects(); // view/water_fx.cpp
// The sky's two meshes and its two shared render objects: view/sky_fx.cpp.
void Release_SkyResources();
