// The interface's own script state until the interface is built: a real
// script universe of its own (the interface scripts that fill it are not
// loaded yet), and the engine's access to the hooks in its global table
// CallBack.
#pragma once

#include "script/state.h"

class GInterfaceScript : public LuaState {
public:
    GInterfaceScript() { Open(); }
};

// Pushes CallBack[name] (raw); nil when CallBack is not a table.
void GetCallBack(LuaState* state, const char* name);

// Sets CallBack[name] to nil (raw), so that a failed hook is not called again.
void ClearCallBack(LuaState* state, const char* name);
