// Settings of the platform layer itself. They come from the environment, never
// from the engine's command line:
//   BRX_PLATFORM            "headless" (the default) or "window" (SDL2 windows)
//   BRX_QUIT_AFTER_FRAMES   N > 0: WM_CLOSE reaches the main window in frame N
//   BRX_FRAME_MS            N > 0: every frame lasts exactly N ms on the engine clock
//   BRX_TRACE_STEPS         1: the log gets one line per completed simulation step
//   BRX_GAME_DUMP_AT_STEP   N >= 0: the out-of-sync dump is written once, at step N
//   BRX_QUIT_AFTER_STEPS    N >= 0: no step starts once the count reaches N; the run ends
//   BRX_SAVE_AT_STEP        K >= 0: the save "Saves/RunStep<K>" is queued at step K
//   BRX_DESYNC_AT_STEP      N >= 0: step N (traced as "Step N hash") starts from a
//                           changed state, on this machine only (a test of the sync check)
//   BRX_GUI_DUMP            FILE: every GUI draw appends its sorted render commands to FILE
//   BRX_INPUT_REPLAY        FILE: timed window events posted at their frames (input_replay.h)
//   BRX_SHOT_AT_FRAMES      N[,N...]: the first present in frame N, after its replayed events,
//                           is saved as "shot<N>.png" (in BRX_CAPTURE_DIR when that is set)
//   BRX_SHOT_AT_STEPS       N[,N...]: the first present after the step count reached N (the
//                           frame that shows that step) is saved as "step<N>.png", likewise
//   BRX_EVENT_LOG           FILE: every input event the players run, one line each with its
//                           step and player slot (app/event_log.h)
//   BRX_EVENT_REPLAY        FILE: such a log's events handed to the players of a local run
//                           at the steps it names
// Read once on first use (and again by platform::test::reset).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class backend_kind { headless, window };

struct layer_settings {
    backend_kind backend = backend_kind::headless;
    int quit_after_frames = 0; // 0: never
    int frame_ms = 0;          // 0: frames last what the wall clock says
    bool trace_steps = false;
    int64_t game_dump_at_step = -1; // -1: never
    int64_t quit_after_steps = -1;  // -1: never
    int64_t save_at_step = -1;      // -1: never
    int64_t desync_at_step = -1;    // -1: never
    std::string gui_dump;           // empty: no dump
    std::string input_replay;       // empty: no replay
    std::vector<int> shot_at_frames; // ascending, each once
    std::vector<int> shot_at_steps;  // ascending, each once
    std::string event_log;          // empty: no event log
    std::string event_replay;       // empty: no event replay
};

const layer_settings& settings();

// A run that ends by itself (BRX_QUIT_AFTER_STEPS or BRX_QUIT_AFTER_FRAMES
// set): its exit status tells scripts whether it went well.
bool unattended_run();

// Parses the two environment texts; a null text is an unset variable. Values
// that cannot be used are reported on stderr and fall back to the default.
layer_settings parse_settings(const char* platform, const char* quit_after_frames);
// The same for the two settings that make runs repeatable, into settings.
void parse_step_settings(layer_settings& settings, const char* frame_ms, const char* trace_steps);

// BRX_GAME_DUMP_AT_STEP: a step count from 0 to 2^32 - 1, else -1 (reported).
int64_t parse_dump_step(const char* text);
// The same for any step-count variable, reported under its name.
int64_t parse_step_count(const char* name, const char* text);

void reload_settings();

// The frame loop names the step count each time a step has finished (on the
// thread that presents): a count of BRX_SHOT_AT_STEPS makes the next present
// a shot.
void step_finished(int64_t count);

} // namespace platform
