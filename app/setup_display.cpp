// SetUp_Display: fonts, the display keys of the main local saved data (each
// written with its default when missing, so the file lists them all after
// the first run) and the renderer in the chosen mode.
#include "app/setup.h"

#include <ostream>

#include "app/records/local_saved_data.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render/raster.h"
#include "util/log.h"
#include "util/pack_manager.h"

namespace {

// Returns the stored value, or the fallback after writing it under the key. A key that is present
// is never overwritten here, so the user's choice stays.
bool EnsureBool(const std::string& key, bool fallback)
{
    bool value = fallback;
    if (!main_local_saved_data().get_bool(key, value))
        main_local_saved_data().set_bool(key, fallback);
    return value;
}

float EnsureFloat(const std::string& key, float fallback)
{
    float value = fallback;
    if (!main_local_saved_data().get_float(key, value))
        main_local_saved_data().set_float(key, fallback);
    return value;
}

// Truncation toward zero; sizes a renderer cannot have become 0 (its choice).
int TruncateSize(float x)
{
    // The test precedes the cast because an unfit float has no defined int value. 1920.7 gives
    // 1920, while -5, NaN and 65536 give 0.
    return x >= 0.0f && x < 65536.0f ? static_cast<int>(x) : 0;
}

void AddFonts()
{
    for (const auto& [name, is_folder] : CPackManager::FindFiles("Font/*.ttf")) {
        if (is_folder)
            continue;
        const std::string path = "Font\\" + name;
        // AddFontResourceA returns the number of fonts added, so 0 is a failure. It is only
        // logged, and the remaining fonts are still tried.
        if (AddFontResourceA(path.c_str()) == 0)
            program_log() << "AddFontResource(\"" << path << "\") Failed" << std::endl;
    }
}

int DisplayMode(bool full_window, bool window_mode)
{
    // The caller's full_window wins over the stored WindowMode, which then has no effect on the
    // mode.
    if (full_window)
        return Raster::mode_fake_fullscreen;
    return window_mode ? Raster::mode_windowed : Raster::mode_fullscreen;
}

} // namespace

void SetUp_Display(HWND window, bool full_window)
{
    AddFonts();
    ShowWindow(window, SW_SHOWMAXIMIZED);
    const bool window_mode = EnsureBool("WindowMode", false);
    const float width = EnsureFloat("ScreenResolutionX", 0.0f);
    const float height = EnsureFloat("ScreenResolutionY", 0.0f);
    const int mode = DisplayMode(full_window, window_mode);
    raster.SetUp(window, mode, TruncateSize(width), TruncateSize(height));
    // Only true fullscreen writes the size back, taken from the swap chain the renderer really
    // made. A stored 0 x 0 is thus replaced by the actual size, which the next run asks for; the
    // other modes leave the stored size alone.
    if (mode == Raster::mode_fullscreen && raster.device && raster.device->swap_chain) {
        main_local_saved_data().set_float("ScreenResolutionX",
                                          static_cast<float>(raster.device->swap_chain->width));
        main_local_saved_data().set_float("ScreenResolutionY",
                                          static_cast<float>(raster.device->swap_chain->height));
    }
    program_log() << "Raster SetUp" << std::endl;
    // The results are ignored: these calls only make sure the keys exist. The spelling of a key is
    // part of the saved data, so changing it would leave the user's stored value behind and start
    // again from the default.
    EnsureBool("ToneMaping", true);
    EnsureBool("Bloom", true);
    EnsureFloat("MSAASampleCount", 1.0f);
    EnsureBool("PointLights", true);
    EnsureBool("NormalMapUnits", true);
    EnsureBool("LocalReflections", true);
}
