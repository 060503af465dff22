// The interface state's own script API: the handle type "Interface" (the
// interface's methods), carrying the interface's serial, never its address.
// The player's orders are the "Command" type (ui/command_table.h).
#pragma once

class GInterface;

// Registers "Interface" with its global.
void LuaSetUp_InterfaceTable(GInterface& ui);
