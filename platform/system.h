// System services: DPI awareness, processors and thread affinity, the shell's
// "open" verb and font resources.
//
// Affinity masks number the processors this process may run on, from bit 0,
// so "the first processor" is always one the process is allowed to use.
// Shell "open" accepts only http:// and https:// addresses and never starts a
// shell; the headless backend records the address instead of opening it.
#pragma once

#include "platform/win32_types.h"

BOOL SetProcessDPIAware();

HANDLE GetCurrentThread();
// The calling thread's id, distinct among the live threads of the process.
DWORD GetCurrentThreadId();
HANDLE GetCurrentProcess();
// Only the calling thread (GetCurrentThread()) can be pinned. Returns the
// previous mask, 0 on failure (an empty mask or processors the process lacks).
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);
BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* process_mask, DWORD_PTR* system_mask);

// Returns a value above 32 on success, 2 (file not found) for anything that is
// not an http or https address, and 31 (no association) for another verb.
HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                        const char* folder, int show);

// The number of fonts added: 1 for an existing file, else 0.
int AddFontResourceA(const char* file_name);
BOOL RemoveFontResourceA(const char* file_name);
