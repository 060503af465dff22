// The player family of the main state: the global Player (a PlayerList that
// indexes the running scenario's 30 players), the Player handle with its
// properties and methods, its Resource list, the Diplomacy table and the two
// group summaries _GetGroupHealth and _GetGroupFatigue.
//
// A Player handle carries the player's serial, so a handle kept past its
// scenario finds nothing ("Attempt to access Player that no longer exists").
//
// Threads: main state only (the step thread during a step, the main thread
// between steps).
#pragma once

class LuaState;

void LuaSetUp_Player(LuaState* L);
