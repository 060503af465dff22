#include "bindings/scenario_exists.h"

#include "scenario/load_scenario.h"

bool ScenarioExists(const std::string& name) { return !FindScenarioPath(name).empty(); }
