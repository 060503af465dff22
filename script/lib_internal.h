// Helpers shared by the library files (lib_*.cpp): argument checks with the
// library's messages and the read-only library tables.
//
// Positions are 0-based stack slots from the frame base; the printed parameter
// number is the slot + 1.
#pragma once

#include "script/state.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace lualib {

// The Number at slot pos, else "Paramter pos+1 incorrect type wanted Number".
inline float CheckNumber(LuaState* L, int pos)
{
    if (!L->IsNumber(pos + 1))
        L->ArgTypeError(pos, pos + 1, "Number");
    return L->Slot(pos + 1)->n;
}

// Truncation toward zero as the x86 conversion does it: NaN and values
// outside the int range give INT32_MIN, never undefined behaviour.
inline int32_t TruncateToInt(float x)
{
    if (!(x > -2147483904.0f && x < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

inline int32_t CheckInt(LuaState* L, int pos)
{
    return TruncateToInt(CheckNumber(L, pos));
}

// The bytes of the String at slot pos (zero bytes included), else the type error.
inline std::string_view CheckString(LuaState* L, int pos)
{
    if (!L->IsString(pos + 1))
        L->ArgTypeError(pos, pos + 1, "String");
    const LuaString* s = L->Slot(pos + 1)->s;
    return std::string_view(s->bytes, s->length);
}

inline LuaTable* CheckTable(LuaState* L, int pos)
{
    if (!L->IsTable(pos + 1))
        L->ArgTypeError(pos, pos + 1, "Table");
    return L->Slot(pos + 1)->t;
}

inline void PushText(LuaState* L, std::string_view text)
{
    L->PushString(text);
}

// One entry of a library table.
struct LibFunction {
    const char* name;
    LuaCFunction function;
};

// Builds the table from the entries in order, marks it read-only and stores it
// as the global name.
template <size_t N>
void RegisterLibrary(LuaState* L, const char* name, const LibFunction (&functions)[N])
{
    L->PushCString(name);
    CLuaTable table = L->PushNewTable();
    for (const LibFunction& f : functions)
        table.SetFunction(f.name, f.function);
    L->Slot(-1)->t->read_only = true;
    L->SetGlobal();
}

void OpenMath(LuaState* L);
void OpenNumber(LuaState* L);
void OpenString(LuaState* L);
void OpenTable(LuaState* L);
void OpenClass(LuaState* L);

} // namespace lualib
