// Test API of the window-system stand-in: inject messages, change what the
// window system would change on its own (client size, activation), make calls
// fail on purpose and read what the engine asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32_types.h"

namespace platform::test {

// Forgets every window, class, queue, key state and record, and reads the
// environment settings again. Call it at the start of a test.
void reset();

// Windows.
std::vector<HWND> windows();
std::string window_class(HWND window);
std::string window_title(HWND window);
DWORD window_style(HWND window);
// The ShowWindow commands the window received, in order.
std::vector<int> show_commands(HWND window);
// Changes the client size as a user drag would, sending WM_SIZE.
void set_client_size(HWND window, int width, int height);
// Moves the application in or out of the foreground, sending WM_ACTIVATEAPP to
// every window when the state changes.
void set_app_active(bool active);
bool app_active();
// The calling thread's queue, oldest first.
std::vector<MSG> queued_messages();
// Passes of the thread-wide pump counted for BRX_QUIT_AFTER_FRAMES.
int frames_counted();

// Message boxes: each is answered IDOK at once.
struct message_box_record {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
std::vector<message_box_record> message_boxes();

// Shell "open" requests that were accepted (http and https only).
std::vector<std::string> opened_urls();

// Cursors.
std::vector<HCURSOR> cursor_history(); // every SetCursor argument, in order
std::string cursor_file(HCURSOR cursor); // "" for stock cursors
struct cursor_info {
    std::string loader; // "LoadCursorA", "LoadCursorFromFileA" or "LoadImageA"
    int width = 0;
    int height = 0;
    int hot_x = 0;
    int hot_y = 0;
};
bool cursor_record(HCURSOR cursor, cursor_info& info); // false for a cursor not loaded

// System.
bool dpi_aware();
struct affinity_record {
    HANDLE thread;
    DWORD_PTR mask;
};
std::vector<affinity_record> thread_affinity_calls();
std::vector<std::string> font_resources(); // added and not removed, in order

} // namespace platform::test

// Resets of the single modules, called by platform::test::reset.
namespace platform::detail {
void reset_windows();
void reset_message_boxes();
void reset_cursors();
void reset_system();
void reset_steam();
} // namespace platform::detail
