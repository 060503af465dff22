// The program log writes into the user folder under $BRX_APPDATA, which it
// reads once per process. Tests that reach the log call use_temporary_appdata()
// before anything logs, so that every test program writes into a folder of its
// own that is removed at exit.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Sets BRX_APPDATA to a fresh temporary folder (once per process) and returns it.
const std::string& use_temporary_appdata();

// The lines of a log file (an engine path) without their time stamps.
std::vector<std::string> log_lines(const std::string& log_file);

} // namespace testsupport
