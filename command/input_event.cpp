/*
 * Writes an input event to a byte stream, reads it back, and folds lower-case key codes to upper
 * case. The layout is a one-byte type, two 16-bit counts, the plain arguments, then the named ones
 * with a one-byte key length. Write and Read have to change together, as the stream carries no
 * field markers.
 */
#include "command/input_event.h"

#include "command/wire.h"
#include "util/numeric.h"

namespace {

using past_end = stx::abstract_reader::past_end_exception;
using command_wire::ReadBytes;
using command_wire::ReadLittle;
using command_wire::WriteBytes;
using command_wire::WriteLittle;

// Turns a failed read into the past-end exception, so Read needs no check after each value.
GScriptValue ReadValue(stx::abstract_reader& reader)
{
    GScriptValue v;
    if (!ReadScriptValue(reader, v))
        throw past_end{};
    return v;
}

} // namespace

void GInputEvent::Write(stx::abstract_writer& writer) const
{
    WriteLittle(writer, stx::numeric_cast<uint8_t>(static_cast<int32_t>(Type)));
    WriteLittle(writer, stx::numeric_cast<uint16_t>(Arguments.size()));
    WriteLittle(writer, stx::numeric_cast<uint16_t>(NamedArguments.size()));
    for (const GScriptValue& argument : Arguments)
        WriteScriptValue(writer, argument);
    for (const auto& [key, value] : NamedArguments) {
        // One byte holds the length, which limits a key to 255 bytes.
        WriteLittle(writer, stx::numeric_cast<uint8_t>(key.size()));
        WriteBytes(writer, key);
        WriteScriptValue(writer, value);
    }
}

GInputEvent GInputEvent::Read(stx::abstract_reader& reader)
{
    GInputEvent event(static_cast<GInputEventType>(ReadLittle<uint8_t>(reader)));
    const uint16_t argument_count = ReadLittle<uint16_t>(reader);
    const uint16_t named_count = ReadLittle<uint16_t>(reader);
    // Counts are not trusted for a reservation: each value is read before it is kept.
    for (uint16_t i = 0; i < argument_count; ++i)
        event.Arguments.push_back(ReadValue(reader));
    for (uint16_t i = 0; i < named_count; ++i) {
        std::string key = ReadBytes(reader, ReadLittle<uint8_t>(reader));
        // If a key occurs twice, the later value wins.
        event.NamedArguments.insert_or_assign(std::move(key), ReadValue(reader));
    }
    return event;
}

int32_t InputKeyCode(float number)
{
    // The fraction goes first: 97.9 becomes 97, 'a', and is returned as 65, 'A'.
    const int32_t code = stx::truncate_clamped<int32_t>(number);
    return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
}
