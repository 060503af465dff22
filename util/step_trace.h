// The step trace of repeatable runs: with the platform setting
// BRX_TRACE_STEPS=1 each completed simulation step logs "Step <count> hash
// <hash>", so that two runs (or two machines) can be compared line by line.
//
// Threads: any; called from the step thread.
#pragma once

#include <cstdint>

// The count is the step count before the step's increment; both in decimal.
// Does nothing unless the setting is on.
void LogStepTrace(uint32_t step_count, uint32_t hash);
