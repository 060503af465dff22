// Stand-in for the bindings' scenario test until the bindings are built: a
// scenario is a file, folder or pack entry of that name, a saved game a file
// of that name in the user folder.
#pragma once

#include <string>

bool ScenarioExists(const std::string& name);
