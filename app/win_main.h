// The entry routine: command line, main window, and set-up, frame loop and
// shut-down inside the guard.
#pragma once

#include "platform/win32_types.h"

// command_line is the text after the program name. Returns the exit code.
int WinMain(HINSTANCE instance, HINSTANCE previous_instance, const char* command_line,
            int show_command);
int QuendralMain(HINSTANCE instance, const char* command_line);

// Frames until the quit flag is set; a frame that saw the quit skips its end.
void RunFrameLoop();
