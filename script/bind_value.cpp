/*
 * Moves values between script and C++ when a bound member is read or written. The field bindings
 * call PushField and AssignField, where the field's type picks the overload and the conversion
 * policy decides whether a wrong type raises or falls back to a default. Every assignment starts
 * from stack position 3, the value after handle and key, so these functions must run while that
 * frame is intact.
 */
#include "script/bind_value.h"

#include "script/lib_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>

// Declared noreturn, so RaiseError must not come back; returning from here would be undefined
// behaviour.
void RaiseReadOnlyMemberError(LuaState* L, const char* key, const char* type_name)
{
    L->RaiseError(std::string(type_name) + " member \"" + key + "\" is read only");
}

int32_t LuaAssignedInt(LuaState* L) { return LuaToInteger(LuaAssignedValue(L)); }

int32_t LuaAssignedIndex(LuaState* L)
{
    const int32_t shown = LuaAssignedInt(L);
    // Script position 1 becomes 0, and 0 becomes -1, so callers must expect a negative index. The
    // lowest integer is kept because subtracting one from it would overflow.
    return shown == INT32_MIN ? shown : shown - 1;
}

std::string LuaAssignedText(LuaState* L)
{
    const LuaValue& v = LuaAssignedValue(L);
    // Copying by length keeps any zero bytes inside the string.
    if (v.IsString())
        return std::string(v.s->bytes, v.s->length);
    if (v.IsNumber()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.5g", static_cast<double>(v.n));
        return text;
    }
    return {};
}

void RaiseWriteOnlyMemberError(LuaState* L, const char* key, const char* type_name)
{
    L->RaiseError(std::string(type_name) + " member \"" + key + "\" is write only");
}

namespace luabind_detail {

namespace {

const LuaValue& AssignedValue(LuaState* L)
{
    static const LuaValue nil;
    const LuaValue* v = L->Slot(3);
    return v ? *v : nil;
}

// The assigned value as a Number: raising, anything else is the property type
// error; lenient, anything else is 0.
float AssignedNumber(LuaState* L, const char* key, LuaConversion policy)
{
    const LuaValue& v = AssignedValue(L);
    if (v.IsNumber())
        return v.n;
    if (policy == LuaConversion::raising)
        L->PropertyTypeError(key, "Number");
    return 0.0f;
}

// Truncation toward zero that never leaves [lo, hi] (NaN gives 0).
int64_t ClampedTruncation(float x, int64_t lo, int64_t hi)
{
    if (std::isnan(x))
        return 0;
    // The int32 maximum rounds up to 2147483648 as a float, so the test needs >=: that value would
    // otherwise pass and no longer fit the field. The next float below, 2147483520, is cast
    // normally.
    if (x >= static_cast<float>(hi))
        return hi;
    if (x <= static_cast<float>(lo))
        return lo;
    return static_cast<int64_t>(x);
}

std::string NumberText(float x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.5g", static_cast<double>(x));
    return text;
}

} // namespace

void PushField(LuaState* L, float v) { L->PushNumber(v); }
// A float holds integers exactly only up to 16777216, so 16777217 reads back as 16777216.
void PushField(LuaState* L, int32_t v) { L->PushNumber(static_cast<float>(v)); }
void PushField(LuaState* L, uint32_t v) { L->PushNumber(static_cast<float>(v)); }
void PushField(LuaState* L, bool v) { L->PushBoolean(v); }
void PushField(LuaState* L, const std::string& v) { L->PushString(v); }

void AssignField(LuaState* L, const char* key, float& v, LuaConversion policy)
{
    v = AssignedNumber(L, key, policy);
}

void AssignField(LuaState* L, const char* key, int32_t& v, LuaConversion policy)
{
    const float x = AssignedNumber(L, key, policy);
    if (policy == LuaConversion::raising)
        v = lualib::TruncateToInt(x);
    else
        v = static_cast<int32_t>(ClampedTruncation(x, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

void AssignField(LuaState* L, const char* key, uint32_t& v, LuaConversion policy)
{
    const float x = AssignedNumber(L, key, policy);
    if (policy == LuaConversion::raising)
        v = static_cast<uint32_t>(lualib::TruncateToInt(x));
    else
        v = static_cast<uint32_t>(ClampedTruncation(x, 0, std::numeric_limits<uint32_t>::max()));
}

void AssignField(LuaState* L, const char* key, bool& v, LuaConversion policy)
{
    const LuaValue& a = AssignedValue(L);
    if (policy == LuaConversion::raising && a.tag != LUA_TBOOLEAN)
        L->PropertyTypeError(key, "Boolean");
    v = LuaIsTrue(a);
}

void AssignField(LuaState* L, const char* key, std::string& v, LuaConversion policy)
{
    // The policy is tested before the Number case, so a raising field reports a Number as a type
    // error and only a lenient one turns 1234567 into "1.2346e+06".
    const LuaValue& a = AssignedValue(L);
    if (a.IsString())
        v.assign(a.s->bytes, a.s->length);
    else if (policy == LuaConversion::raising)
        L->PropertyTypeError(key, "String");
    else if (a.IsNumber())
        v = NumberText(a.n);
    else
        v.clear();
}

} // namespace luabind_detail
