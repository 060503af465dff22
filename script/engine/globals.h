// The first group of global functions of the main script state and the handle
// types of the engine's plain values.
#pragma once

#include <map>
#include <string>

class LuaState;

// Registers the value handle types (Dummy, ObjectCustomPropertyEmptyValue,
// Point2D, Point3D, Point4D, Location, Mesh, Texture, Animation, SoundEffect)
// and the functions Log, NumtoLetter, Random, Random32, RollDice, DoFile,
// DeclareTable, DeclareGlobal and AtInterval.
void LuaSetUp_Globals(LuaState* L);

// The handle types alone (part of LuaSetUp_Globals).
void LuaSetUp_ValueHandleTypes(LuaState* L);

// AtInterval's rule for step s: x > 0 is true during all four steps of every
// (int)x-th second, x < 0 on one step every (int)(-4x) steps.
bool LuaAtInterval(float x, unsigned step);

// DoFile and DeclareGlobal by name, for a script state of another library that
// shares them (the interface's).
void LuaGlobals_AddShared(std::map<std::string, int (*)(LuaState*)>& functions);
