// Stand-in for the map view's shared render resources until the map view is
// built: the set-up and release calls, recorded in order.
#pragma once

#include <string>
#include <vector>

// Every call below, in order.
inline std::vector<std::string>& shared_effect_calls()
{
    static std::vector<std::string> calls;
    return calls;
}

inline void SetUp_ParticleTextureList() { shared_effect_calls().push_back("SetUp_ParticleTextureList"); }
inline void SetUp_MapObjectEffects() { shared_effect_calls().push_back("SetUp_MapObjectEffects"); }
inline void SetUp_TerrainEffects() { shared_effect_calls().push_back("SetUp_TerrainEffects"); }
inline void SetUp_WaterEffects() { shared_effect_calls().push_back("SetUp_WaterEffects"); }
inline void SetUp_SkyEffects() { shared_effect_calls().push_back("SetUp_SkyEffects"); }

inline void Release_MapObjectEffects() { shared_effect_calls().push_back("Release_MapObjectEffects"); }
inline void Release_TerrainEffects() { shared_effect_calls().push_back("Release_TerrainEffects"); }
inline void Release_WaterEffects() { shared_effect_calls().push_back("Release_WaterEffects"); }
// The sky's two meshes and its two shared render objects.
inline void Release_SkyResources() { shared_effect_calls().push_back("Release_SkyResources"); }
inline void ReleaseMSAASharedResources() { shared_effect_calls().push_back("ReleaseMSAASharedResources"); }
inline void ReleaseHDRSharedResources() { shared_effect_calls().push_back("ReleaseHDRSharedResources"); }
