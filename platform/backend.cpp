/*
 * Turns the BRX_ environment variables into one layer_settings object that callers read through
 * settings(). The first call fills it under a mutex, and later calls return the same object until
 * reload_settings() reads the environment again. The number parsers report unusable text on stderr
 * and fall back to a default, so a typing error does not stop the run.
 */
#include "platform/backend.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/input_replay.h"

namespace platform {
namespace {

// Guards both current and loaded.
std::mutex settings_mutex;
layer_settings current;
bool loaded = false;

// A set variable that is not a decimal number from 1 to 2^31 - 1 is reported and reads 0.
int PositiveNumber(const char* name, const char* text)
{
    if (!text || !*text)
        return 0;
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would spoil a good value.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Requiring the end of the text refuses "12ms"; the upper bound keeps the cast to int exact
    // where long has 64 bits.
    if (errno == 0 && end && *end == '\0' && value > 0 && value <= 0x7FFFFFFF)
        return static_cast<int>(value);
    std::fprintf(stderr, "%s=%s is not a positive number; ignored\n", name, text);
    return 0;
}

layer_settings FromEnvironment()
{
    // parse_settings creates the object, so it runs first and the other parsers fill in their
    // fields.
    layer_settings result =
        parse_settings(std::getenv("BRX_PLATFORM"), std::getenv("BRX_QUIT_AFTER_FRAMES"));
    parse_step_settings(result, std::getenv("BRX_FRAME_MS"), std::getenv("BRX_TRACE_STEPS"));
    result.game_dump_at_step = parse_dump_step(std::getenv("BRX_GAME_DUMP_AT_STEP"));
    result.quit_after_steps = parse_step_count("BRX_QUIT_AFTER_STEPS", std::getenv("BRX_QUIT_AFTER_STEPS"));
    result.save_at_step = parse_step_count("BRX_SAVE_AT_STEP", std::getenv("BRX_SAVE_AT_STEP"));
    result.desync_at_step = parse_step_count("BRX_DESYNC_AT_STEP", std::getenv("BRX_DESYNC_AT_STEP"));
    if (const char* dump = std::getenv("BRX_GUI_DUMP"))
        result.gui_dump = dump;
    if (const char* replay = std::getenv("BRX_INPUT_REPLAY"))
        result.input_replay = replay;
    result.shot_at_frames = parse_frame_list("BRX_SHOT_AT_FRAMES", std::getenv("BRX_SHOT_AT_FRAMES"));
    result.shot_at_steps = parse_step_list("BRX_SHOT_AT_STEPS", std::getenv("BRX_SHOT_AT_STEPS"));
    if (const char* log = std::getenv("BRX_EVENT_LOG"))
        result.event_log = log;
    if (const char* replay = std::getenv("BRX_EVENT_REPLAY"))
        result.event_replay = replay;
    return result;
}

} // namespace

layer_settings parse_settings(const char* platform_name, const char* quit_after_frames)
{
    layer_settings result;
    // An unset, empty or "headless" value keeps the default silently; other unknown names keep it
    // with a message.
    if (platform_name && std::strcmp(platform_name, "window") == 0)
        result.backend = backend_kind::window;
    else if (platform_name && *platform_name && std::strcmp(platform_name, "headless") != 0)
        std::fprintf(stderr, "BRX_PLATFORM=%s is not available; running headless\n",
                     platform_name);
    result.quit_after_frames = PositiveNumber("BRX_QUIT_AFTER_FRAMES", quit_after_frames);
    return result;
}

void parse_step_settings(layer_settings& settings, const char* frame_ms, const char* trace_steps)
{
    settings.frame_ms = PositiveNumber("BRX_FRAME_MS", frame_ms);
    settings.trace_steps = false;
    if (trace_steps && std::strcmp(trace_steps, "1") == 0)
        settings.trace_steps = true;
    else if (trace_steps && *trace_steps && std::strcmp(trace_steps, "0") != 0)
        std::fprintf(stderr, "BRX_TRACE_STEPS=%s is neither 0 nor 1; ignored\n", trace_steps);
}

int64_t parse_dump_step(const char* text)
{
    return parse_step_count("BRX_GAME_DUMP_AT_STEP", text);
}

int64_t parse_step_count(const char* name, const char* text)
{
    // Unset reads -1 rather than 0, because step 0 is a valid choice.
    if (!text || !*text)
        return -1;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // strtoll itself skips leading spaces and takes a sign, so the first character must be a
    // digit: " 5", "+5" and "-0" are refused.
    if (errno == 0 && end && *end == '\0' && text[0] >= '0' && text[0] <= '9' && value >= 0 && value <= 0xFFFFFFFFll)
        return value;
    std::fprintf(stderr, "%s=%s is not a step count; ignored\n", name, text);
    return -1;
}

bool unattended_run()
{
    const layer_settings& s = settings();
    // A step count of 0 already ends the run, while a frame count of 0 means never, hence the
    // different comparisons.
    return s.quit_after_steps >= 0 || s.quit_after_frames > 0;
}

const layer_settings& settings()
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    // Test and fill happen under one lock, so threads that arrive together at first use load the
    // environment once.
    if (!loaded) {
        current = FromEnvironment();
        loaded = true;
    }
    // The reference is to current itself, so a later reload shows through references already held.
    return current;
}

void reload_settings()
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    current = FromEnvironment();
    loaded = true;
}

} // namespace platform
