// Message boxes. The headless backend prints the box to stderr, records it and
// answers IDOK at once, so nothing waits for a user.
#pragma once

#include "platform/win32_types.h"

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
