// The scenario maker behind the mkscenario tool: parses the command line,
// builds every map in memory and writes the scenario folder or archive only
// when everything is valid.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Runs the tool on its arguments (without the program name); messages go to
// out (help) and err (refusals). Returns the exit code: 0 when written.
int MakeScenario(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
