// A scenario on a test host and a template registry that the bindings see as
// the running ones while the object lives; the host hands out the registry.
#pragma once

#include "script/tests/lib_fixture.h"

#include "bindings/bind_bi.h"
#include "bindings/game_sources.h"
#include "bindings/tests/binding_host.h"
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
        host.registry = &registry;
        host.settings.EnableUnitAI = true; // the objects' orders and events run
        LuaSetGameSources([] { return &current()->scenario; }, [] { return &current()->registry; });
    }
    ~RunningScenario()
    {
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

    BindingHost host;
    GTemplateRegistry registry; // outlives the scenario's objects
    GScenario scenario{host};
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
