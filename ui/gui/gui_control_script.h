// What the script files of the control types share beyond the family frame
// of gui_control_family.h: members that scripts write but cannot read back,
// and the integer arguments of the window's control constructors.
#pragma once

#include <array>
#include <cstdint>

#include "script/args.h"
#include "script/bind_value.h"
#include "ui/gui/gui_control_family.h"

// A member that scripts write but cannot read back: Set(L, control) stores the assigned value.
template <class Control, void (*Set)(LuaState*, Control*)>
class GUIWriteOnlyMember : public CLuaBind_Value<Control> {
public:
    void Push(LuaState* L, Control*, const char* key, const char* type_name) const override
    {
        RaiseWriteOnlyMemberError(L, key, type_name);
    }
    void Assign(LuaState* L, Control* c, const char*, const char*) const override { Set(L, c); }
};

// N numbers at the cursor, each truncated toward zero.
template <size_t N>
std::array<int32_t, N> GUIIntArguments(LuaArgs& a)
{
    std::array<int32_t, N> values{};
    for (int32_t& v : values)
        v = a.Integer();
    return values;
}
