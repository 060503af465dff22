// The four global functions of the standard library and its set-up.
#include "script/lib.h"
#include "script/lib_internal.h"
#include "script/args.h"

using namespace lualib;

namespace {

// A plain Handle made of four byte values, the first one highest.
int pointer_make(LuaState* L)
{
    LuaArgs a(L);
    a.Count(4);
    uint32_t payload = 0;
    for (int i = 0; i < 4; ++i)
        payload = (payload << 8) | (static_cast<uint32_t>(a.Int()) & 0xFFu);
    L->PushHandle(payload);
    return 1;
}

int throw_error(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    std::string text(a.String());
    L->RaiseError(text);
}

// The value at stack position k + 1: k >= 1 counts the values after k, k = 0
// is k itself, negative k counts from the end (-2 is the last value).
int pick_return(LuaState* L)
{
    const LuaValue first = LuaArgs(L).Peek();
    const int32_t k = first.IsNumber() ? TruncateToInt(first.n) : 0;
    const int64_t position = static_cast<int64_t>(k) + 1;
    const int count = L->GetTop();
    if (position >= 1 && position <= count) {
        L->PushValue(static_cast<int>(position));
        return 1;
    }
    if (position < 0 && -position <= count) {
        L->PushValue(static_cast<int>(position));
        return 1;
    }
    L->PushNil();
    return 1;
}

int get_type_name(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    L->PushCString(L->TypeName(L->Type(1)));
    return 1;
}

} // namespace

void LuaSetUp_StdLib(LuaState* L)
{
    L->RegisterFunction("pointer_make", pointer_make);
    L->RegisterFunction("throw_error", throw_error);
    L->RegisterFunction("pick_return", pick_return);
    L->RegisterFunction("get_type_name", get_type_name);
    OpenMath(L);
    OpenNumber(L);
    OpenString(L);
    OpenTable(L);
    OpenClass(L);
}
