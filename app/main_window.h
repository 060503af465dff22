// The main window: class "brxgame", title "Brakkenholt".
#pragma once

#include "platform/win32_types.h"

// Declares the process DPI-aware, registers the class when it is missing,
// creates the window into app_state.main_window, shows it maximised and
// dispatches what is already queued for it (a WM_QUIT there sets quit).
void CreateMainWindow(HINSTANCE instance);
