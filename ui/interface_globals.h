// The interface state's own globals (interface_globals.cpp), registered by
// GInterface::InitializeLua at their places in its order.
#pragma once

#include <cstdint>
#include <string>

class LuaState;

// GetLastFrameTime, ExitProgram, EnableMapRendering, SearchCircle, SearchCircleSorted.
void LuaInterface_AddFrameGlobals(LuaState* L);
// GetLocalPlayer, InMultiplayerGame.
void LuaInterface_AddPlayerGlobals(LuaState* L);

// Upper-case hexadecimal, most significant digit first, no leading zeros (0 is "0").
std::string InterfaceHexText(uint64_t value);
