// The scenario's script face in the main state: the handle type MapList and
// the functions that set the ID counters.
#pragma once

class LuaState;

void LuaSetUp_Scenario(LuaState* L);

// The member read of a MapList handle: a number k (truncated) gives map k,
// 1-based; a string the first map of that name; else nil.
int LuaMapList_Get(LuaState* L);
