// Icons and mouse cursors. A cursor file is found through the platform file
// functions and read as a ".cur" file (platform/cursor_file.h); a file that is
// not a readable cursor gives no cursor. The window backend makes an SDL
// cursor of the image and shows the current one; the headless backend only
// records the cursors and which one is current.
#pragma once

#include "platform/win32_types.h"

constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_SHARED = 0x8000;

HICON LoadIconA(HINSTANCE instance, const char* name);
// Stock cursors only (IDC_ARROW and the other small numbers).
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
// Null when the file does not exist or is not a readable cursor.
HCURSOR LoadCursorFromFileA(const char* file_name);
// Cursors only (IMAGE_CURSOR with LR_LOADFROMFILE), read from the file as
// LoadCursorFromFileA reads it, at the file's own size (width and height 0).
HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int width, int height, UINT flags);
BOOL DestroyCursor(HCURSOR cursor);
// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Raises (show) or lowers the cursor's display count; the cursor is visible
// while the count is 0 or more. Returns the new count.
int ShowCursor(BOOL show);
