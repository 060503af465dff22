// Tests start from a front object without device; its resource managers
// live on (they cannot be copied or replaced).
#pragma once

#include "render/raster.h"

inline void reset_raster()
{
    if (raster.device)
        raster.TakeDown();
    raster.window = nullptr;
    raster.mode = Raster::mode_windowed;
    raster.fullscreen_impossible = false;
}
