// Stand-in for the bitmap-font manager until the font issue lands: the map of
// loaded fonts by file name and the pointer back to the renderer.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "render/resource_manager.h"

class Raster;
class dxfont {};

class FontManager {
public:
    void Initialize(Raster* owner)
    {
        raster = owner;
        renderer_stand_in_calls().push_back("Font.Initialize");
    }
    // Deletes every font.
    void Clear()
    {
        fonts.clear();
        renderer_stand_in_calls().push_back("Font.Clear");
    }

    std::map<std::string, std::unique_ptr<dxfont>> fonts;
    Raster* raster = nullptr;
};
