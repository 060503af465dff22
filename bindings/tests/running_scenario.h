// A scenario and a template registry that the bindings see as the running
// ones while the object lives; the object services point at them.
#pragma once

#include "script/tests/lib_fixture.h"

#include "bindings/game_sources.h"
#include "game/object_services.h"
#include "game/template_registry.h"
#include "scenario/scenario.h"
#include "testsupport/program_log.h"

#include <vector>

namespace bindtest {

class RunningScenario {
public:
    RunningScenario()
    {
        testsupport::use_temporary_appdata();
        current() = this;
        LuaSetGameSources([] { return &current()->scenario; }, [] { return &current()->registry; });
        LuaSetObjectServices();
    }
    ~RunningScenario()
    {
        object_services() = GObjectServices();
        LuaSetGameSources(nullptr, nullptr);
        current() = nullptr;
    }
    RunningScenario(const RunningScenario&) = delete;
    RunningScenario& operator=(const RunningScenario&) = delete;

    static RunningScenario*& current()
    {
        static RunningScenario* running = nullptr;
        return running;
    }

    GScenario scenario;
    GTemplateRegistry registry;
};

// Each case in a world of its own.
template <class World>
void ExpectCasesEach(const std::vector<libtest::Case>& cases)
{
    for (const libtest::Case& c : cases) {
        World world;
        libtest::ExpectCase(world, c);
    }
}

} // namespace bindtest
