/*
 * Creates the program's main window and handles the messages its creation leaves queued, before
 * the caller goes on. WindowProc receives those messages, so whatever it uses must be ready before
 * CreateMainWindow is called.
 */
#include "app/main_window.h"

#include "app/records/app_state.h"
#include "app/window_proc.h"
#include "platform/cursor.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

const char* const class_name = "brxgame";

void RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSEXA existing;
    // A class that is already registered is kept, so a second call does not register it again.
    if (GetClassInfoExA(instance, class_name, &existing))
        return;
    WNDCLASSEXA window_class;
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = WindowProc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    window_class.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
    window_class.hCursor = nullptr; // the cursor is set on every mouse move instead
    // Win32 takes a system colour index plus one in place of a brush handle; the one keeps index 0
    // distinct from no brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_MENU + 1));
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = class_name;
    RegisterClassExA(&window_class);
}

} // namespace

void CreateMainWindow(HINSTANCE instance)
{
    // Must come before the window exists, as DPI awareness affects the sizes it is given.
    SetProcessDPIAware();
    RegisterMainWindowClass(instance);
    app_state.main_window =
        CreateWindowExA(0, class_name, "Brakkenholt", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                        nullptr);
    ShowWindow(app_state.main_window, SW_SHOWMAXIMIZED);

    // Reset before the loop, so that a WM_QUIT found there is not lost.
    app_state.quit = false;
    MSG msg;
    while (PeekMessageA(&msg, app_state.main_window, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            app_state.quit = true;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
