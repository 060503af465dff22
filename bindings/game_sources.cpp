/*
 * Keeps two process-wide function pointers and calls them afresh on each lookup, so the answer is
 * whatever the installed source returns at that moment and no scenario or registry pointer is
 * cached here.
 */
#include "bindings/game_sources.h"

#include "scenario/scenario.h"

#include <atomic>

namespace {

// Written by set-up before the step thread exists; atomics keep later reads race-free.
std::atomic<LuaScenarioSource> scenario_source{nullptr};
std::atomic<LuaTemplateRegistrySource> registry_source{nullptr};

} // namespace

void LuaSetGameSources(LuaScenarioSource scenario, LuaTemplateRegistrySource templates)
{
    scenario_source = scenario;
    registry_source = templates;
}

GScenario* LuaRunningScenario()
{
    const LuaScenarioSource source = scenario_source;
    return source ? source() : nullptr;
}

GScenario& LuaCheckRunningScenario(LuaState* L)
{
    GScenario* scenario = LuaRunningScenario();
    if (!scenario)
        L->RaiseError("No scenario running");
    // The dereference relies on RaiseError leaving the function when the pointer is null.
    return *scenario;
}

GTemplateRegistry* LuaTemplateRegistry()
{
    const LuaTemplateRegistrySource source = registry_source;
    return source ? source() : nullptr;
}
