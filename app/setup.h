// The engine set-up and shut-down sequences, run on the main thread inside
// the entry routine's guard.
#pragma once

#include <string>

void Quendral_SetUp(bool full_window, const std::string& start_scenario, bool show_intro);
void Quendral_TakeDown();
