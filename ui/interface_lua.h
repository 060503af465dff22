// The interface state's own script API: the handle types "Interface" (the
// interface's methods; "DebugOutput" so far) and "Command" (the player's
// orders; its functions are not served yet, so every member is unknown), both
// carrying the interface's serial, never its address.
#pragma once

class GInterface;
class LuaState;

// Registers "Interface" with its global.
void LuaSetUp_InterfaceTable(GInterface& ui);
// Registers "Command" with its global.
void LuaSetUp_CommandTable(GInterface& ui);
// The global "SetMouseCursor"(file, number, number) (interface_cursor.cpp).
int LuaInterface_SetMouseCursor(LuaState* L);
