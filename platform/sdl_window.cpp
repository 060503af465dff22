#include "platform/sdl_window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <map>
#include <thread>

#include "platform/backend.h"
#include "platform/window.h"

namespace platform::detail {
namespace {

struct sdl_state {
    bool started = false;
    std::thread::id thread; // the one that started SDL; only it pumps
    SDL_Window* hidden = nullptr; // holds the context before the first window
    SDL_GLContext context = nullptr;
    std::map<HWND, SDL_Window*> windows;
    std::map<Uint32, HWND> by_id;
};

// Set while a window change that SDL reported is applied to the layer's
// record, so that it is not sent back to SDL.
thread_local bool from_sdl = false;

sdl_state& sdl()
{
    static sdl_state s;
    return s;
}

bool start()
{
    sdl_state& s = sdl();
    if (s.started)
        return true;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "window backend: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_StartTextInput();
    s.thread = std::this_thread::get_id();
    s.started = true;
    return true;
}

SDL_Window* sdl_window_of(HWND window)
{
    auto it = sdl().windows.find(window);
    return it == sdl().windows.end() ? nullptr : it->second;
}

int virtual_key(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + (key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return VK_NUMPAD0 + 1 + (key - SDLK_KP_1);
    switch (key) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
    }
}

LPARAM point(int x, int y)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

WPARAM mouse_keys()
{
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    const SDL_Keymod mods = SDL_GetModState();
    WPARAM w = 0;
    if (buttons & SDL_BUTTON_LMASK)
        w |= 0x1;
    if (buttons & SDL_BUTTON_RMASK)
        w |= 0x2;
    if (mods & KMOD_SHIFT)
        w |= 0x4;
    if (mods & KMOD_CTRL)
        w |= 0x8;
    if (buttons & SDL_BUTTON_MMASK)
        w |= 0x10;
    return w;
}

UINT button_message(Uint8 button, bool down, int clicks)
{
    const UINT base = button == SDL_BUTTON_LEFT    ? WM_LBUTTONDOWN
                      : button == SDL_BUTTON_RIGHT ? WM_RBUTTONDOWN
                      : button == SDL_BUTTON_MIDDLE ? WM_MBUTTONDOWN
                                                    : 0;
    if (!base)
        return 0;
    if (!down)
        return base + 1;
    return clicks == 2 ? base + 2 : base;
}

// Decodes UTF-8 text into code points.
template <class Each>
void each_code_point(const char* text, Each each)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        ++p;
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p)
            c = (c << 6) | (*p & 0x3F);
        if (extra == 0)
            each(c);
    }
}

void translate(const SDL_Event& e)
{
    auto target = [&](Uint32 id) {
        auto it = sdl().by_id.find(id);
        return it == sdl().by_id.end() ? nullptr : it->second;
    };
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int key = virtual_key(e.key.keysym.sym);
        HWND w = target(e.key.windowID);
        if (key && w) {
            const bool down = e.type == SDL_KEYDOWN;
            const LPARAM flags = 1 | (down ? 0 : (LPARAM{3} << 30)) |
                                 (e.key.repeat ? (LPARAM{1} << 30) : 0);
            PostMessageA(w, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(key), flags);
        }
        break;
    }
    case SDL_TEXTINPUT:
        if (HWND w = target(e.text.windowID))
            each_code_point(e.text.text, [w](uint32_t c) {
                if (const int ch = character_of_code_point(c))
                    PostMessageA(w, WM_CHAR, static_cast<WPARAM>(ch), 1);
            });
        break;
    case SDL_MOUSEMOTION:
        if (HWND w = target(e.motion.windowID))
            PostMessageA(w, WM_MOUSEMOVE, mouse_keys(), point(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (HWND w = target(e.button.windowID))
            if (const UINT m = button_message(e.button.button, e.type == SDL_MOUSEBUTTONDOWN, e.button.clicks))
                PostMessageA(w, m, mouse_keys(), point(e.button.x, e.button.y));
        break;
    case SDL_MOUSEWHEEL:
        if (HWND w = target(e.wheel.windowID)) {
            const int delta = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120;
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            PostMessageA(w, WM_MOUSEWHEEL, (static_cast<WPARAM>(delta & 0xFFFF) << 16) | mouse_keys(), point(x, y));
        }
        break;
    case SDL_WINDOWEVENT: {
        HWND w = target(e.window.windowID);
        if (!w)
            break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            set_window_client_size(w, e.window.data1, e.window.data2);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            from_sdl = true;
            ShowWindow(w, e.window.event == SDL_WINDOWEVENT_MINIMIZED ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
            from_sdl = false;
            break;
        // The keyboard goes with the focus: keys released elsewhere never come up here. Posted,
        // so that the key messages before it are taken first.
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            set_application_active(true);
            PostMessageA(w, WM_SETFOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            set_application_active(false);
            PostMessageA(w, WM_KILLFOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE: PostMessageA(w, WM_CLOSE, 0, 0); break;
        default: break;
        }
        break;
    }
    default: break;
    }
}

} // namespace

bool window_backend() { return settings().backend == backend_kind::window; }

int character_of_code_point(uint32_t c)
{
    if (c >= 0x410 && c <= 0x44F)
        return static_cast<int>(c) - 848;
    return c < 256 ? static_cast<int>(c) : 0;
}

void backend_window_created(HWND window, const std::string& title, int width, int height)
{
    if (!window_backend() || !start())
        return;
    SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     width, height,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!w) {
        std::fprintf(stderr, "window backend: %s\n", SDL_GetError());
        return;
    }
    sdl().windows[window] = w;
    sdl().by_id[SDL_GetWindowID(w)] = window;
}

