/*
 * Takes the program from its command line to its exit code. The window is made before the guarded
 * part starts; set-up, the frame loop and take-down then run in that order inside it. The loop and
 * WindowProc meet in app_state.quit, which the procedure sets when the window is destroyed.
 */
#include "app/win_main.h"

#include <string>
#include <vector>

#include "app/records/app_state.h"
#include "app/command_line.h"
#include "app/event_log.h"
#include "app/frame.h"
#include "app/guard.h"
#include "app/main_window.h"
#include "app/run_limits.h"
#include "app/setup.h"
#include "platform/system.h"
#include "platform/window.h"

void RunFrameLoop()
{
    while (!app_state.quit) {
        Quendral_FrameBegin();
        Quendral_FrameStepAndRender();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // The messages just dispatched may have destroyed the window, so the flag is read again
        // before the frame is ended.
        if (app_state.quit)
            break;
        Quendral_FrameEnd();
    }
}

int QuendralMain(HINSTANCE instance, const char* command_line)
{
    RunLimits_BeginRun();
    ResetEventLog();
    start_options options = ParseSwitches(SplitCommandLine(command_line ? command_line : ""));
    app_state.full_window = options.full_window;
    if (options.pin_main_thread)
        SetThreadAffinityMask(GetCurrentThread(), 1);
    CreateMainWindow(instance);
    const bool ended = RunGuarded([&] {
        Quendral_SetUp(options.full_window, options.start_scenario, options.show_intro);
        RunFrameLoop();
        Quendral_TakeDown();
    });
    // A failure leaves the guarded block early, so the take-down call in it may not have run.
    if (!ended)
        RunLimits_Failed(LastGuardedFailure());
    return RunLimits_ExitStatus();
}

int WinMain(HINSTANCE instance, HINSTANCE previous_instance, const char* command_line,
            int show_command)
{
    return QuendralMain(instance, command_line);
}
