// The interface state's own script API (GInterface::InitializeLua,
// interface_lua.cpp): the handle type "Interface" with its methods
// (interface_methods.h), carrying the interface's serial, never its address,
// the tables CallBack, __InterfaceData and ActionerType, AppSetting and the
// interface's globals. The player's orders are the "Command" type
// (ui/command_table.h).
#pragma once

class LuaState;

// The global "SetMouseCursor"(file, number, number) (interface_cursor.cpp).
int LuaInterface_SetMouseCursor(LuaState* L);
