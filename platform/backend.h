// Settings of the platform layer itself. They come from the environment, never
// from the engine's command line:
//   BRX_PLATFORM            "headless" (the default) or "window" (SDL2 windows)
//   BRX_QUIT_AFTER_FRAMES   N > 0: WM_CLOSE reaches the main window in frame N
// Read once on first use (and again by platform::test::reset).
#pragma once

#include <string>

namespace platform {

enum class backend_kind { headless, window };

struct layer_settings {
    backend_kind backend = backend_kind::headless;
    int quit_after_frames = 0; // 0: never
};

const layer_settings& settings();

// Parses the two environment texts; a null text is an unset variable. Values
// that cannot be used are reported on stderr and fall back to the default.
layer_settings parse_settings(const char* platform, const char* quit_after_frames);

void reload_settings();

} // namespace platform
