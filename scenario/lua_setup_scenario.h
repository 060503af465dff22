// Stand-in for the scenario's script set-up until the scenario subsystem is
// built: the table MapList, empty while no scenario has maps.
#pragma once

#include "script/state.h"

inline void LuaSetUp_Scenario(LuaState* L)
{
    L->PushCString("MapList");
    L->PushNewTable();
    L->SetGlobal();
}
