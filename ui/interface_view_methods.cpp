// The Interface table's methods of the view, the camera, the cursor object,
// the mouse and the keys, the screen, picking, highlights and the rest.
// The setters act on the running scenario's render-side scene and do nothing
// without one; the getters then answer 0, nil or nothing.
#include <array>
#include <string>

#include "app/records/settings.h"
#include "script/args.h"
#include "ui/gui/key_names.h"
#include "ui/interface.h"
#include "ui/interface_methods.h"
#include "util/log.h"

namespace {

int Script_DebugOutput(LuaState*, GInterface& self, LuaArgs& a)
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
int Script_AddTimedEvent(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(3);
    CLuaObjectRef function = a.Ref();
    CLuaObjectRef argument = a.Ref();
    const float seconds = a.Number();
    self.AddTimedEvent(std::move(function), std::move(argument), seconds);
    return 0;
}

// ViewGroup(n): centres the view on the local player's group n at the next update.
int Script_ViewGroup(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    self.AddViewGroup(a.Int());
    return 0;
}

int Script_EnableEdgeScrolling(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    self.EnableEdgeScrolling(a.Boolean());
    return 0;
}

int Script_EnableMouseWheelZoom(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    self.EnableMouseWheelZoom(a.Boolean());
    return 0;
}

// BoundKeyMoveCamera(a, b, c, d): the names of the keys that move the view +y, +x, -y, -x.
int Script_BoundKeyMoveCamera(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(4);
    std::array<std::string, 4> names;
    for (std::string& name : names)
        name = a.String();
    self.BoundKeyMoveCamera(names);
    return 0;
}

// SimulateKeyPress(name): "OnKeyPressed" alone; no control and no game event sees it.
int Script_SimulateKeyPress(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    GInterface::CallOnKeyPressed(self, KeyCodeFromName(std::string(a.String())));
    return 0;
}

} // namespace

void LuaInterface_AddViewMethods(GInterfaceMethods& t)
{
    LUA_BIND(t, AddTimedEvent, GInterfaceMethod<Script_AddTimedEvent>);
    LUA_BIND(t, SimulateKeyPress, GInterfaceMethod<Script_SimulateKeyPress>);
    LUA_BIND(t, ViewGroup, GInterfaceMethod<Script_ViewGroup>);
    LUA_BIND(t, EnableEdgeScrolling, GInterfaceMethod<Script_EnableEdgeScrolling>);
    LUA_BIND(t, EnableMouseWheelZoom, GInterfaceMethod<Script_EnableMouseWheelZoom>);
    LUA_BIND(t, BoundKeyMoveCamera, GInterfaceMethod<Script_BoundKeyMoveCamera>);
    LUA_BIND(t, DebugOutput, GInterfaceMethod<Script_DebugOutput>);
}
