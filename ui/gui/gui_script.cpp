#include "ui/gui/gui_script.h"

#include <string>

#include "script/args.h"
#include "script/bind_family.h"
#include "script/bind_value.h"
#include "script/handle_names.h"
#include "ui/gui/gui_manager.h"

namespace {

constexpr const char* window_type = "GUIWindow";
constexpr const char* manager_type = "GUIManager";

// The types registered between the window and the manager, in order.
constexpr const char* control_types[] = {"GUIButton",    "GUIEdit",        "GUIMultilineEdit", "GUICheckBox",
                                         "GUIList",      "GUIList_Entries", "GUIStaticText",   "GUIStaticImage",
                                         "GUIPortrait",  "GUIShape",       "GUIProgressBar",  "GUIDropBox"};

struct GUIManagerFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = GUIManager;
    static constexpr const char* TypeName = manager_type;
    static constexpr const char* Kind = manager_type;
    static GUIManager* Find(uint32_t serial) { return GUIManager::FindBySerial(serial); }
    static const CLuaObjectRef* CustomPropertiesOf(GUIManager*) { return nullptr; }
    static constexpr bool NoCustomProperties = true;
};

} // namespace

template <>
struct LuaSelf<GUIManager> : LuaFamilySelf<GUIManagerFamily> {};

namespace {

// A Handle value or a value of an engine type, carrying an id that lookup finds.
template <class Lookup>
bool NamesLive(const LuaValue& value, Lookup lookup)
{
    return value.IsHandleValue() && lookup(value.u) != nullptr;
}

int Script_IsValidWindow(LuaState* L, GUIManager& self, LuaArgs& a)
{
    a.Count(1);
    L->PushBoolean(NamesLive(a.Value(), [&self](uint32_t id) { return self.FindWindow(id); }));
    return 1;
}

int Script_IsValidControl(LuaState* L, GUIManager& self, LuaArgs& a)
{
    a.Count(1);
    L->PushBoolean(NamesLive(a.Value(), [&self](uint32_t id) { return self.FindControl(id); }));
    return 1;
}

int WindowClose(LuaState* L)
{
    GUIWindow& window = GUICheckWindow(L);
    LuaArgs a(L, LuaArgs::method);
    a.Count(0);
    window.Close(L);
    return 0;
}

// A member access reaches its type's handler only for values of the type: the id decides.
GUIWindow& LiveWindow(LuaState* L, uint32_t id)
{
    GUIManager* manager = GUIManager::Current();
    GUIWindow* window = manager ? manager->FindWindow(id) : nullptr;
    if (!window)
        L->RaiseError("Attempt to access already destroyed GUIWindow");
    return *window;
}

int WindowGet(LuaState* L)
{
    LiveWindow(L, LuaMemberHandleKey(L));
    const std::string key = LuaMemberKeyText(L);
    if (key == "Close") {
        L->PushCFunction(WindowClose);
        return 1;
    }
    L->NoMemberError(window_type, key.c_str());
}

int WindowSet(LuaState* L)
{
    LiveWindow(L, LuaMemberHandleKey(L));
    L->NoMemberError(window_type, LuaMemberKeyText(L).c_str());
}

} // namespace

GUIWindow& GUICheckWindow(LuaState* L)
{
    const LuaValue& self = LuaMemberHandle(L);
    if (!LuaIsHandleTypeNamed(L, self.tag, window_type))
        L->SelfTypeError(window_type);
    return LiveWindow(L, self.u);
}

void GUIRegisterScriptAPI(LuaState* L, GUIManager& manager)
{
    LuaHandleType& window = L->RegisterHandleType(window_type);
    window.get = WindowGet;
    window.set = WindowSet;
    for (const char* type : control_types)
        L->RegisterHandleType(type);
    const LuaFamilyTags tags = LuaSetUpFamily<GUIManagerFamily>(L, [](auto& t) {
        LUA_BIND(t.properties, IsValidWindow, CLuaBind_Method<GUIManager, Script_IsValidWindow>);
        LUA_BIND(t.properties, IsValidControl, CLuaBind_Method<GUIManager, Script_IsValidControl>);
    });
    L->RegisterHandleType(gui_texture_type);
    L->RegisterHandleType("GUIFont");

    L->PushCString(manager_type);
    L->PushHandle(manager.Serial(), tags.object_tag);
    L->SetGlobal();

    L->PushCString("RelAlign");
    L->PushNewTable()
        .SetNumber("ToLeft", 0.0f)
        .SetNumber("ToRight", 1.0f)
        .SetNumber("ToTop", 0.0f)
        .SetNumber("ToBottom", 1.0f)
        .SetNumber("ToCenter", 2.0f);
    L->SetGlobal();

    L->PushCString("ClickType");
    L->PushNewTable()
        .SetNumber("LeftDown", GUIClick_LeftDown)
        .SetNumber("RightDown", GUIClick_RightDown)
        .SetNumber("MiddleDown", GUIClick_MiddleDown)
        .SetNumber("LeftUp", GUIClick_LeftUp)
        .SetNumber("RightUp", GUIClick_RightUp)
        .SetNumber("MiddleUp", GUIClick_MiddleUp)
        .SetNumber("LeftDouble", GUIClick_LeftDouble)
        .SetNumber("RightDouble", GUIClick_RightDouble)
        .SetNumber("MiddleDouble", GUIClick_MiddleDouble);
    L->SetGlobal();
}
