#include "bindings/game_sources.h"

#include "bindings/bind_bi.h"
#include "game/object_services.h"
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
    return *scenario;
}

GTemplateRegistry* LuaTemplateRegistry()
{
    const LuaTemplateRegistrySource source = registry_source;
    return source ? source() : nullptr;
}

void LuaSetObjectServices()
{
    GObjectServices& s = object_services();
    s.step_counter = [] {
        GScenario* scenario = LuaRunningScenario();
        return scenario ? scenario->step_counter : 0u;
    };
    s.enter_object = [](GMapObjectBase* o) {
        if (GScenario* scenario = LuaRunningScenario())
            scenario->map_objects.Insert(o);
    };
    s.find_object = [](uint32_t id) -> GMapObjectBase* {
        GScenario* scenario = LuaRunningScenario();
        return scenario ? scenario->map_objects.Find(id) : nullptr;
    };
    s.erase_object = [](uint32_t id) {
        if (GScenario* scenario = LuaRunningScenario())
            scenario->map_objects.Erase(id);
    };
    s.registry = [] { return LuaTemplateRegistry(); };
    s.copy_custom_properties = [](CLuaObjectRef& object, const CLuaObjectRef& declaration) {
        object.CopyCustomProperties(declaration);
    };
    LuaSetUnitServices();
}
