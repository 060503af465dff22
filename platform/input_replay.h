// Timed window events for tests (BRX_INPUT_REPLAY): a text file of one event a
// line, each posted to the first window of the thread that pumps when the
// thread-wide pump starts the pass of that frame, so the window procedure takes
// them exactly as it takes a person's mouse and keyboard.
//
//   # a comment; blank lines are skipped
//   <frame> move X Y
//   <frame> down left|right|middle X Y
//   <frame> up left|right|middle X Y
//   <frame> dblclick left|right|middle X Y
//   <frame> wheel DELTA X Y
//   <frame> keydown VK
//   <frame> keyup VK
//   <frame> char CODE
//   <frame> focus lost|gained
//
// Frames count the passes of the pump from 1 (the frames of
// BRX_QUIT_AFTER_FRAMES); coordinates are client pixels; VK is a Windows
// virtual-key number, CODE a character code; focus lost and gained are the
// keyboard focus leaving and coming back (WM_KILLFOCUS, WM_SETFOCUS). Events of one frame keep the
// order of the file. A line that cannot be read is reported on stderr with its
// number and skipped.
#pragma once

#include <string>
#include <vector>

#include "platform/win32_types.h"

namespace platform {

struct replay_event {
    int frame = 0;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
};

// The events of the text in the order of frames, equal frames in file order.
// name only labels the reports.
std::vector<replay_event> parse_input_replay(const std::string& text, const std::string& name);

// BRX_SHOT_AT_FRAMES: frame numbers > 0 separated by commas; a bad one is
// reported and left out.
std::vector<int> parse_frame_list(const char* name, const char* text);
// BRX_SHOT_AT_STEPS: step counts > 0, the same way.
std::vector<int> parse_step_list(const char* name, const char* text);

} // namespace platform
