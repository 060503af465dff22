// The "window" backend (BRX_PLATFORM=window): each window of the layer gets
// an SDL2 window, all sharing one OpenGL 4.5 core context; SDL's events
// become the messages the window procedure handles. Every function here does
// nothing under the headless backend.
//
// Threads: SDL windows and events belong to the thread that created the first
// window (the engine's main thread).
#pragma once

#include <string>
#include <vector>

#include "platform/cursor_file.h"
#include "platform/dxgi.h"
#include "platform/win32_types.h"

namespace platform::detail {

bool window_backend();

void backend_window_created(HWND window, const std::string& title, int width, int height);
void backend_window_destroyed(HWND window);
void backend_show_window(HWND window, int command);
void backend_window_style(HWND window, DWORD style);
void backend_window_size(HWND window, int width, int height);
// The window's rectangle on the desktop; false without an SDL window.
bool backend_window_rect(HWND window, RECT& rect);
// Turns pending SDL events into messages; called at the start of each pass
// of the thread-wide pump.
void backend_pump();

// The shared context, current on the calling thread (made with a hidden
// window when no window exists yet).
bool backend_make_context_current();
// Makes the window's default framebuffer the one GL draws to and gives its
// size; false without an SDL window.
bool backend_bind_window(HWND window, int& width, int& height);
// Shows what was drawn into the window's default framebuffer.
void backend_swap(HWND window);

struct display_info {
    std::string name;
    RECT bounds;
    std::vector<DXGI_MODE_DESC> modes;
};
std::vector<display_info> backend_displays();

// Cursors: an SDL colour cursor of the image (null headless or when SDL
// refuses it), shown (null: the system's arrow) and freed.
void* backend_create_cursor(const cursor_image& image);
void backend_set_cursor(void* cursor);
void backend_destroy_cursor(void* cursor);

// SDL text as the characters the window procedure expects: Latin-1 as it is,
// Cyrillic U+0410 to U+044F as code point - 848; 0 for anything else.
int character_of_code_point(uint32_t code_point);

} // namespace platform::detail
