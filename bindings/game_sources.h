// How natives reach the running scenario and the template registry. Set-up
// installs the two sources once, before any script runs (main thread); natives
// read the scenario only through these calls, never through the engine's own
// records, so the bindings do not depend on the application core. Without a
// source there is no scenario and no registry.
#pragma once

#include "script/state.h"

class GScenario;
class GTemplateRegistry;

using LuaScenarioSource = GScenario* (*)();
using LuaTemplateRegistrySource = GTemplateRegistry* (*)();

void LuaSetGameSources(LuaScenarioSource scenario, LuaTemplateRegistrySource templates);

// The running scenario, or null while none runs.
GScenario* LuaRunningScenario();
// The running scenario; raises "No scenario running" while none runs.
GScenario& LuaCheckRunningScenario(LuaState* L);
// The template registry, or null before set-up made it.
GTemplateRegistry* LuaTemplateRegistry();

