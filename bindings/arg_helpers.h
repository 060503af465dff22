// The shared way in which native script functions check and read engine
// arguments, so that every binding reports bad arguments with the same words.
//
// Two index conventions:
//   - checkers (LuaCheck*, LuaOpt*) take pos, a 0-based stack slot counted from
//     the frame base, and n, the parameter number printed in messages; they
//     raise script errors;
//   - readers (LuaGet*, LuaToMapObject) take a stack-API index (1 and up from
//     the base, 0 and below from the top) and never raise.
// Objects are looked up in the running scenario's ID tables; a cast to a class
// is a checked run-time cast.
#pragma once

#include "script/point_args.h"
#include "script/state.h"

#include <cstdint>
#include <string>

class GBattalion;
class GMapObjectBase;
class GPlayer;
class GUnitBI;
class GUnitCreature;

int LuaOptIntArg(LuaState* L, int pos, int n);
GUnitCreature* LuaOptCreatureArg(LuaState* L, int pos, int n);
// A "Player" handle, a slot number 0 to 29 or nil.
GPlayer* LuaOptPlayerArg(LuaState* L, int pos, int n);
// A "Player" handle, a number 0 to 8, or -1 (null).
GPlayer* LuaCheckPlayerArg(LuaState* L, int pos, int n);
GMapObjectBase* LuaCheckMapObjectArg(LuaState* L, int pos, int n);
GUnitBI* LuaCheckBIArg(LuaState* L, int pos, int n);
// The receiver (slot 0) as a creature.
GUnitCreature* LuaCheckSelfCreature(LuaState* L);
// Slot 1: an interactive object or a battalion; the other one, and a gone one, null.
void LuaCheckBIOrBattalionArg(LuaState* L, GUnitBI*& bi, GBattalion*& battalion);
GMapObjectBase* LuaToMapObject(LuaState* L, int index);

// An object ID written as one script number (the save text's whole-ID form):
// the number truncated, 0 for one that is no ID.
uint32_t LuaIDFromNumber(float value);

// The map object or battalion with that ID in the running scenario, or null.
GMapObjectBase* LuaFindMapObject(uint32_t id);
GBattalion* LuaFindBattalion(uint32_t id);

// Raises "Attempt to create object template "name" that already exists created
// first in "file"" when the registry knows the name.
void LuaCheckTemplateNameFree(LuaState* L, const std::string& name);

// Yields the running thread with the wait value 864000 (seconds), which the
// engine ends only by resuming the thread itself.
int LuaYieldUntilResumed(LuaState* L);
