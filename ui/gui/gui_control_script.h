// What the control types' script files share: the binding family of one
// control type, the members every control type falls back to, and the
// readers of the arguments that the window's control constructors take.
//
// Each control type keeps its own members and its constructor in a file of
// its own (gui_<type>_script.cpp) and sets its family up with
// GUISetUpControlType; gui_control_script.cpp calls the set-ups in the fixed
// order of the types.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include "script/args.h"
#include "script/bind_family.h"
#include "script/bind_value.h"
#include "ui/gui/gui_control.h"
#include "ui/gui/gui_manager.h"

inline constexpr const char* gui_shared_control_methods[] = {"Close", "Move", "Focus", "GetMovingPos"};

// The family of one control type. Control is the type's class; types whose class is not built
// yet use the base, and no control of theirs can exist. A handle whose control is gone (or is of
// another type) raises "Attempt to access <KindName> that no longer exists".
template <class Control, const char* Name, const char* KindName>
struct GUIControlFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = Control;
    static constexpr const char* TypeName = Name;
    static constexpr const char* Kind = KindName;
    static Control* Find(uint32_t id)
    {
        GUIManager* manager = GUIManager::Current();
        return manager ? dynamic_cast<Control*>(manager->FindControl(id)) : nullptr;
    }
    static const CLuaObjectRef* CustomPropertiesOf(Control*) { return nullptr; }
    static constexpr bool NoCustomProperties = true;
    static constexpr bool NumberKeysAsText = true;
    // Methods read even for a gone control: their own check names the error.
    static bool MethodNamed(const char* key)
    {
        return std::any_of(std::begin(gui_shared_control_methods), std::end(gui_shared_control_methods),
                           [key](const char* name) { return std::strcmp(name, key) == 0; });
    }
};

// Position, size, depth, flags, handlers and the methods Close, Move, Focus and GetMovingPos.
const LuaInterfacePropertyManager<GUIControl>& GUISharedControlMembers();

// The type's own members first (own_members(properties) registers them), then the shared ones,
// which an own member of the same name overrides.
template <class Control, const char* Name, const char* KindName, class OwnMembers>
void GUISetUpControlType(LuaState* L, OwnMembers own_members)
{
    using F = GUIControlFamily<Control, Name, KindName>;
    LuaSetUpFamily<F>(L, [&own_members](auto& t) {
        own_members(t.properties);
        t.properties.CopyFrom(GUISharedControlMembers());
    });
}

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

// --- constructor arguments -----------------------------------------------------------------------

// n numbers at the cursor, each truncated toward zero.
template <size_t N>
std::array<int32_t, N> GUIIntArguments(LuaArgs& a)
{
    std::array<int32_t, N> values{};
    for (int32_t& v : values)
        v = a.Integer();
    return values;
}

// Four numbers at the cursor: r, g, b, a.
std::array<float, 4> GUIColorArguments(LuaArgs& a);
// The "GUIFont" argument at the cursor, else the argument type error.
class dxfont* GUIFontArgument(LuaState* L, LuaArgs& a);
// The table argument at the cursor (else the argument type error), kept for reading later.
LuaValue GUITableArgument(LuaArgs& a);
