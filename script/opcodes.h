// The instruction word shared by the code generator and the interpreter.
//
// A word is 32 bits: opcode in bits 0-5, C in bits 6-14, B in bits 15-23 and A in
// bits 24-31. Bx is bits 6-23 read as one unsigned 18-bit field; sBx is Bx minus
// 131071. An RK operand names register x below 250 and constant x - 250 above.
#pragma once

#include <cstdint>

using LuaInstruction = std::uint32_t;

enum LuaOpCode : int {
    OP_MOVE,
    OP_LOADK,
    OP_LOADBOOL,
    OP_LOADNIL,
    OP_GETUPVAL,
    OP_GETKEEP,
    OP_GETGLOBAL,
    OP_GETTABLE,
    OP_SETGLOBAL,
    OP_SETUPVAL,
    OP_SETKEEP,
    OP_SETTABLE,
    OP_NEWTABLE,
    OP_SELF,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_POW,
    OP_UNM,
    OP_NOT,
    OP_CONCAT,
    OP_JMP,
    OP_EQ,
    OP_LT,
    OP_LE,
    OP_TEST,
    OP_CALL,
    OP_TAILCALL,
    OP_RETURN,
    OP_FORLOOP,
    OP_TFORLOOP,
    OP_TFORPREP,
    OP_SETLIST,
    OP_SETLISTO,
    OP_CLOSE,
    OP_CLOSURE,
};

constexpr int kLuaOpCount = OP_CLOSURE + 1;

namespace lua_code {

constexpr int kSizeOp = 6;
constexpr int kSizeC = 9;
constexpr int kSizeB = 9;
constexpr int kSizeA = 8;
constexpr int kSizeBx = kSizeB + kSizeC;

constexpr int kPosC = kSizeOp;
constexpr int kPosB = kPosC + kSizeC;
constexpr int kPosA = kPosB + kSizeB;
constexpr int kPosBx = kPosC;

constexpr int kMaxA = (1 << kSizeA) - 1;
constexpr int kMaxB = (1 << kSizeB) - 1;
constexpr int kMaxC = (1 << kSizeC) - 1;
constexpr int kMaxBx = (1 << kSizeBx) - 1;  // 262143
constexpr int kMaxSBx = kMaxBx >> 1;        // 131071

// Registers 0..249; RK values from 250 name constants 0..261.
constexpr int kMaxRegisters = 250;
constexpr int kMaxStack = kMaxRegisters;
constexpr int kRKConstantBase = kMaxRegisters;
constexpr int kMaxRKConstant = kMaxB - kRKConstantBase;  // 261

// Marks the end of a jump list chained through sBx fields.
constexpr int kNoJump = -1;
// The A value that a TEST gets when its exit delivers no value.
constexpr int kNoRegister = kMaxA;

// List items flushed per SETLIST.
constexpr int kFieldsPerFlush = 32;

inline LuaOpCode GetOp(LuaInstruction i) { return static_cast<LuaOpCode>(i & ((1u << kSizeOp) - 1)); }
inline int GetA(LuaInstruction i) { return static_cast<int>(i >> kPosA) & kMaxA; }
inline int GetB(LuaInstruction i) { return static_cast<int>(i >> kPosB) & kMaxB; }
inline int GetC(LuaInstruction i) { return static_cast<int>(i >> kPosC) & kMaxC; }
inline int GetBx(LuaInstruction i) { return static_cast<int>(i >> kPosBx) & kMaxBx; }
inline int GetSBx(LuaInstruction i) { return GetBx(i) - kMaxSBx; }

inline void SetOp(LuaInstruction& i, LuaOpCode op)
{
    i = (i & ~((1u << kSizeOp) - 1)) | static_cast<LuaInstruction>(op);
}
inline void SetField(LuaInstruction& i, int pos, int size, int value)
{
    LuaInstruction mask = ((1u << size) - 1) << pos;
    i = (i & ~mask) | ((static_cast<LuaInstruction>(value) << pos) & mask);
}
inline void SetA(LuaInstruction& i, int v) { SetField(i, kPosA, kSizeA, v); }
inline void SetB(LuaInstruction& i, int v) { SetField(i, kPosB, kSizeB, v); }
inline void SetC(LuaInstruction& i, int v) { SetField(i, kPosC, kSizeC, v); }
inline void SetBx(LuaInstruction& i, int v) { SetField(i, kPosBx, kSizeBx, v); }
inline void SetSBx(LuaInstruction& i, int v) { SetBx(i, v + kMaxSBx); }

inline LuaInstruction MakeABC(LuaOpCode op, int a, int b, int c)
{
    return static_cast<LuaInstruction>(op) | (static_cast<LuaInstruction>(a & kMaxA) << kPosA) |
           (static_cast<LuaInstruction>(b & kMaxB) << kPosB) |
           (static_cast<LuaInstruction>(c & kMaxC) << kPosC);
}
inline LuaInstruction MakeABx(LuaOpCode op, int a, int bx)
{
    return static_cast<LuaInstruction>(op) | (static_cast<LuaInstruction>(a & kMaxA) << kPosA) |
           (static_cast<LuaInstruction>(bx & kMaxBx) << kPosBx);
}
inline LuaInstruction MakeAsBx(LuaOpCode op, int a, int sbx) { return MakeABx(op, a, sbx + kMaxSBx); }

inline bool IsRKConstant(int x) { return x >= kRKConstantBase; }
inline int RKToConstant(int x) { return x - kRKConstantBase; }
inline int ConstantToRK(int k) { return k + kRKConstantBase; }

// Line information: line in the low 24 bits, source-name index in the high 8.
constexpr std::uint32_t kLineMask = 0x00FFFFFFu;
inline std::uint32_t MakeLineInfo(int line, int source)
{
    return (static_cast<std::uint32_t>(line) & kLineMask) | (static_cast<std::uint32_t>(source & 0xFF) << 24);
}
inline int LineOf(std::uint32_t info) { return static_cast<int>(info & kLineMask); }
inline int SourceOf(std::uint32_t info) { return static_cast<int>(info >> 24); }

}  // namespace lua_code

// Opcode properties: the mode in the low two bits and six flags above.
enum LuaOpMode : int { kModeABC, kModeABx, kModeAsBx };

enum LuaOpProperty : std::uint8_t {
    kOpBReg = 1u << 2,      // B is a register
    kOpBRK = 1u << 3,       // B is an RK operand
    kOpCRK = 1u << 4,       // C is an RK operand
    kOpSetsA = 1u << 5,     // the instruction writes R(A)
    kOpBxConst = 1u << 6,   // Bx indexes the constant table
    kOpTest = 1u << 7,      // the next instruction is the test's jump
};

extern const std::uint8_t kLuaOpProperties[kLuaOpCount];
extern const char* const kLuaOpNames[kLuaOpCount];

inline LuaOpMode OpMode(LuaOpCode op) { return static_cast<LuaOpMode>(kLuaOpProperties[op] & 3); }
inline bool OpHas(LuaOpCode op, LuaOpProperty p) { return (kLuaOpProperties[op] & p) != 0; }
