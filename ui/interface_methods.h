// How the interface state's script API is put together from its groups.
//
// The "Interface" handle's methods live in one property table; each group of
// methods is bound from its own file by one registration function, and
// GInterface::InitializeLua calls them in the table's order. A method is a
// frame-driven function of the interface:
//
//   int Script_DBExec(LuaState* L, GInterface& self, LuaArgs& a);   // a at argument 1
//   LUA_BIND(t, DBExec, GInterfaceMethod<Script_DBExec>);
//
// Every method is read only ("Interface member "X" is read only"); an unknown
// name is the no-member error of "Interface". The receiver must be the
// Interface handle (Interface:Name(...)), else the self-parameter error.
//
// The other groups register their handle types and globals on the state from
// their own files too, at their places in InitializeLua's order.
//
// Main thread only: the interface state never runs on the step thread.
#pragma once

#include <cstdint>

#include "script/bind_family.h"
#include "script/bind_value.h"

class GInterface;
class LuaState;

// The "Interface" handle: its payload is the interface's serial, resolved at every access.
struct InterfaceFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = GInterface;
    static constexpr const char* TypeName = "Interface";
    static constexpr const char* Kind = "Interface";
    static GInterface* Find(uint32_t serial);
    static const CLuaObjectRef* CustomPropertiesOf(GInterface*) { return nullptr; }
    static constexpr bool NoCustomProperties = true;
};

using GInterfaceMethods = LuaInterfacePropertyManager<GInterface>;
using GInterfaceSelf = LuaFamilySelf<InterfaceFamily>;

template <auto Function>
using GInterfaceMethod = CLuaBind_Method<GInterface, Function, GInterfaceSelf>;

// --- the Interface table, in its order ---
// AddTimedEvent .. Random: the view, camera, cursor object, mouse, screen, picking,
// highlight and other methods (interface_view_methods.cpp).
void LuaInterface_AddViewMethods(GInterfaceMethods& t);
// DBExec, the table's last method (interface_requests.cpp).
void LuaInterface_AddDatabaseMethods(GInterfaceMethods& t);

// --- handle types and globals of the requests (interface_requests.cpp) ---
// The "DBQuery" handle type with its member read handler; answers its tag (index + 8), which
// the interface keeps (GInterface::DBQueryTag).
int LuaInterface_RegisterDBQuery(GInterface& ui);
// ApplySoundSettings.
void LuaInterface_AddSoundGlobals(GInterface& ui);
// ScenarioExists, RestartScenario, LoadScenario, LoadPrevScenario, SetScenarioLoadingOgg, SaveGame.
void LuaInterface_AddScenarioGlobals(GInterface& ui);
// SetMouseCursor, GetSteamWorkshopScenarios, ChangeResolution, EnableFullScreen, EnableVSync,
// HDRBlurDelta, MSAASampleCount.
void LuaInterface_AddDisplayGlobals(GInterface& ui);

class GFXCursorObject;

// Pushes the cursor table of the object (nil without a template), for the interface's and the
// map scripts' GetCursorObjectInfo.
void LuaPushCursorInfo(LuaState* L, const GFXCursorObject& cursor);
