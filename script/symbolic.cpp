// Symbolic execution never trusts the prototype: every operand is checked before it is
// used, and any failed check yields 0 ("no name") instead of an error.
#include "script/symbolic.h"

#include "script/function.h"
#include "script/lexer.h"
#include "script/opcodes.h"
#include "script/string.h"

using namespace lua_code;

namespace {

// Finds the instruction that last wrote a register before a given position and turns it into a
// name for the value. LuaGetObjectName asks LuaGetLocalName first, then runs a Checker through
// SymbolicExecute and reads the instruction it returns, starting again with a lower register when
// that is a move. Inside the Checker, Run tests the prototype as a whole and Step walks the code,
// testing operands and keeping last_set_ up to date.
class Checker {
public:
    Checker(const LuaProto& p, int last, int reg) : p_(p), last_(last), reg_(reg) {}

    std::uint32_t Run();

private:
    int Size() const { return static_cast<int>(p_.code.size()); }
    bool Reg(int r) const { return r >= 0 && r < p_.max_stack_size; }
    bool IsString(int k) const
    {
        return k >= 0 && static_cast<std::size_t>(k) < p_.constants.size() &&
               p_.constants[static_cast<std::size_t>(k)].IsString();
    }
    bool Operands(LuaInstruction i, int pc) const;
    bool OpenCallFollows(int pc) const;
    bool Step(int& pc);

    const LuaProto& p_;
    int last_;
    int reg_;
    // Position of the latest instruction seen to write reg_.
    int last_set_ = 0;
};

// Checks A for every opcode, and B, C or Bx as the opcode's flags ask. Limits that depend on
// several operands together are left to Step.
bool Checker::Operands(LuaInstruction i, int pc) const
{
    LuaOpCode op = GetOp(i);
    if (!Reg(GetA(i)))
        return false;
    switch (OpMode(op)) {
    case kModeABC:
        if (OpHas(op, kOpBReg) && !Reg(GetB(i)))
            return false;
        if (OpHas(op, kOpBRK) && !p_.IsValidRK(GetB(i)))
            return false;
        if (OpHas(op, kOpCRK) && !p_.IsValidRK(GetC(i)))
            return false;
        break;
    case kModeABx:
        if (OpHas(op, kOpBxConst) && static_cast<std::size_t>(GetBx(i)) >= p_.constants.size())
            return false;
        break;
    default: break;
    }
    // A test must be followed by a jump and by one more instruction, the one reached when the jump
    // is skipped. The size check comes first so that reading pc + 1 stays in range.
    if (OpHas(op, kOpTest) && (pc + 2 >= Size() || GetOp(p_.code[pc + 1]) != OP_JMP))
        return false;
    return true;
}

// A call with open results must feed an instruction that takes values up to the top.
bool Checker::OpenCallFollows(int pc) const
{
    if (pc + 1 >= Size())
        return false;
    LuaInstruction next = p_.code[pc + 1];
    switch (GetOp(next)) {
    case OP_CALL:
    case OP_TAILCALL:
    case OP_RETURN: return GetB(next) == 0;
    case OP_SETLISTO: return true;
    default: return false;
    }
}

// pc is a reference because jumps and closures move it; Run's loop then adds one more.
bool Checker::Step(int& pc)
{
    LuaInstruction i = p_.code[pc];
    // The opcode's range is tested before Operands uses it to look up its mode and flags.
    if (GetOp(i) >= kLuaOpCount || !Operands(i, pc))
        return false;
    LuaOpCode op = GetOp(i);
    int a = GetA(i);
    int b = GetB(i);
    int c = GetC(i);
    if (OpHas(op, kOpSetsA) && a == reg_)
        last_set_ = pc;
    switch (op) {
    // A nonzero C skips the next instruction, so the one after it must exist.
    case OP_LOADBOOL: return c == 0 || pc + 2 < Size();
    case OP_LOADNIL:
        // Fills A to B inclusive: A = 2, B = 5 also writes register 4.
        if (a <= reg_ && reg_ <= b)
            last_set_ = pc;
        return true;
    case OP_GETUPVAL:
    case OP_SETUPVAL: return b < p_.num_upvalues;
    case OP_GETKEEP:
    case OP_SETKEEP: return static_cast<std::uint32_t>(b) < p_.NumKeeps();
    case OP_GETGLOBAL:
    case OP_SETGLOBAL: return IsString(GetBx(i));
    case OP_SELF:
        // This writes A + 1 as well as A, so the second register needs its own range check and its
        // own match against reg_.
        if (!Reg(a + 1))
            return false;
        if (reg_ == a + 1)
            last_set_ = pc;
        return true;
    case OP_CONCAT: return b < c;
    case OP_CALL:
    case OP_TAILCALL:
        // B counts the function and its arguments: A = 3, B = 3 uses registers 3 to 5.
        if (b != 0 && !Reg(a + b - 1))
            return false;
        if (c == 0 && !OpenCallFollows(pc))
            return false;
        // C - 1 results start at A, so the last is A + C - 2.
        if (c >= 2 && !Reg(a + c - 2))
            return false;
        // A call overwrites its registers from A upward, so whatever an earlier instruction put
        // there no longer counts.
        if (reg_ >= a)
            last_set_ = pc;
        return true;
    // B - 1 values are returned from A on; B = 1 returns none and B = 0 returns all up to the top.
    case OP_RETURN: return b == 0 || b == 1 || Reg(a + b - 2);
    case OP_TFORLOOP:
        if (!Reg(a + c + 5))
            return false;
        if (reg_ >= a)
            last_set_ = pc;
        return true;
    case OP_SETLIST:
    case OP_SETLISTO: return op == OP_SETLISTO || Reg(a + (GetBx(i) & (kFieldsPerFlush - 1)) + 1);
    case OP_FORLOOP:
        // A loop instruction is also a jump, so after its register check it shares the destination
        // check below.
        if (!Reg(a + 2))
            return false;
        [[fallthrough]];
    case OP_JMP:
    case OP_TFORPREP: {
        // Jumps count from the next instruction: pc 4 with an offset of 3 goes to 8.
        int dest = pc + 1 + GetSBx(i);
        if (dest < 0 || dest >= Size())
            return false;
        // Jumping to dest - 1 makes the loop's increment land on dest. Backward jumps are checked
        // but not followed, so pc always moves forward and the walk ends.
        if (pc < dest && dest <= last_)
            pc = dest - 1;  // follow a forward jump that stays before last
        return true;
    }
    case OP_CLOSURE: {
        if (static_cast<std::size_t>(GetBx(i)) >= p_.protos.size())
            return false;
        const LuaProto* nested = p_.protos[static_cast<std::size_t>(GetBx(i))];
        if (nested == nullptr)
            return false;
        int captures = nested->num_upvalues;
        int keeps = static_cast<int>(nested->NumKeeps());
        // With 2 captures and 1 keep, a closure at 10 owns 11 to 13, so the code needs at least 14
        // instructions. This must hold before the loops below read them.
        if (pc + captures + keeps >= Size())
            return false;
        for (int j = 1; j <= captures; ++j) {
            LuaOpCode capture = GetOp(p_.code[pc + j]);
            if (capture != OP_MOVE && capture != OP_GETUPVAL && capture != OP_GETKEEP)
                return false;
        }
        for (int j = captures + 1; j <= captures + keeps; ++j) {
            LuaOpCode init = GetOp(p_.code[pc + j]);
            if (init != OP_LOADK && init != OP_LOADBOOL && init != OP_LOADNIL)
                return false;
        }
        // The pseudo-instructions are the closure's description, not code that runs.
        pc += captures + keeps;
        return true;
    }
    default: return true;
    }
}

// Steps from 0 up to, but not including, last_.
std::uint32_t Checker::Run()
{
    // The empty check must precede the use of back() below.
    if (p_.max_stack_size > kMaxStack || p_.code.empty())
        return 0;
    if (!p_.line_info.empty() && p_.line_info.size() != p_.code.size())
        return 0;
    if (GetOp(p_.code.back()) != OP_RETURN)
        return 0;
    // If nothing writes reg_, the final OP_RETURN is the result, and LuaGetObjectName finds no
    // name in it.
    last_set_ = Size() - 1;
    if (last_ > Size())
        return 0;
    for (int pc = 0; pc < last_; ++pc)
        if (!Step(pc))
            return 0;
    return p_.code[last_set_];
}

}  // namespace

