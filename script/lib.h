// The standard library every script state gets when it is opened: the globals
// pointer_make, throw_error, pick_return and get_type_name, and the read-only
// tables math, number, string, table and class.
#pragma once

class LuaState;

// Registers the standard library into L's globals (called by LuaState::Open).
void LuaSetUp_StdLib(LuaState* L);
