// The parser: reads the tokens of one chunk and drives the code generator, one
// prototype per function. Errors are compile errors of the lexer (reported once,
// then LuaException with code 3) or internal errors of the code generator.
#pragma once

#include <vector>

#include "script/value.h"

struct LuaLexer;
struct LuaProto;

// Parses the whole chunk the lexer was opened on (no token read yet) and returns its
// main prototype. The constant initial values of keep variables declared at the top
// level of the chunk go to main_keeps, one per keep variable of the main prototype.
LuaProto* LuaParseChunk(LuaLexer& lexer, std::vector<LuaValue>& main_keeps);
