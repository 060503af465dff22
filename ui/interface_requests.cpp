// The interface state's database, scenario, display and sound functions.
#include "ui/interface.h"
#include "ui/interface_lua.h"
#include "ui/interface_methods.h"

void LuaInterface_AddDatabaseMethods(GInterfaceMethods&) {}

int LuaInterface_RegisterDBQuery(GInterface& ui)
{
    return ui.RegisterHandleType("DBQuery").index + LUA_TFIRSTHANDLETYPE;
}

void LuaInterface_AddSoundGlobals(GInterface&) {}

void LuaInterface_AddScenarioGlobals(GInterface&) {}

void LuaInterface_AddDisplayGlobals(GInterface& ui)
{
    ui.RegisterFunction("SetMouseCursor", LuaInterface_SetMouseCursor);
}
