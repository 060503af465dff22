// The program brx.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/guard.h"
#include "app/records/static_objects.h"
#include "app/run_limits.h"
#include "app/win_main.h"
#include "platform/window.h"

// Ask hybrid-graphics drivers for the high-performance adapter.
extern "C" {
// Drivers look these two up by name among the program's exported symbols, so the C linkage and
// default visibility must stay.
__attribute__((visibility("default"))) unsigned long NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int AmdPowerXpressRequestHighPerformance = 1;
}

int main(int argc, char** argv)
{
    // WinMain relies on the static objects, so a failure here ends the run with its exit status.
    if (!RunGuarded(construct_static_objects)) {
        RunLimits_Failed(LastGuardedFailure());
        return RunLimits_ExitStatus();
    }
    // Leaves out the program name; with argc 0 the range is empty.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string command_line = JoinArguments(arguments);
    return WinMain(GetModuleHandleA(nullptr), nullptr, command_line.c_str(), SW_SHOWNORMAL);
}
