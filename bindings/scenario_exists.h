// The scenario test of the interface scripts: true when the loader would find
// the name (a ".vyrscn" scenario as given, a ".vyrsav" saved game in the user folder).
#pragma once

#include <string>

bool ScenarioExists(const std::string& name);
