// Names for the values in a frame's registers, read back from a prototype's code and
// local variable descriptors; tracebacks use them to name called functions.
#pragma once

#include <string>

struct LuaProto;
struct LuaString;

// The name of the local_number-th (from 1) local active at pc, or null.
const LuaString* LuaGetLocalName(const LuaProto& p, int local_number, int pc);

// The kind ("local", "global", "field" or "method") of what register reg holds just
// before instruction pc, with its name in name; null when nothing names it.
const char* LuaGetObjectName(const LuaProto& p, int pc, int reg, std::string& name);