void backend_window_destroyed(HWND window)
{
    SDL_Window* w = window_backend() ? sdl_window_of(window) : nullptr;
    if (!w)
        return;
    sdl().by_id.erase(SDL_GetWindowID(w));
    sdl().windows.erase(window);
    // The context outlives its windows: keep it on the hidden one.
    if (sdl().context && SDL_GL_GetCurrentWindow() == w) {
        if (!sdl().hidden)
            sdl().hidden = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        SDL_GL_MakeCurrent(sdl().hidden, sdl().context);
    }
    SDL_DestroyWindow(w);
}

void backend_show_window(HWND window, int command)
{
    SDL_Window* w = window_backend() && !from_sdl ? sdl_window_of(window) : nullptr;
    if (!w)
        return;
    switch (command) {
    case SW_HIDE: SDL_HideWindow(w); break;
    case SW_SHOWMAXIMIZED:
        SDL_ShowWindow(w);
        SDL_MaximizeWindow(w);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: SDL_MinimizeWindow(w); break;
    case SW_SHOW: SDL_ShowWindow(w); break;
    default:
        SDL_ShowWindow(w);
        SDL_RestoreWindow(w);
        break;
    }
}

void backend_window_style(HWND window, DWORD style)
{
    SDL_Window* w = window_backend() ? sdl_window_of(window) : nullptr;
    if (w)
        SDL_SetWindowBordered(w, (style & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
}

void backend_window_size(HWND window, int width, int height)
{
    SDL_Window* w = window_backend() ? sdl_window_of(window) : nullptr;
    if (w && width > 0 && height > 0)
        SDL_SetWindowSize(w, width, height);
}

bool backend_window_rect(HWND window, RECT& rect)
{
    SDL_Window* w = window_backend() ? sdl_window_of(window) : nullptr;
    if (!w)
        return false;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    rect = RECT{x, y, x + width, y + height};
    return true;
}

void backend_pump()
{
    if (!window_backend() || !sdl().started || sdl().thread != std::this_thread::get_id())
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        translate(e);
}

bool backend_make_context_current()
{
    if (!start())
        return false;
    sdl_state& s = sdl();
    SDL_Window* on = s.windows.empty() ? nullptr : s.windows.begin()->second;
    if (!on) {
        if (!s.hidden)
            s.hidden = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        on = s.hidden;
    }
    if (!on)
        return false;
    if (!s.context) {
        s.context = SDL_GL_CreateContext(on);
        if (!s.context) {
            std::fprintf(stderr, "window backend: no OpenGL 4.5 core context: %s\n", SDL_GetError());
            return false;
        }
        return true;
    }
    if (SDL_GL_GetCurrentContext() == s.context)
        return true;
    return SDL_GL_MakeCurrent(on, s.context) == 0;
}

bool backend_bind_window(HWND window, int& width, int& height)
{
    SDL_Window* w = window_backend() ? sdl_window_of(window) : nullptr;
    if (!w || !sdl().context || SDL_GL_MakeCurrent(w, sdl().context) != 0)
        return false;
    SDL_GL_GetDrawableSize(w, &width, &height);
    return true;
}

void backend_swap(HWND window)
{
    if (SDL_Window* w = sdl_window_of(window))
        SDL_GL_SwapWindow(w);
}

void* backend_create_cursor(const cursor_image& image)
{
    // A cursor needs the video subsystem: only once the backend runs.
    if (!window_backend() || !sdl().started || image.rgba.empty())
        return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(image.rgba.data()), image.width, image.height, 32, image.width * 4,
        SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return nullptr;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image.hot_x, image.hot_y);
    SDL_FreeSurface(surface);
    return cursor;
}

void backend_set_cursor(void* cursor)
{
    if (!window_backend() || !sdl().started)
        return;
    SDL_SetCursor(cursor ? static_cast<SDL_Cursor*>(cursor) : SDL_GetDefaultCursor());
}

void backend_destroy_cursor(void* cursor)
{
    if (cursor)
        SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
}

std::vector<display_info> backend_displays()
{
    std::vector<display_info> displays;
    if (!start())
        return displays;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        display_info d;
        const char* name = SDL_GetDisplayName(i);
        d.name = name ? name : "display";
        SDL_Rect r{};
        SDL_GetDisplayBounds(i, &r);
        d.bounds = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
        for (int m = 0; m < SDL_GetNumDisplayModes(i); ++m) {
            SDL_DisplayMode mode{};
            if (SDL_GetDisplayMode(i, m, &mode) != 0)
                continue;
            DXGI_MODE_DESC desc;
            desc.Width = static_cast<UINT>(mode.w);
            desc.Height = static_cast<UINT>(mode.h);
            desc.RefreshRate = {mode.refresh_rate > 0 ? static_cast<UINT>(mode.refresh_rate) : 60u, 1};
            desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
            desc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
            d.modes.push_back(desc);
        }
        displays.push_back(std::move(d));
    }
    return displays;
}

} // namespace platform::detail
