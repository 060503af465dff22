/*
 * Holds two tables indexed by opcode: one byte of operand mode and flags, and the printable name.
 * OpMode and OpHas read the first straight by opcode value, so both tables must keep exactly the
 * order of LuaOpCode.
 */
#include "script/opcodes.h"

namespace {

// Mode 0 to 2 fills bits 0 and 1 and the six flags fill bits 2 to 7, so the byte is full. LOADK
// gives 1 | 32 | 64 = 97; masking with 3 returns mode 1.
constexpr std::uint8_t Props(LuaOpMode mode, unsigned flags)
{
    return static_cast<std::uint8_t>(static_cast<unsigned>(mode) | flags);
}

}  // namespace

// An opcode added, removed or moved in the enum needs the same change here. Too many rows fail to
// compile, but a missing one goes unnoticed: later rows shift up and the last entry becomes zero,
// which reads as mode ABC with no flags.
const std::uint8_t kLuaOpProperties[kLuaOpCount] = {
    Props(kModeABC, kOpBReg | kOpSetsA),            // MOVE
    Props(kModeABx, kOpSetsA | kOpBxConst),         // LOADK
    Props(kModeABC, kOpSetsA),                      // LOADBOOL
    Props(kModeABC, kOpBReg | kOpSetsA),            // LOADNIL
    Props(kModeABC, kOpSetsA),                      // GETUPVAL
    Props(kModeABC, kOpSetsA),                      // GETKEEP
    Props(kModeABx, kOpSetsA | kOpBxConst),         // GETGLOBAL
    Props(kModeABC, kOpBReg | kOpCRK | kOpSetsA),   // GETTABLE
    Props(kModeABx, kOpBxConst),                    // SETGLOBAL
    Props(kModeABC, 0),                             // SETUPVAL
    Props(kModeABC, 0),                             // SETKEEP
    Props(kModeABC, kOpBRK | kOpCRK),               // SETTABLE
    Props(kModeABC, kOpSetsA),                      // NEWTABLE
    Props(kModeABC, kOpBReg | kOpCRK | kOpSetsA),   // SELF
    Props(kModeABC, kOpBRK | kOpCRK | kOpSetsA),    // ADD
    Props(kModeABC, kOpBRK | kOpCRK | kOpSetsA),    // SUB
    Props(kModeABC, kOpBRK | kOpCRK | kOpSetsA),    // MUL
    Props(kModeABC, kOpBRK | kOpCRK | kOpSetsA),    // DIV
    Props(kModeABC, kOpBRK | kOpCRK | kOpSetsA),    // POW
    Props(kModeABC, kOpBReg | kOpSetsA),            // UNM
    Props(kModeABC, kOpBReg | kOpSetsA),            // NOT
    Props(kModeABC, kOpBReg | kOpCRK | kOpSetsA),   // CONCAT
    Props(kModeAsBx, 0),                            // JMP
    Props(kModeABC, kOpBRK | kOpCRK | kOpTest),     // EQ
    Props(kModeABC, kOpBRK | kOpCRK | kOpTest),     // LT
    Props(kModeABC, kOpBRK | kOpCRK | kOpTest),     // LE
    Props(kModeABC, kOpBReg | kOpSetsA | kOpTest),  // TEST
    Props(kModeABC, 0),                             // CALL
    Props(kModeABC, 0),                             // TAILCALL
    Props(kModeABC, 0),                             // RETURN
    Props(kModeAsBx, 0),                            // FORLOOP
    Props(kModeABC, kOpTest),                       // TFORLOOP
    Props(kModeAsBx, 0),                            // TFORPREP
    Props(kModeABx, 0),                             // SETLIST
    Props(kModeABx, 0),                             // SETLISTO
    Props(kModeABC, 0),                             // CLOSE
    Props(kModeABx, kOpSetsA),                      // CLOSURE
};

// The same order again. A name left out would shift those after it and leave a null pointer at the
// end.
const char* const kLuaOpNames[kLuaOpCount] = {
    "MOVE",   "LOADK", "LOADBOOL", "LOADNIL", "GETUPVAL", "GETKEEP",  "GETGLOBAL", "GETTABLE",
    "SETGLOBAL", "SETUPVAL", "SETKEEP", "SETTABLE", "NEWTABLE", "SELF", "ADD",   "SUB",
    "MUL",    "DIV",   "POW",      "UNM",     "NOT",      "CONCAT",   "JMP",       "EQ",
    "LT",     "LE",    "TEST",     "CALL",    "TAILCALL", "RETURN",   "FORLOOP",   "TFORLOOP",
    "TFORPREP", "SETLIST", "SETLISTO", "CLOSE", "CLOSURE",
};
