/*
 * Runs the loader's own path search and takes an empty path as not found.
 */
#include "bindings/scenario_exists.h"

#include "app/records/engine.h"
#include "scenario/load_scenario.h"

bool ScenarioExists(const std::string& name) { return !FindScenarioPath(name, engine().user_folder).empty(); }
