#include "platform/backend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

std::mutex settings_mutex;
layer_settings current;
bool loaded = false;

} // namespace

layer_settings parse_settings(const char* platform_name, const char* quit_after_frames)
{
    layer_settings result;
    if (platform_name && std::strcmp(platform_name, "window") == 0)
        result.backend = backend_kind::window;
    else if (platform_name && *platform_name && std::strcmp(platform_name, "headless") != 0)
        std::fprintf(stderr, "BRX_PLATFORM=%s is not available; running headless\n",
                     platform_name);
    if (quit_after_frames && *quit_after_frames) {
        errno = 0;
        char* end = nullptr;
        long value = std::strtol(quit_after_frames, &end, 10);
        if (errno == 0 && end && *end == '\0' && value > 0 && value <= 0x7FFFFFFF)
            result.quit_after_frames = static_cast<int>(value);
        else
            std::fprintf(stderr, "BRX_QUIT_AFTER_FRAMES=%s is not a positive number; ignored\n",
                         quit_after_frames);
    }
    return result;
}

const layer_settings& settings()
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    if (!loaded) {
        current = parse_settings(std::getenv("BRX_PLATFORM"), std::getenv("BRX_QUIT_AFTER_FRAMES"));
        loaded = true;
    }
    return current;
}

void reload_settings()
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    current = parse_settings(std::getenv("BRX_PLATFORM"), std::getenv("BRX_QUIT_AFTER_FRAMES"));
    loaded = true;
}

} // namespace platform
