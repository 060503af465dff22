// One player command for one simulation step. Every machine of a match runs
// the same events at the same step, so an event is a plain value: a type,
// positional arguments and named arguments (in byte order of their keys).
//
// Events come from remote peers: the reader trusts no count or kind, and a
// number an event carries reaches an integer only through InputKeyCode or
// stx::truncate_clamped. A type read from the wire may be one no creator
// makes; the players drop those.
//
// Threads: built, moved and run on the main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "command/script_value.h"
#include "util/stream.h"

// The event types, named after what makes them (mostly the interface's
// Command functions). 12 is neither made nor handled.
enum class GInputEventType : int32_t {
    None = 0,                 // the online client's turn filler when the local player has none
    TaskOnObject = 1,         // run flag, the picked object's ID
    TaskAtLocation = 2,       // run flag, x, y of the second point, x, y of the first, map level
    EnableTrigger = 3,        // trigger name, the values to hand over
    ResumeTrigger = 4,        // as EnableTrigger
    ClearSelection = 5,
    SelectUnit = 6,           // replace flag, one object ID per unit
    SelectFromSelection = 7,  // replace flag, selection positions
    Actioner = 8,             // actioner name, values; named values from the caller's table
    RemoveGestation = 9,      // template name
    GroupSelection = 10,      // group
    SelectGroup = 11,         // group
    SetStance = 13,           // stance
    Pause = 14,
    Unpause = 15,
    SetGameValue = 16,        // value name, value
    KeyPressed = 17,          // the typed key's character code, upper-cased
    ScenarioSignal = 18,      // trigger-script callback name, the values to pass
    ReorderSelection = 19,    // selection position
    UnselectUnit = 20,        // selection position
};

class GInputEvent {
public:
    explicit GInputEvent(GInputEventType type = GInputEventType::None) : Type(type) {}

    // The wire form of the turn message, little-endian: type (u8), argument
    // count (u16), named-argument count (u16), the arguments, then each named
    // argument as key length (u8), key bytes and value. A type, count or
    // length that does not fit its field throws std::overflow_error
    // "numeric_cast"; what was written before stays written.
    void Write(stx::abstract_writer& writer) const;
    // Reads the same form. Short input, and input no writer makes (an unknown
    // value kind), throw stx::abstract_reader::past_end_exception.
    static GInputEvent Read(stx::abstract_reader& reader);

    GInputEventType Type = GInputEventType::None;
    std::vector<GScriptValue> Arguments;
    std::map<std::string, GScriptValue> NamedArguments;
};

// The key code of a typed-key event: the number's integer part, with 'a' to
// 'z' upper-cased; NaN and values beyond the 32-bit range clamp.
int32_t InputKeyCode(float number);
