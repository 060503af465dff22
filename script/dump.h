// A readable listing of compiled prototypes, for tests and debugging.
#pragma once

#include <string>
#include <vector>

struct LuaProto;

// One instruction: the opcode name and its operands as numbers, RK constants written
// "K<index>" ("MOVE 1 0 0" is written "MOVE 1 0", JMP and loops show sBx).
std::string LuaDumpInstruction(const LuaProto& p, int pc);
// Every instruction of p (nested prototypes not included).
std::vector<std::string> LuaDumpCode(const LuaProto& p);
// The text of one constant: numbers "%.9g", strings quoted, nil, true, false.
std::string LuaDumpConstant(const LuaProto& p, int index);
// The whole prototype with header, line information, constants, locals and, indented,
// its nested prototypes.
std::string LuaDumpProto(const LuaProto& p);
