// Helpers shared by the library files (lib_*.cpp): the number truncation of
// argument reads and the read-only library tables. Arguments are read with
// LuaArgs (args.h).
#pragma once

#include "script/state.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace lualib {

// Truncation toward zero as the x86 conversion does it: NaN and values
// outside the int range give INT32_MIN, never undefined behaviour.
inline int32_t TruncateToInt(float x)
{
    if (!(x > -2147483904.0f && x < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(x);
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
