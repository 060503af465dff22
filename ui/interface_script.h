// The engine's access to the hooks of the interface state: the fields of its
// global table CallBack.
#pragma once

#include "script/state.h"

// Pushes CallBack[name] (raw); nil when CallBack is not a table.
void GetCallBack(LuaState* state, const char* name);

// Sets CallBack[name] to nil (raw), so that a failed hook is not called again.
void ClearCallBack(LuaState* state, const char* name);
