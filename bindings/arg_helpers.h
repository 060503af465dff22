// The shared way in which native script functions check and read engine
// arguments, so that every binding reports bad arguments with the same words.
//
// Game types are readers of the argument cursor (script/args.h):
//   a.Read<GMapObjectBase*>()  a live map object of any kind, else the type
//                              error wanting "MapObjectBase"; a gone one
//                              raises "Map Object Invalid"
//   a.Read<GUnitBI*>()         the same for the bare-interactive group ("BIObject")
//   a.Read<GUnitCreature*>()   the same for creatures ("CreatureObject");
//   a.Opt<GUnitCreature*>()    also nil, and a gone creature, as null
//   a.Read<GPlayer*>()         a "Player" handle, a number 0 to 8, or -1 (null)
//   a.Opt<GPlayer*>()          a "Player" handle, a slot number 0 to 29 or nil
//   a.Read<LuaUnitOrBattalion>()  an interactive object or a battalion; a gone one is null
// Objects are looked up in the running scenario's ID tables; a cast to a class
// is a checked run-time cast.
#pragma once

#include "script/args.h"
#include "script/point_args.h"
#include "script/state.h"

#include <cstdint>
#include <string>

class GBattalion;
class GMapObjectBase;
class GPlayer;
class GUnitBI;
class GUnitCreature;

template <>
struct LuaArgReader<GMapObjectBase*> {
    static GMapObjectBase* Read(const LuaArg& arg);
};
template <>
struct LuaArgReader<GUnitBI*> {
    static GUnitBI* Read(const LuaArg& arg);
};
template <>
struct LuaArgReader<GUnitCreature*> {
    static GUnitCreature* Read(const LuaArg& arg);
    static GUnitCreature* Opt(const LuaArg& arg);
};
template <>
struct LuaArgReader<GPlayer*> {
    static GPlayer* Read(const LuaArg& arg);
    static GPlayer* Opt(const LuaArg& arg);
};

// An interactive object or a battalion: at most one is set.
struct LuaUnitOrBattalion {
    GUnitBI* unit = nullptr;
    GBattalion* battalion = nullptr;
};
template <>
struct LuaArgReader<LuaUnitOrBattalion> {
    static LuaUnitOrBattalion Read(const LuaArg& arg);
};

// The map object a value names, or null; never raises.
GMapObjectBase* LuaMapObjectOf(LuaState* L, const LuaValue& v);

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
