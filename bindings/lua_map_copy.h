// The Map methods MapCopy and MapCopy_NoPathUpdate:
//   map:MapCopy(name, rotation, x, y, flag, copyTerrain, copyHeights, copyWater, keepScriptNames)
// on a receiver the Map family has resolved. Exactly nine arguments; x and y
// are world units (cells by truncating division by 32); the first flag is
// accepted and not used. Returns one boolean: whether a source was copied.
#pragma once

class GAIMap;
class LuaArgs;
class LuaState;

int LuaMap_MapCopy(LuaState* L, GAIMap& map, LuaArgs& a);
int LuaMap_MapCopy_NoPathUpdate(LuaState* L, GAIMap& map, LuaArgs& a);
