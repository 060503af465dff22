// The loaded bitmap fonts by file name (compared exactly), each read once from
// a plain file of the working folder and kept until take-down. Render thread
// only; no lock.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "render/dxfont.h"

class Raster;

class FontManager {
public:
    void Initialize(Raster* owner);
    // The font of that file; a file that fails to load leaves nothing stored.
    dxfont& Get(const std::string& file_name);
    // Deletes every font.
    void Clear();

    std::map<std::string, std::unique_ptr<dxfont>> fonts;
    Raster* raster = nullptr;
};
