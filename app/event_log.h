// The input events a run's players ran, as a text log (BRX_EVENT_LOG), and a
// local run that hands such a log's events to its players at the same steps
// (BRX_EVENT_REPLAY). Mouse input replayed in a local run lands at other steps
// than in a match, where the input delay moves every event; the events each
// machine ran, with their steps and slots, are the inputs a match and a local
// replay can share exactly.
//
// One event a line, fields separated by one space:
//
//   <step> <slot> <type> [<value>...] [<name>=<value>...]
//
// step: the scenario's step counter when the players' events ran (decimal,
// 0 to 2^32 - 1); slot: the scenario player (0 to 29); type: the event type
// (0 to 255); then every argument in order and every named argument in byte
// order of its name. A value is its wire form (kind byte, then the kind's
// field, little-endian) in lower-case hex digits, so that numbers keep every
// bit; a name is its bytes in hex. A line is written for every event that
// runs, the online client's empty-turn events (type 0) included, so that a
// local replay of a match's log runs, and logs, the same events.
//
// The log and the replay reach the game only through the events: nothing
// else of the step, its hash or the run's results depends on either.
// Main thread only, between steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/input_event.h"

class GScenario;

struct GLoggedEvent {
    uint32_t step = 0;
    int32_t slot = 0;
    GInputEvent event;
};

// The line of one event, without its line end. A type beyond 0 to 255, a
// name above 255 bytes or a text above 65535 bytes (which no turn can carry
// either) throws std::overflow_error "numeric_cast".
std::string FormatLoggedEvent(uint32_t step, int32_t slot, const GInputEvent& event);
// False, leaving out as it was, for a line that is not one event.
bool ParseLoggedEvent(const std::string& line, GLoggedEvent& out);
// The events of a log text in step order (equal steps in the order of the
// text). Blank lines are skipped; a line that cannot be read is named on
// stderr with its number (name labels the report) and skipped.
std::vector<GLoggedEvent> ParseEventLog(const std::string& text, const std::string& name);

// Runs the players' events of the step (GScenario::RunPlayerInputs). Before,
// in a local run (in_match false), BRX_EVENT_REPLAY's events of this step go
// to the end of their players' lists (events of a slot without a player are
// dropped); then, with BRX_EVENT_LOG set, every event about to run is
// written, in the order the players run them. A scenario that plays a
// recorded game runs neither its players' events nor the replay's, and logs
// nothing.
void RunLoggedPlayerInputs(GScenario& scenario, bool in_match);

// Forgets the loaded replay and closes the log, so that the next run reads
// the settings again (tests that run several engine sequences).
void ResetEventLog();