std::uint32_t LuaProto::SymbolicExecute(int last, int reg) const { return Checker(*this, last, reg).Run(); }

bool LuaProto::IsValidRK(int operand) const
{
    if (IsRKConstant(operand))
        return static_cast<std::size_t>(RKToConstant(operand)) < constants.size();
    return operand >= 0 && operand < max_stack_size;
}

// Counts down over the variables alive at pc, from start_pc up to but not including end_pc. With
// ranges 0-9, 2-5 and 6-9 at pc 7, local 2 is the third variable, because the second has ended.
const LuaString* LuaGetLocalName(const LuaProto& p, int local_number, int pc)
{
    for (const LuaLocVar& var : p.loc_vars) {
        // Stopping here relies on loc_vars being ordered by start_pc.
        if (var.start_pc > pc)
            break;
        if (pc < var.end_pc && --local_number == 0)
            return var.name;
    }
    return nullptr;
}

const char* LuaGetObjectName(const LuaProto& p, int pc, int reg, std::string& name)
{
    for (;;) {
        // Registers count from 0 and locals from 1.
        if (const LuaString* local = LuaGetLocalName(p, reg + 1, pc)) {
            name = LuaStringText(local);
            return "local";
        }
        LuaInstruction i = p.SymbolicExecute(pc, reg);
        switch (GetOp(i)) {
        case OP_GETGLOBAL: {
            // Step has already checked this index, because an instruction is only returned as the
            // last write after it passed.
            const LuaValue& k = p.constants[static_cast<std::size_t>(GetBx(i))];
            if (!k.IsString())
                return nullptr;
            name = LuaStringText(k.s);
            return "global";
        }
        case OP_MOVE:
            // 0 is the failed-check result, not a real move. Requiring B below A makes reg shrink
            // on every round, so the loop must end.
            if (i == 0 || GetB(i) >= GetA(i))
                return nullptr;
            reg = GetB(i);  // the value came from a lower register
            continue;
        case OP_GETTABLE:
        case OP_SELF: {
            int key = GetC(i);
            const LuaValue* k = IsRKConstant(key) ? &p.constants[static_cast<std::size_t>(RKToConstant(key))] : nullptr;
            // A key that is not a constant string, such as one held in a register, is shown as
            // "?".
            name = k != nullptr && k->IsString() ? LuaStringText(k->s) : std::string(1, '?');
            return GetOp(i) == OP_GETTABLE ? "field" : "method";
        }
        default: return nullptr;
        }
    }
}
