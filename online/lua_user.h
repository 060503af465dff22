// Stand-in for the online script library until online play is built: no user
// functions yet, and Server_GetValue over the remote-server database.
#pragma once

#include "script/state.h"

// Registers the user-account globals; flag 0 leaves the login functions out.
inline void LuaSetUp_User(LuaState* L, int flag) {}

// Server_GetValue(name): the value of that name in the remote-server table
// data: a Number, a String, or nil when there is none.
int Server_GetValue(LuaState* L);
