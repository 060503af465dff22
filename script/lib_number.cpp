// The number library: reading numbers from text and testing for them.
#include "script/lib_internal.h"
#include "script/args.h"

#include <cstdlib>
#include <string>

using namespace lualib;

namespace {

// Leading blanks skipped; decimal, exponent, hexadecimal, infinity and NaN
// forms; text after the number ignored; 0 when there is no number.
int number_from(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string text(a.String());
    L->PushNumber(std::strtof(text.c_str(), nullptr));
    return 1;
}

int number_is(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    L->PushBoolean(a.Type() == LUA_TNUMBER);
    return 1;
}

} // namespace

void lualib::OpenNumber(LuaState* L)
{
    static const LibFunction functions[] = {
        {"from", number_from},
        {"is", number_is},
    };
    RegisterLibrary(L, "number", functions);
}
