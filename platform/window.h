// Window classes, windows and message queues.
//
// Threads: a window belongs to the thread that created it, and each thread has
// its own queue; PeekMessageA and GetMessageA read the calling thread's queue.
// One mutex guards classes, windows and queues and is never held while a
// window procedure runs, so a procedure may call back into any function here.
// Window procedures run on the thread that dispatches or sends, which for the
// engine is always the window's own thread.
//
// A destroyed window's handle is never handed out again: posting to it fails,
// sending to it returns 0, and its queued messages are dropped.
//
// Backends (BRX_PLATFORM): "headless" keeps windows as records with a client
// size and a show state. With BRX_QUIT_AFTER_FRAMES=N the layer counts the
// passes of the thread-wide pump (PeekMessageA without a window filter) on a
// thread that owns a window; the N-th pass finds WM_CLOSE posted to that
// thread's first window.
#pragma once

#include "platform/win32_types.h"

HINSTANCE GetModuleHandleA(const char* module_name);

ATOM RegisterClassExA(const WNDCLASSEXA* window_class);
// Class names compare without regard to case, as on Windows.
BOOL GetClassInfoExA(HINSTANCE instance, const char* class_name, WNDCLASSEXA* out);

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* title, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param);
BOOL ShowWindow(HWND window, int command);
// Sends WM_DESTROY, then forgets the window and drops its queued messages.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL GetClientRect(HWND window, RECT* rect);
// Windows have no frame and sit at the desktop origin: the window rectangle
// is (0, 0) to the client size.
BOOL GetWindowRect(HWND window, RECT* rect);
// GWL_STYLE only; returns the previous style (0 for an unknown window).
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG GetWindowLongA(HWND window, int index);
// Without SWP_NOSIZE the client takes the size (WM_SIZE follows).
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags);
HWND GetActiveWindow();

// A window filter takes that window's messages and WM_QUIT; a null filter
// takes everything of the calling thread.
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Waits for a message; 0 for WM_QUIT, -1 for a bad argument, else nonzero.
BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
// Key-down messages that make a character post WM_CHAR (WM_SYSCHAR for
// system keys) ahead of the rest of the queue.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// A null window posts to the calling thread's own queue.
BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// GetKeyState: high bit set while the key is down, as of the last key
// message taken from the queue (or sent).
SHORT GetKeyState(int virtual_key);
SHORT GetAsyncKeyState(int virtual_key);

namespace platform::detail {
// Gives the window a new client size and sends WM_SIZE, as a mode change
// would (the graphics layer's emulated full screen).
void set_window_client_size(HWND window, int width, int height);
// The desktop size that a maximised window covers: the first display.
void primary_display_size(int& width, int& height);
// Moves the application in or out of the foreground (WM_ACTIVATEAPP to every
// window when the state changes).
void set_application_active(bool active);
// The passes of the thread-wide pump counted so far (the frame of
// BRX_QUIT_AFTER_FRAMES and BRX_INPUT_REPLAY).
int pump_frame();
} // namespace platform::detail
