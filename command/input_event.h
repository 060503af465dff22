// One player command for one simulation step. Every machine of a match runs
// the same events at the same step, so an event is a plain value: a type,
// positional arguments and named arguments (in byte order of their keys).
//
// Events come from remote peers: the reader trusts no count or kind, and a
// number an event carries reaches an integer only through InputKeyCode or
// stx::truncate_clamped.
//
// Threads: built, moved and run on the main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "command/script_value.h"
#include "util/stream.h"

class GInputEvent {
public:
    explicit GInputEvent(int32_t type = 0) : Type(type) {}

    // The wire form of the turn message, little-endian: type (u8), argument
    // count (u16), named-argument count (u16), the arguments, then each named
    // argument as key length (u8), key bytes and value. A type, count or
    // length that does not fit its field throws std::overflow_error
    // "numeric_cast"; what was written before stays written.
    void Write(stx::abstract_writer& writer) const;
    // Reads the same form. Short input, and input no writer makes (an unknown
    // value kind), throw stx::abstract_reader::past_end_exception.
    static GInputEvent Read(stx::abstract_reader& reader);

    int32_t Type = 0;
    std::vector<GScriptValue> Arguments;
    std::map<std::string, GScriptValue> NamedArguments;
};

// A script value's wire form: little-endian, the kind byte, then the kind's
// field. A text above 65535 bytes throws std::overflow_error "numeric_cast"
// after the kind byte; reading an unknown kind gives false after that byte.
void WriteScriptValue(stx::abstract_writer& writer, const GScriptValue& value);
bool ReadScriptValue(stx::abstract_reader& reader, GScriptValue& value);

// The key code of a typed-key event: the number's integer part, with 'a' to
// 'z' upper-cased; NaN and values beyond the 32-bit range clamp.
int32_t InputKeyCode(float number);
