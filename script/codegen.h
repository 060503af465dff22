// The code generator: the per-function state of a compilation and the operations that
// place expressions in registers, collect constants and thread jump lists.
//
// One pass, no syntax tree. Jump lists are chained through the sBx fields of the JMP
// instructions themselves (kNoJump ends a list). Registers below nactvar hold active
// locals; temporaries sit from freereg up and are released in the reverse order of
// their reservation. A prototype under construction is already listed in the universe,
// so nothing built here leaks when a compile error unwinds the stack; the collector
// never runs during a compilation.
#pragma once

#include <cstdint>
#include <vector>

#include "script/function.h"
#include "script/opcodes.h"
#include "script/value.h"

struct LuaLexer;
struct LuaTable;
struct LuaString;

enum LuaExpKind : int {
    VVOID,
    VNIL,
    VTRUE,
    VFALSE,
    VK,          // info = constant index
    VLOCAL,      // info = register
    VUPVAL,      // info = upvalue index
    VKEEP,       // info = keep variable index
    VGLOBAL,     // info = constant index of the name
    VINDEXED,    // info = table register, aux = key as RK operand
    VJMP,        // info = pc of the comparison's JMP
    VRELOCABLE,  // info = pc of an instruction whose A is still open
    VNONRELOC,   // info = register holding the value
    VCALL,       // info = pc of the CALL
};

struct LuaExpDesc {
    LuaExpKind k = VVOID;
    int info = 0;
    int aux = 0;
    int t = lua_code::kNoJump;  // exits taken when the value is true
    int f = lua_code::kNoJump;  // exits taken when the value is false

    void Init(LuaExpKind kind, int i)
    {
        k = kind;
        info = i;
        t = f = lua_code::kNoJump;
    }
    bool HasJumps() const { return t != f; }
};

struct LuaBlockCnt {
    LuaBlockCnt* previous = nullptr;
    int break_list = lua_code::kNoJump;
    int nactvar = 0;
    bool upval = false;       // a local of this block is captured
    bool is_breakable = false;
};

// What an upvalue of a function captures in the enclosing function.
struct LuaUpvalDesc {
    LuaExpKind kind = VLOCAL;  // VLOCAL (register), VUPVAL or VKEEP
    int index = 0;
};

enum LuaBinOpr : int {
    OPR_ADD, OPR_SUB, OPR_MULT, OPR_DIV, OPR_POW,
    OPR_CONCAT,
    OPR_NE, OPR_EQ, OPR_LT, OPR_LE, OPR_GT, OPR_GE,
    OPR_AND, OPR_OR,
    OPR_NOBINOPR,
};

enum LuaUnOpr : int { OPR_MINUS, OPR_NOT, OPR_NOUNOPR };

constexpr int kLuaMaxUpvalues = 32;
constexpr int kLuaMaxLocals = 200;
constexpr int kLuaMaxParams = 100;
constexpr int kLuaMaxKeeps = 255;
constexpr int kLuaMaxSources = 256;
constexpr int kLuaMaxConstants = lua_code::kMaxBx;  // 262143

struct LuaFuncState {
    LuaProto* f = nullptr;
    LuaTable* h = nullptr;          // constant value -> index
    LuaFuncState* prev = nullptr;
    LuaLexer* ls = nullptr;
    LuaBlockCnt* bl = nullptr;
    int pc = 0;
    int last_target = 0;
    int jpc = lua_code::kNoJump;    // jumps to the next instruction emitted
    int freereg = 0;
    int nk = 0;
    int np = 0;
    int nlocvars = 0;
    int nactvar = 0;
    int nkeeps = 0;
    LuaUpvalDesc upvalues[kLuaMaxUpvalues];
    int actvar[kLuaMaxLocals] = {};
    std::vector<LuaValue> keep_values;
    std::vector<LuaString*> sources;  // by index
    int current_source = 0;

    // Function boundaries.
    void Open(LuaLexer* lexer);
    void Close();
    void RegisterSource(LuaString* name);
    int SourceIndex(LuaString* name);

    // Emission.
    int Emit(LuaInstruction i, int line);
    int CodeABC(LuaOpCode op, int a, int b, int c);
    int CodeABx(LuaOpCode op, int a, int bx);
    int CodeAsBx(LuaOpCode op, int a, int sbx) { return CodeABx(op, a, sbx + lua_code::kMaxSBx); }
    void FixLine(int line);
    LuaInstruction& Code(int at) { return f->code[at]; }
    LuaInstruction& CodeOf(const LuaExpDesc& e) { return f->code[e.info]; }
    void RemoveLast();

    // Jumps.
    int Jump();
    int CondJump(LuaOpCode op, int a, int b, int c);
    void PatchList(int list, int target);
    void PatchToHere(int list);
    void Concat(int& l1, int l2);
    int GetLabel();
    int GetJump(int at);
    void FixJump(int at, int dest);

    // Registers.
    void CheckStack(int n);
    void ReserveRegs(int n);
    void FreeReg(int reg);
    void FreeExp(const LuaExpDesc& e);
    void Nil(int from, int n);

    // Constants.
    int StringK(LuaString* s);
    int NumberK(float r);
    int NilK();

    // Expressions.
    void SetCallReturns(LuaExpDesc& e, int nresults);
    void DischargeVars(LuaExpDesc& e);
    void Exp2NextReg(LuaExpDesc& e);
    int Exp2AnyReg(LuaExpDesc& e);
    void Exp2Val(LuaExpDesc& e);
    int Exp2RK(LuaExpDesc& e);
    void StoreVar(const LuaExpDesc& var, LuaExpDesc& ex);
    void Self(LuaExpDesc& e, LuaExpDesc& key);
    void Indexed(LuaExpDesc& t, LuaExpDesc& k);
    void GoIfTrue(LuaExpDesc& e);
    void GoIfFalse(LuaExpDesc& e);
    void Prefix(LuaUnOpr op, LuaExpDesc& e);
    void Infix(LuaBinOpr op, LuaExpDesc& v);
    void Posfix(LuaBinOpr op, LuaExpDesc& e1, LuaExpDesc& e2);

    [[noreturn]] void InternalError(const char* text);

private:
    int AddK(const LuaValue& key, const LuaValue& value);
    void DischargeJpc();
    int GetJumpControlIndex(int at);
    bool NeedValue(int list, int cond);
    void PatchListAux(int list, int ttarget, int treg, int ftarget, int freg, int dtarget);
    void Discharge2Reg(LuaExpDesc& e, int reg);
    void Discharge2AnyReg(LuaExpDesc& e);
    void Exp2Reg(LuaExpDesc& e, int reg);
    int CodeLabel(int a, int b, int jump);
    int JumpOnCond(LuaExpDesc& e, int cond);
    void InvertJump(LuaExpDesc& e);
    void CodeNot(LuaExpDesc& e);
};

// The floating-point byte of NEWTABLE's array size hint: mantissa in the low 3 bits,
// exponent above, rounded up.
int LuaIntToFloatByte(unsigned int x);
// floor(log2(x)) for x > 0, -1 for 0.
int LuaLog2(unsigned int x);
