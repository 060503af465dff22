/*
 * Raises the error for a receiver that is gone and turns a member key into text for error
 * messages.
 */
#include "script/bind_family.h"

#include <cstdio>

void LuaBind_RaiseGone(LuaState* L, const char* kind)
{
    L->RaiseError(std::string("Attempt to access ") + kind + " that no longer exists");
}


std::string LuaMemberKeyText(LuaState* L)
{
    const LuaValue& key = LuaMemberKeyValue(L);
    if (key.IsString())
        return std::string(key.s->bytes, key.s->length);
    if (key.IsNumber()) {
        char text[32];
        // Five significant digits: 1234567 becomes 1.2346e+06.
        std::snprintf(text, sizeof text, "%.5g", static_cast<double>(key.n));
        return text;
    }
    return std::string();
}
