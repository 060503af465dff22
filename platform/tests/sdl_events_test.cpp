// The window backend's translation of SDL events into window messages, on a
// real SDL window. Without a display the program runs itself again under a
// virtual X server (xvfb-run); without one of those it skips.
#include "platform/sdl_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cursor.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "testsupport/temp_dir.h"

namespace {

std::vector<MSG> received;

LRESULT recording_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    MSG m;
    m.hwnd = window;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    received.push_back(m);
    if (message == WM_CLOSE)
        return 0; // keep the window
    return DefWindowProcA(window, message, wparam, lparam);
}

// Runs this test in a child under xvfb-run; true when it did (the result is
// then checked here).
bool ran_under_xvfb()
{
    if (std::getenv("DISPLAY"))
        return false;
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0 ||
        std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        return false;
    const std::string command = std::string("xvfb-run -a '") + self +
                                "' --gtest_filter=WindowBackendEvents.* >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run under xvfb-run failed";
    return true;
}

// A 2 x 2 cursor, 32 bits a pixel, opaque grey, hot spot (1, 1).
std::string cursor_file()
{
    const unsigned char bytes[] = {
        0, 0, 2, 0, 1, 0,                                         // a cursor file of one image
        2, 2, 0, 0, 1, 0, 1, 0, 64, 0, 0, 0, 22, 0, 0, 0,         // 2 x 2, hot spot, size, offset
        40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0,         // header: 2 x (2 + 2), 32 bits
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, // pixels
        0, 0, 0, 0, 0, 0, 0, 0,                                   // mask
    };
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

SDL_Window* only_sdl_window()
{
    for (Uint32 id = 1; id < 64; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id))
            return w;
    return nullptr;
}

TEST(WindowBackendEvents, BecomeTheMessagesTheProcedureHandles)
{
    if (ran_under_xvfb())
        return;
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display and no xvfb-run";
    testsupport::scoped_env backend("BRX_PLATFORM", "window");
    platform::test::reset();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = recording_procedure;
    wc.lpszClassName = "events";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND window = CreateWindowExA(0, "events", "events", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                                  nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    SDL_Window* sdl = only_sdl_window();
    ASSERT_NE(sdl, nullptr);
    const Uint32 id = SDL_GetWindowID(sdl);
    platform::detail::backend_pump(); // what showing the window made SDL say
    received.clear();

    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.sym = SDLK_F5;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "a\xD0\x96"); // a, Cyrillic Zhe
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 2;
    e.button.x = 10;
    e.button.y = 20;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    e.wheel.y = -1;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);

    // One pass of the thread-wide pump.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    std::vector<std::pair<UINT, WPARAM>> seen;
    for (const MSG& m : received)
        if (m.message == WM_KEYDOWN || m.message == WM_CHAR || m.message == WM_LBUTTONDBLCLK ||
            m.message == WM_MOUSEWHEEL || m.message == WM_KILLFOCUS || m.message == WM_ACTIVATEAPP ||
            m.message == WM_CLOSE)
            seen.emplace_back(m.message, m.message == WM_MOUSEWHEEL ? m.wParam >> 16 : m.wParam);
    // The activation is sent while SDL's events are read, the rest posted in their order.
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_ACTIVATEAPP, FALSE}, {WM_KEYDOWN, VK_F5}, {WM_CHAR, 'a'}, {WM_CHAR, 0x416 - 848},
        {WM_LBUTTONDBLCLK, 0}, {WM_MOUSEWHEEL, 0xFF88}, {WM_KILLFOCUS, 0}, {WM_CLOSE, 0}};
    EXPECT_EQ(seen, expected);
    for (const MSG& m : received)
        if (m.message == WM_LBUTTONDBLCLK)
            EXPECT_EQ(m.lParam, (20 << 16) | 10);

    // The layer's size requests reach the SDL window, and SDL's answer the record.
    SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.right - rect.left, 400);

    // A cursor file becomes an SDL cursor, shown while it is the current one.
    testsupport::temp_dir dir;
    dir.write("Plain.cur", cursor_file());
    HCURSOR cursor = LoadCursorFromFileA((dir.path() + "/Plain.cur").c_str());
    ASSERT_NE(cursor, nullptr);
    SetCursor(cursor);
    EXPECT_NE(SDL_GetCursor(), SDL_GetDefaultCursor());
    SetCursor(nullptr);
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
    SetCursor(cursor);
    EXPECT_TRUE(DestroyCursor(cursor));
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor()) << "the destroyed current cursor is not shown";

    DestroyWindow(window);
    platform::test::reset();
}

} // namespace
