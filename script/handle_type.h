// One script-visible engine type. Values of the type carry the tag index + 8. The registering code
// fills the handlers after LuaState::RegisterHandleType; any of them may stay empty.
#pragma once

#include "script/value.h"

struct LuaHandleType {
    int32_t index = 0;
    const char* name = nullptr; // the registering code's text, not copied
    LuaCFunction get = nullptr; // member read: (handle, key) -> 1 result
    LuaCFunction set = nullptr; // member write: (handle, key, value) -> 0 results
    LuaCFunction call = nullptr; // calling the value: receives only the call's arguments
    LuaCFunction equal = nullptr;       // -> 1 Boolean
    LuaCFunction less_than = nullptr;   // -> 1 Boolean
    LuaCFunction less_equal = nullptr;  // -> 1 Boolean
    void* reserved = nullptr;           // cleared, not read by the runtime
    // Point types whose floats belong to an engine object that handles name by
    // ID: the floats of the payload, found again on each access. Plain point
    // types leave it null; their payload is the floats' address.
    float* (*resolve_floats)(LuaState* L, uint64_t payload) = nullptr;
};
