// Stand-in for the bitmap-font manager until the font issue lands: the map of
// loaded fonts by file name and the pointer back to the renderer.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "util/trace.h"

class Raster;
class dxfont {};

class FontManager {
public:
    void Initialize(Raster* owner)
    {
        raster = owner;
        stx::trace("render resources", "Font.Initialize");
    }
    // Deletes every font.
    void Clear()
    {
        fonts.clear();
        stx::trace("render resources", "Font.Clear");
    }

    std::map<std::string, std::unique_ptr<dxfont>> fonts;
    Raster* raster = nullptr;
};
