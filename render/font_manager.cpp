/*
 * Loads a font on its first Get and gives it the raster stored by Initialize, which therefore has
 * to run first; Clear destroys the fonts, so references returned by Get end there.
 */
#include "render/font_manager.h"

#include "util/file.h"
#include "util/trace.h"

void FontManager::Initialize(Raster* owner)
{
    raster = owner;
    stx::trace("render resources", "Font.Initialize");
}

dxfont& FontManager::Get(const std::string& file_name)
{
    auto found = fonts.find(file_name);
    if (found != fonts.end())
        return *found->second;
    const std::shared_ptr<stx::file::reader> file = stx::file::open_reader_or_throw(file_name);
    auto font = std::make_unique<dxfont>(*file);
    font->owner = raster;
    return *fonts.emplace(file_name, std::move(font)).first->second;
}

void FontManager::Clear()
{
    fonts.clear();
    stx::trace("render resources", "Font.Clear");
}
