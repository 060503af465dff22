// Script values as text that the save files run again: numbers as the stream
// formats floats, strings quoted without escapes, map objects as make_mo(...),
// plain handles as pointer_make(...), tables as {values...}. Used for custom
// properties and the scenario's saved script table.
#pragma once

#include "script/value.h"

#include <iosfwd>

class LuaState;

// Tables are written without keys and without function values. A table met
// again inside itself is written as nil, so cyclic tables end; nesting depth is
// not limited by the C++ stack.
void LuaWriteValueText(std::ostream& out, LuaState* L, const LuaValue& v);
