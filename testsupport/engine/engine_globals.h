// One reset of the engine's process-wide records for tests that run engine
// sequences (set-up, frames, the window procedure) in the test process.
#pragma once

namespace testsupport {

// Back to a program that has not started: the platform layer's test state,
// the window state and the engine record at their first values, no scenario,
// interface, chat queue or template registry (those still set are deleted, so
// a test that lends one of its own clears the pointer first).
void reset_engine_globals();

} // namespace testsupport
