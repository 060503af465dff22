// The high-resolution performance counter: a count that rises at a fixed
// frequency from an arbitrary zero. This stand-in counts at 10 MHz from the
// monotonic clock. Tests can hold the counter at a value of their choosing.
//
// Threads: any. The fake value is an atomic; setting it while other threads
// read the counter is allowed.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/win32_types.h"

// Both always succeed and return nonzero.
BOOL QueryPerformanceCounter(int64_t* count);
BOOL QueryPerformanceFrequency(int64_t* frequency);

namespace platform::test {

// The counter reads value from now on; an empty value returns it to the
// monotonic clock.
void set_performance_counter(std::optional<int64_t> value);

} // namespace platform::test
