#include "ui/interface_lua.h"

#include "app/records/settings.h"
#include "script/args.h"
#include "script/bind_family.h"
#include "script/bind_value.h"
#include "ui/interface.h"
#include "util/log.h"

namespace {

struct InterfaceFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = GInterface;
    static constexpr const char* TypeName = "Interface";
    static constexpr const char* Kind = "Interface";
    static GInterface* Find(uint32_t serial) { return GInterface::FindBySerial(serial); }
    static const CLuaObjectRef* CustomPropertiesOf(GInterface*) { return nullptr; }
    static constexpr bool NoCustomProperties = true;
};

// The interface is the receiver of "Command" too: each type names its own receiver policy.
using InterfaceSelf = LuaFamilySelf<InterfaceFamily>;

int Script_DebugOutput(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    const std::string text(a.String());
    if (quendral_setting().HideErrors)
        return 0;
    self.AddChatLine(text);
    program_log() << text << std::endl;
    return 0;
}

// AddTimedEvent(function, argument, seconds): function(argument) once the seconds have run out.
int Script_AddTimedEvent(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.Count(3);
    CLuaObjectRef function = a.Ref();
    CLuaObjectRef argument = a.Ref();
    const float seconds = a.Number();
    self.AddTimedEvent(std::move(function), std::move(argument), seconds);
    return 0;
}

// ViewGroup(n): centres the view on the local player's group n at the next update.
int Script_ViewGroup(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    self.AddViewGroup(a.Int());
    return 0;
}

void SetGlobalHandle(LuaState* L, const char* name, uint32_t serial, int tag)
{
    L->PushCString(name);
    L->PushHandle(serial, tag);
    L->SetGlobal();
}

} // namespace

void LuaSetUp_InterfaceTable(GInterface& ui)
{
    const LuaFamilyTags tags = LuaSetUpFamily<InterfaceFamily>(&ui, [](auto& t) {
        LUA_BIND(t.properties, DebugOutput, CLuaBind_Method<GInterface, Script_DebugOutput, InterfaceSelf>);
        LUA_BIND(t.properties, AddTimedEvent, CLuaBind_Method<GInterface, Script_AddTimedEvent, InterfaceSelf>);
        LUA_BIND(t.properties, ViewGroup, CLuaBind_Method<GInterface, Script_ViewGroup, InterfaceSelf>);
    });
    SetGlobalHandle(&ui, "Interface", ui.LuaSerialNamed<GInterface>::Serial(), tags.object_tag);
}
