// The turn message ID_GAME_INPUT: one match player's input events for one
// turn, sent to every other player of the match, little-endian:
//   u8 146, u32 header (turn x 4 + 2 when a delay change follows + 1 when
//   ready), [u32 delay change: turn x 8 + delay], u32 state hash,
//   u8 event count, then every event in GInputEvent's wire form.
// A step without input sends one event of type 0: 15 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "command/input_event.h"
#include "util/stream.h"

namespace turn_wire {

// The turn at which a new input delay (0 to 7) takes effect.
struct delay_change {
    uint32_t turn = 0;
    uint32_t delay = 0;
    bool operator==(const delay_change&) const = default;
};

struct turn_message {
    uint32_t turn = 0;
    bool ready = false;
    std::optional<delay_change> change;
    uint32_t state_hash = 0;
    std::vector<GInputEvent> events;
};

// Turns must stay below 2^30 (header) and 2^29 (delay change).
constexpr uint32_t turn_limit = 1u << 30;
constexpr uint32_t change_turn_limit = 1u << 29;
constexpr size_t max_events = 255;

// True when the event fits its wire form: a type 0 to 255, at most 65535
// arguments and named arguments, names of at most 255 bytes and texts of at
// most 65535 bytes. An event that does not fit cannot travel.
bool fits_wire(const GInputEvent& event);

// The whole message, identifier first. A message the wire cannot say (no
// event or more than 255, a turn out of range, an event that does not fit)
// throws std::overflow_error "numeric_cast" and writes nothing.
std::vector<uint8_t> write_turn(const turn_message& message);

enum class read_result { ok, unknown_kind };

// Reads the bytes after the identifier. A value of an unknown kind gives
// unknown_kind (the whole message is to be dropped); a message that ends
// early throws stx::abstract_reader::past_end_exception. Bytes after the
// last event are ignored. A repeated name keeps the last value.
read_result read_turn(stx::abstract_reader& reader, turn_message& out);

} // namespace turn_wire
