// Script values of each kind, for tests that build input events and trigger
// arguments by hand.
#pragma once

#include "command/script_value.h"

#include <cstdint>
#include <string>

namespace testsupport {

inline GScriptValue number_value(float n)
{
    GScriptValue v;
    v.kind = GScriptValue::number;
    v.n = n;
    return v;
}

inline GScriptValue text_value(std::string s)
{
    GScriptValue v;
    v.kind = GScriptValue::string;
    v.s = std::move(s);
    return v;
}

inline GScriptValue boolean_value(bool b)
{
    GScriptValue v;
    v.kind = GScriptValue::boolean;
    v.b = b;
    return v;
}

inline GScriptValue object_id_value(uint32_t id)
{
    GScriptValue v;
    v.kind = GScriptValue::object_id;
    v.id = id;
    return v;
}

} // namespace testsupport
