// Icons and mouse cursors. A cursor file is found through the platform file
// functions; the headless backend only checks that it exists and remembers
// which cursor is current.
#pragma once

#include "platform/win32_types.h"

HICON LoadIconA(HINSTANCE instance, const char* name);
// Stock cursors only (IDC_ARROW and the other small numbers).
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
// Null when the file does not exist or is empty.
HCURSOR LoadCursorFromFileA(const char* file_name);
BOOL DestroyCursor(HCURSOR cursor);
// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Raises (show) or lowers the cursor's display count; the cursor is visible
// while the count is 0 or more. Returns the new count.
int ShowCursor(BOOL show);
