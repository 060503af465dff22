// The interface state's own globals (interface_globals.cpp), registered by
// GInterface::InitializeLua at their places in its order.
#pragma once

class LuaState;

// GetLastFrameTime, ExitProgram, EnableMapRendering, SearchCircle, SearchCircleSorted.
void LuaInterface_AddFrameGlobals(LuaState* L);
// GetLocalPlayer, InMultiplayerGame.
void LuaInterface_AddPlayerGlobals(LuaState* L);
