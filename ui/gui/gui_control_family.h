// The binding frame of the control script types: each control type is one
// family whose own members come first and then the members every control
// type shares (position, size, depth, flags, handlers and the methods Close,
// Move, Focus and GetMovingPos).
//
// A control type's own members live beside the control (gui_button_script.cpp
// and the like); gui_control_script.cpp holds the shared ones and registers
// the types in their fixed order.
#pragma once

#include <algorithm>
#include <cstring>
#include <iterator>

#include "script/bind_family.h"
#include "script/bind_value.h"
#include "ui/gui/gui_manager.h"

// The shared members, filled once, on the first set-up.
const LuaInterfacePropertyManager<GUIControl>& GUISharedControlMembers();
// Whether key names a shared method: methods are read even on a control that is gone, so that
// their own check names the error.
bool GUIIsSharedControlMethod(const char* key);

// The family of one control type. Control is the type's class; types whose class is not built
// yet use the base, and no control of theirs can exist. Kind names the type in "Attempt to
// access <Kind> that no longer exists".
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
    static bool MethodNamed(const char* key) { return GUIIsSharedControlMethod(key); }
};

// A control type whose own methods check their receivers as well: OwnMethod(key) names them, so
// that one called on a control that is gone raises the method's own error too.
template <class Control, const char* Name, const char* KindName, bool (*OwnMethod)(const char*)>
struct GUIControlFamilyWithMethods : GUIControlFamily<Control, Name, KindName> {
    static bool MethodNamed(const char* key) { return GUIIsSharedControlMethod(key) || OwnMethod(key); }
};

// Sets up one control type's family: own(properties) registers the type's own members, then the
// shared ones join under the names the type did not take.
template <class Family, class OwnMembers>
void GUISetUpControlFamily(LuaState* L, OwnMembers own)
{
    LuaSetUpFamily<Family>(L, [&own](auto& t) {
        own(t.properties);
        t.properties.CopyFrom(GUISharedControlMembers());
    });
}

template <class Control, const char* Name, const char* KindName, class OwnMembers>
void GUISetUpControlType(LuaState* L, OwnMembers own)
{
    GUISetUpControlFamily<GUIControlFamily<Control, Name, KindName>>(L, own);
}

template <class Control, const char* Name, const char* KindName>
void GUISetUpControlType(LuaState* L)
{
    GUISetUpControlType<Control, Name, KindName>(L, [](auto&) {});
}
