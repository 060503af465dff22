/*
 * Turns a turn_message into its bytes and back. The writer checks every limit first and then packs
 * the flags and the delay into the low bits of two 32-bit words; the reader splits those words
 * again and rebuilds the events one by one. The writer puts the identifier in front, while the
 * reader expects it to be gone already. Both sides must keep the same field order, as nothing in
 * the bytes names the fields.
 */
#include "online/turn_wire.h"

#include <stdexcept>

#include "online/protocol/messages.h"
#include "online/protocol/wire.h"
#include "util/memfile.h"

namespace turn_wire {

namespace {

// Text is the one kind of value whose length can exceed its field, a 16-bit length; the other
// kinds are accepted here as they are.
bool value_fits(const GScriptValue& v) { return v.kind != GScriptValue::string || v.s.size() <= 0xFFFF; }

[[noreturn]] void refuse() { throw std::overflow_error("numeric_cast"); }

} // namespace

bool fits_wire(const GInputEvent& event)
{
    // Compared as a signed number, so that a negative type is refused too instead of wrapping into
    // the byte range.
    const int32_t type = static_cast<int32_t>(event.Type);
    if (type < 0 || type > 0xFF || event.Arguments.size() > 0xFFFF || event.NamedArguments.size() > 0xFFFF)
        return false;
    for (const GScriptValue& v : event.Arguments)
        if (!value_fits(v))
            return false;
    for (const auto& [name, v] : event.NamedArguments)
        if (name.size() > 0xFF || !value_fits(v))
            return false;
    return true;
}

std::vector<uint8_t> write_turn(const turn_message& message)
{
    // Checked before the first byte, so a refused message leaves nothing half written.
    if (message.turn >= turn_limit || message.events.empty() || message.events.size() > max_events)
        refuse();
    // The delay has three bits, so 7 is the highest; 8 would add one to the turn stored above it.
    if (message.change && (message.change->turn >= change_turn_limit || message.change->delay > 7))
        refuse();
    for (const GInputEvent& e : message.events)
        if (!fits_wire(e))
            refuse();

    stx::memfile::writer w;
    online_wire::write_u8(w, online_id::ID_GAME_INPUT);
    // The limits checked above keep this from wrapping: the highest turn with both flags gives
    // exactly 2^32 - 1.
    online_wire::write_u32(w, message.turn * 4 + (message.change ? 2 : 0) + (message.ready ? 1 : 0));
    if (message.change)
        online_wire::write_u32(w, message.change->turn * 8 + message.change->delay);
    online_wire::write_u32(w, message.state_hash);
    // The cast loses nothing, as more than 255 events were refused above.
    online_wire::write_u8(w, static_cast<uint8_t>(message.events.size()));
    for (const GInputEvent& e : message.events)
        e.Write(w);
    return w.buffer();
}

read_result read_turn(stx::abstract_reader& r, turn_message& out)
{
    // Clears whatever the caller's object held. When the result is unknown_kind, or a read throws,
    // out keeps the part read so far and must not be used as a turn.
    out = turn_message{};
    const uint32_t header = online_wire::read_u32(r);
    out.turn = header / 4;
    out.ready = (header & 1) != 0;
    // The second word is in the message only when this bit is set; reading it at any other time
    // would take the state hash for a delay change.
    if (header & 2) {
        const uint32_t word = online_wire::read_u32(r);
        out.change = delay_change{word / 8, word % 8};
    }
    out.state_hash = online_wire::read_u32(r);
    const uint8_t count = online_wire::read_u8(r);
    // No reserve by the claimed count: every event takes at least five bytes that must arrive.
    for (uint8_t i = 0; i < count; ++i) {
        GInputEvent event(static_cast<GInputEventType>(online_wire::read_u8(r)));
        const uint16_t arguments = online_wire::read_u16(r);
        const uint16_t named = online_wire::read_u16(r);
        for (uint16_t a = 0; a < arguments; ++a) {
            GScriptValue v;
            if (!ReadScriptValue(r, v))
                return read_result::unknown_kind;
            event.Arguments.push_back(std::move(v));
        }
        for (uint16_t a = 0; a < named; ++a) {
            std::string name = online_wire::read_string8(r);
            GScriptValue v;
            if (!ReadScriptValue(r, v))
                return read_result::unknown_kind;
            // emplace would keep the first value of a repeated name; assigning keeps the last.
            event.NamedArguments.insert_or_assign(std::move(name), std::move(v));
        }
        out.events.push_back(std::move(event));
    }
    return read_result::ok;
}

} // namespace turn_wire
