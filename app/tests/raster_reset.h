// Tests start from a front object without device; its resource managers
// live on (they cannot be copied or replaced).
#pragma once

#include "render/raster.h"

inline void reset_raster()
{
    raster.device.reset();
    raster.depth_buffer.reset();
    raster.display_mode = Raster::windowed;
    raster.main_window = nullptr;
    raster.screenshots_taken = 0;
    raster.drawn.clear();
    raster.white_texture = nullptr;
}
