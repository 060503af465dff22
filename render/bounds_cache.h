// Stand-in for the model bounds cache until the renderer's resources land:
// reading and writing "CachedGraphicsBounds.dat" are only noted.
#pragma once

#include "render/resource_manager.h"

class GraphicsBoundsCache {
public:
    static void Read() { renderer_stand_in_calls().push_back("BoundsCache.Read"); }
    static void Write() { renderer_stand_in_calls().push_back("BoundsCache.Write"); }
};
