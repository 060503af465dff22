// Stand-in for the online script library until online play is built: no user
// functions, and no remote-server values.
#pragma once

#include "script/state.h"

// Registers the user-account globals; flag 0 leaves the login functions out.
inline void LuaSetUp_User(LuaState* L, int flag) {}

// Server_GetValue(name): the remote-server value of that name; none yet.
inline int Server_GetValue(LuaState* L)
{
    L->CheckArgCount(1, 1);
    if (!L->IsString(1))
        L->ArgTypeError(0, 1, "String");
    L->PushNil();
    return 1;
}
