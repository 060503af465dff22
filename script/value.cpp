/*
 * Stateless helpers on script values: naming a built-in tag, comparing two values without calling
 * handlers, and testing a float for a whole int32.
 */
#include "script/value.h"

#include <cmath>

const char* LuaBuiltinTypeName(int32_t tag)
{
    switch (tag) {
    case LUA_TNIL: return "Nil";
    case LUA_TBOOLEAN: return "Boolean";
    case LUA_THANDLE: return "Handle";
    case LUA_TNUMBER: return "Number";
    case LUA_TSTRING: return "String";
    case LUA_TTABLE: return "Table";
    case LUA_TFUNCTION:
    case LUA_TCFUNCTION: return "Function";
    default: return "Unknown";
    }
}

bool LuaRawEquals(const LuaValue& a, const LuaValue& b)
{
    if (a.tag != b.tag)
        return false;
    if (a.tag == LUA_TNIL)
        return true;
    // Float comparison makes 0.0 equal -0.0, whose bits differ.
    if (a.tag == LUA_TNUMBER)
        return a.n == b.n;
    // Strings and tables match by pointer here, not by content.
    return a.bits == b.bits;
}

bool LuaNumberIsIndex(float x, int32_t& out)
{
    // Floats at or beyond 2^31 do not fit; NaN fails the comparisons.
    if (!(x >= -2147483648.0f && x < 2147483648.0f))
        return false;
    const auto i = static_cast<int32_t>(x);
    // 2.5 truncates to 2, converts back to 2.0 and is rejected, leaving out untouched.
    if (static_cast<float>(i) != x)
        return false;
    out = i;
    return true;
}
