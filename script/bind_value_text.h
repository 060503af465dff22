// Script values as text that the save files run again: numbers as %g of the
// float widened to double in the classic locale, strings quoted with the
// script's string escapes, map objects as make_mo(...),
// plain handles as pointer_make(...), tables as {values...}. Used for custom
// properties and the scenario's saved script table.
#pragma once

#include "script/value.h"

#include <cstddef>
#include <iosfwd>
#include <string>

class LuaState;

// Tables are written without keys and without function values. A table met
// again inside itself is written as nil, so cyclic tables end; nesting depth is
// not limited by the C++ stack.
void LuaWriteValueText(std::ostream& out, LuaState* L, const LuaValue& v);

// x as %g of the float widened to double, whatever the locale of the program;
// infinities as 1e999 and -1e999, NaN as (1e999-1e999), so that the text loads back.
void LuaWriteSaveFloat(std::ostream& out, float x);
std::string LuaSaveFloatText(float x);
// n floats separated by ",".
void LuaWriteSaveFloats(std::ostream& out, const float* x, int n);
// The bytes as a script string literal, quotes included: backslash, quote,
// CR and LF get their escapes, other control bytes a three-digit escape;
// other text stays byte for byte, so stored names never read back as code.
void LuaWriteSaveString(std::ostream& out, const char* bytes, std::size_t n);
inline void LuaWriteSaveString(std::ostream& out, const std::string& text)
{
    LuaWriteSaveString(out, text.data(), text.size());
}
