// The top-level exception guard around set-up, frame loop and shut-down.
#pragma once

#include <exception>
#include <functional>
#include <string>

// Runs body. A stx::critical_exception is logged as "critical_exception: "
// and its text; a stx::lout_exception (the log cannot be written) destroys the
// main window and shows the anti-virus message box. Either way the caller
// goes on; any other exception passes through. Returns true when body ended
// normally.
bool RunGuarded(const std::function<void()>& body);

// Why the last guarded body did not end normally ("critical_exception: " and
// its text, or "the program log cannot be written: " and the log's text).
const std::string& LastGuardedFailure();

// Destroys the main window and tells the user that the log could not be opened.
void ShowBlockedMessage();
