/*
 * Builds the register bytecode of one function while its source is being parsed. An expression
 * stays a descriptor for as long as possible and is turned into a register, a constant operand or
 * a jump only when its use is known. Exits of conditions form lists threaded through the offsets
 * of the jumps themselves until their target is found. Infix must run between the two operands of
 * a binary operator and Posfix after the second. Everything shares pc, the first free register,
 * the jumps waiting for the next instruction and the last jump target, so the order of calls
 * decides the code.
 */
#include "script/codegen.h"

#include <cmath>

#include <cstdlib>

#include "script/lexer.h"
#include "script/state.h"

using namespace lua_code;

// --- function boundaries ---------------------------------------------------------------

void LuaFuncState::Open(LuaLexer* lexer)
{
    // Puts this state at the head of the lexer's chain of open functions; Close takes it off
    // again. The table h finds the index of a constant already stored.
    ls = lexer;
    prev = lexer->fs;
    f = lexer->G->NewProto();
    f->max_stack_size = 2;
    h = lexer->G->NewTable();
    lexer->fs = this;
    RegisterSource(lexer->CurrentSource());
}

int LuaFuncState::SourceIndex(LuaString* name)
{
    // Needs at least one entry, which RegisterSource provides when Open calls it. Names are
    // compared by pointer, not by their text.
    if (sources[current_source] == name)
        return current_source;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i] == name)
            return static_cast<int>(i);
    if (static_cast<int>(sources.size()) >= kLuaMaxSources)
        ls->LimitError(kLuaMaxSources, "source files in a function");
    sources.push_back(name);
    return static_cast<int>(sources.size()) - 1;
}

void LuaFuncState::RegisterSource(LuaString* name)
{
    if (sources.empty()) {
        sources.push_back(name);
        current_source = 0;
        return;
    }
    current_source = SourceIndex(name);
}

void LuaFuncState::Close()
{
    // Locals still in scope end here, before the closing return is added.
    while (nactvar > 0)
        f->loc_vars[actvar[--nactvar]].end_pc = pc;
    // Added even after an explicit return, so jumps still waiting for the end of the function have
    // an instruction to land on.
    CodeABC(OP_RETURN, 0, 1, 0);
    f->code.shrink_to_fit();
    f->line_info.shrink_to_fit();
    f->constants.shrink_to_fit();
    f->protos.shrink_to_fit();
    f->loc_vars.shrink_to_fit();
    f->upvalue_names.shrink_to_fit();
    f->keep_names.shrink_to_fit();
    f->source_names = sources;
    f->FindRegistersToFill();
    ls->fs = prev;
    // The lexer may have moved to another source while this function was open, so the enclosing
    // one takes up the present source.
    if (prev != nullptr)
        prev->RegisterSource(ls->CurrentSource());
}

void LuaFuncState::InternalError(const char* text)
{
    std::string message = std::string("Lua Internal Error ") + text + "\r\n";
    ls->G->Message(message.c_str());
    throw LuaException(LuaException::RuntimeError);
}

// --- emission --------------------------------------------------------------------------

int LuaFuncState::Emit(LuaInstruction i, int line)
{
    // Has to run before the push: the waiting jumps are aimed at pc, which is still the index of
    // the instruction about to be added.
    DischargeJpc();
    if (pc >= 0x7FFFFFF0)
        InternalError("code size overflow");
    f->code.push_back(i);
    // The line is that of the last token consumed, so the source must be its source too,
    // not the one the lexer has already moved on to.
    f->line_info.push_back(MakeLineInfo(line, SourceIndex(ls->last_source)));
    return pc++;
}

int LuaFuncState::CodeABC(LuaOpCode op, int a, int b, int c) { return Emit(MakeABC(op, a, b, c), ls->last_line); }

int LuaFuncState::CodeABx(LuaOpCode op, int a, int bx) { return Emit(MakeABx(op, a, bx), ls->last_line); }

void LuaFuncState::FixLine(int line)
{
    // Changes the line of the newest instruction only and keeps the source index in the other
    // bits.
    std::uint32_t& info = f->line_info[pc - 1];
    info = (info & ~kLineMask) | (static_cast<std::uint32_t>(line) & kLineMask);
}

void LuaFuncState::RemoveLast()
{
    // Code, line info and pc must shrink together, since FixLine and Emit rely on equal lengths.
    f->code.pop_back();
    f->line_info.pop_back();
    --pc;
}

// --- jumps -----------------------------------------------------------------------------

int LuaFuncState::Jump()
{
    // The waiting jumps are taken out first, otherwise Emit would aim them at this new jump and
    // each would cost a second hop.
    int pending = jpc;
    jpc = kNoJump;
    int j = CodeAsBx(OP_JMP, 0, kNoJump);
    Concat(j, pending);  // jumps to here now go where this one goes
    return j;
}

int LuaFuncState::CondJump(LuaOpCode op, int a, int b, int c)
{
    CodeABC(op, a, b, c);
    return Jump();
}

void LuaFuncState::FixJump(int at, int dest)
{
    // Offsets count from the instruction after the jump: from 10 to 15 is 4. The value kNoJump is
    // reserved, because GetJump reads it as the end of a list.
    int offset = dest - (at + 1);
    if (std::abs(offset) > kMaxSBx)
        ls->SyntaxError("control structure too long");
    SetSBx(Code(at), offset);
}

int LuaFuncState::GetLabel()
{
    // Remembering the target keeps Nil from merging into an instruction that a jump to this place
    // would skip.
    last_target = pc;
    return pc;
}

int LuaFuncState::GetJump(int at)
{
    int offset = GetSBx(Code(at));
    return offset == kNoJump ? kNoJump : at + 1 + offset;
}

// The instruction that decides a jump: the test before it, or the jump itself.
int LuaFuncState::GetJumpControlIndex(int at)
{
    if (at >= 1 && OpHas(GetOp(Code(at - 1)), kOpTest))
        return at - 1;
    return at;
}

// Whether some exit of the list is not a TEST that delivers its value for cond.
bool LuaFuncState::NeedValue(int list, int cond)
{
    for (; list != kNoJump; list = GetJump(list)) {
        LuaInstruction i = Code(GetJumpControlIndex(list));
        if (GetOp(i) != OP_TEST || GetC(i) != cond)
            return true;
    }
    return false;
}

void LuaFuncState::PatchListAux(int list, int ttarget, int treg, int ftarget, int freg, int dtarget)
{
    while (list != kNoJump) {
        // Read the link first: FixJump overwrites the offset that holds it.
        int next = GetJump(list);
        LuaInstruction& control = Code(GetJumpControlIndex(list));
        if (GetOp(control) != OP_TEST) {
            // A comparison leaves no value in a register, so its exit goes to the default target,
            // where one can be loaded.
            FixJump(list, dtarget);
        } else {
            bool on_true = GetC(control) != 0;
            int reg = on_true ? treg : freg;
            // With no register wanted, the tested register becomes its own destination and the
            // value stays where it is.
            SetA(control, reg == kNoRegister ? GetB(control) : reg);
            FixJump(list, on_true ? ttarget : ftarget);
        }
        list = next;
    }
}

void LuaFuncState::DischargeJpc()
{
    PatchListAux(jpc, pc, kNoRegister, pc, kNoRegister, pc);
    jpc = kNoJump;
}

void LuaFuncState::PatchList(int list, int target)
{
    // Jumps to the present position wait in jpc instead of being fixed, so that a Jump emitted
    // next can absorb them. Other targets are final and patched at once.
    if (target == pc)
        PatchToHere(list);
    else
        PatchListAux(list, target, kNoRegister, target, kNoRegister, target);
}

void LuaFuncState::PatchToHere(int list)
{
    GetLabel();
    Concat(jpc, list);
}

void LuaFuncState::Concat(int& l1, int l2)
{
    // Links l2 behind the tail of l1. If l1 runs 12, 7 and l2 starts at 20, jump 7 gets the offset
    // to 20 and the list runs 12, 7, 20.
    if (l2 == kNoJump)
        return;
    if (l1 == kNoJump) {
        l1 = l2;
        return;
    }
    int list = l1;
    for (int next; (next = GetJump(list)) != kNoJump;)
        list = next;
    FixJump(list, l2);
}

// --- registers -------------------------------------------------------------------------

void LuaFuncState::CheckStack(int n)
{
    int needed = freereg + n;
    if (needed > f->max_stack_size) {
        // Checked before the cast, as the size is stored in one byte. The recorded size only grows
        // and ends as the peak need of the function.
        if (needed > kMaxStack)
            ls->SyntaxError("function or expression too complex");
        f->max_stack_size = static_cast<std::uint8_t>(needed);
    }
}

void LuaFuncState::ReserveRegs(int n)
{
    CheckStack(n);
    freereg += n;
}

void LuaFuncState::FreeReg(int reg)
{
    // Registers below nactvar belong to active locals and stay taken; numbers from kMaxRegisters
    // up are constant operands, not registers. Only the count drops, so temporaries have to be
    // released like a stack.
    if (reg >= nactvar && reg < kMaxRegisters)
        --freereg;
}

void LuaFuncState::FreeExp(const LuaExpDesc& e)
{
    if (e.k == VNONRELOC)
        FreeReg(e.info);
}

void LuaFuncState::Nil(int from, int n)
{
    // A LOADNIL of 2 to 3 followed by Nil(4, 2) is widened to 2 to 5. That is allowed only when no
    // jump lands here, since such a jump would miss the earlier instruction.
    if (pc > last_target && pc > 0) {
        LuaInstruction& previous = Code(pc - 1);
        if (GetOp(previous) == OP_LOADNIL) {
            int pfrom = GetA(previous);
            int pto = GetB(previous);
            if (pfrom <= from && from <= pto + 1) {
                if (from + n - 1 > pto)
                    SetB(previous, from + n - 1);
                return;
            }
        }
    }
    CodeABC(OP_LOADNIL, from, from + n - 1, 0);
}

// --- constants -------------------------------------------------------------------------

int LuaFuncState::AddK(const LuaValue& key, const LuaValue& value)
{
    // Indices are stored as numbers, so a number found here means the constant exists. This comes
    // before the limit check: known constants stay usable when the table is full.
    const LuaValue& known = h->GetAny(key);
    if (known.IsNumber())
        return static_cast<int>(known.n);
    if (nk >= kLuaMaxConstants)
        InternalError("constant table overflow");
    h->SetAny(key, LuaValue::Number(static_cast<float>(nk)));
    f->constants.push_back(value);
    return nk++;
}

int LuaFuncState::StringK(LuaString* s)
{
    LuaValue v = LuaValue::String(s);
    return AddK(v, v);
}

int LuaFuncState::NumberK(float r)
{
    LuaValue v = LuaValue::Number(r);
    if (r == 0.0f && std::signbit(r)) {
        // -0 and +0 are one key of the lookup table, but -(0) must stay -0.
        for (int i = 0; i < nk; ++i) {
            const LuaValue& k = f->constants[i];
            if (k.IsNumber() && k.n == 0.0f && std::signbit(k.n))
                return i;
        }
        if (nk >= kLuaMaxConstants)
            InternalError("constant table overflow");
        // Not entered in h, where it would be handed out for a later +0; hence the linear search
        // above.
        f->constants.push_back(v);
        return nk++;
    }
    return AddK(v, v);
}

// nil cannot be a table key, so h itself serves as the key; no number or string constant can equal
// it.
int LuaFuncState::NilK() { return AddK(LuaValue::Table(h), LuaValue::Nil()); }

// --- placing expressions ---------------------------------------------------------------

void LuaFuncState::SetCallReturns(LuaExpDesc& e, int nresults)
{
    if (e.k != VCALL)
        return;
    // The operand holds the count plus one, so one result is stored as 2. That single result lands
    // in the call's own first register, which makes the expression a fixed one.
    SetC(CodeOf(e), nresults + 1);
    if (nresults == 1) {
        e.k = VNONRELOC;
        e.info = GetA(CodeOf(e));
    }
}

void LuaFuncState::DischargeVars(LuaExpDesc& e)
{
    // Afterwards the value is either in a known register or made by an instruction whose target
    // register is still open (VRELOCABLE). A local needs no code, as its info already is its
    // register.
    switch (e.k) {
    case VLOCAL: e.k = VNONRELOC; break;
    case VUPVAL:
        e.info = CodeABC(OP_GETUPVAL, 0, e.info, 0);
        e.k = VRELOCABLE;
        break;
    case VKEEP:
        e.info = CodeABC(OP_GETKEEP, 0, e.info, 0);
        e.k = VRELOCABLE;
        break;
    case VGLOBAL:
        e.info = CodeABx(OP_GETGLOBAL, 0, e.info);
        e.k = VRELOCABLE;
        break;
    case VINDEXED:
        // Key and table registers are given back before the read, so the result can take the place
        // of either.
        FreeReg(e.aux);
        FreeReg(e.info);
        e.info = CodeABC(OP_GETTABLE, 0, e.info, e.aux);
        e.k = VRELOCABLE;
        break;
    case VCALL: SetCallReturns(e, 1); break;
    default: break;
    }
}

void LuaFuncState::Discharge2Reg(LuaExpDesc& e, int reg)
{
    DischargeVars(e);
    switch (e.k) {
    case VNIL: Nil(reg, 1); break;
    case VFALSE:
    case VTRUE: CodeABC(OP_LOADBOOL, reg, e.k == VTRUE, 0); break;
    case VK: CodeABx(OP_LOADK, reg, e.info); break;
    // The instruction already emitted gets its target now, which saves a MOVE.
    case VRELOCABLE: SetA(CodeOf(e), reg); break;
    case VNONRELOC:
        if (reg != e.info)
            CodeABC(OP_MOVE, reg, e.info, 0);
        break;
    default: return;  // VVOID or VJMP: nothing to place
    }
    e.info = reg;
    e.k = VNONRELOC;
}

void LuaFuncState::Discharge2AnyReg(LuaExpDesc& e)
{
    if (e.k != VNONRELOC) {
        ReserveRegs(1);
        Discharge2Reg(e, freereg - 1);
    }
}

int LuaFuncState::CodeLabel(int a, int b, int jump)
{
    GetLabel();  // these may be jump targets
    return CodeABC(OP_LOADBOOL, a, b, jump);
}

// Places e in reg, making every pending exit deliver its value there.
void LuaFuncState::Exp2Reg(LuaExpDesc& e, int reg)
{
    Discharge2Reg(e, reg);
    if (e.k == VJMP)
        Concat(e.t, e.info);
    if (e.HasJumps()) {
        int load_false = kNoJump;
        int load_true = kNoJump;
        // For "a < b" the fall-through is false and runs the first LOADBOOL, whose last operand
        // makes it skip the second; the jump taken on true lands on the second. If every exit is a
        // TEST carrying a fitting value, no loads are needed.
        if (NeedValue(e.t, 1) || NeedValue(e.f, 0)) {
            // A value already in reg must jump over the two loads.
            int skip = e.k == VJMP ? kNoJump : Jump();
            load_false = CodeLabel(reg, 0, 1);
            load_true = CodeLabel(reg, 1, 0);
            PatchToHere(skip);
        }
        int end = GetLabel();
        // A TEST that fits its list copies its own value to reg and goes to the end. The others,
        // including those that CodeNot moved to the opposite list, go to a load.
        PatchListAux(e.f, load_false, kNoRegister, end, reg, load_false);
        PatchListAux(e.t, end, reg, load_true, kNoRegister, load_true);
    }
    e.f = e.t = kNoJump;
    e.info = reg;
    e.k = VNONRELOC;
}

void LuaFuncState::Exp2NextReg(LuaExpDesc& e)
{
    DischargeVars(e);
    // Freeing first lets a temporary on top be reused: in register 5 with 6 free, the value is
    // reserved 5 again and no MOVE is emitted.
    FreeExp(e);
    ReserveRegs(1);
    Exp2Reg(e, freereg - 1);
}

int LuaFuncState::Exp2AnyReg(LuaExpDesc& e)
{
    DischargeVars(e);
    if (e.k == VNONRELOC) {
        if (!e.HasJumps())
            return e.info;
        if (e.info >= nactvar) {  // a temporary: deliver the exits into it
            Exp2Reg(e, e.info);
            return e.info;
        }
    }
    // A local with pending exits needs a fresh register: in "x and y" with y a local, delivering x
    // into y's register would overwrite y.
    Exp2NextReg(e);
    return e.info;
}

void LuaFuncState::Exp2Val(LuaExpDesc& e)
{
    if (e.HasJumps())
        Exp2AnyReg(e);
    else
        DischargeVars(e);
}

int LuaFuncState::Exp2RK(LuaExpDesc& e)
{
    Exp2Val(e);
    switch (e.k) {
    case VNIL:
        // The nil constant may become entry nk, so that index must still fit an operand. Otherwise
        // nil is loaded into a register.
        if (nk > kMaxRKConstant)
            break;
        e.info = NilK();
        e.k = VK;
        [[fallthrough]];
    case VK:
        if (e.info <= kMaxRKConstant)
            return ConstantToRK(e.info);
        break;
    default: break;
    }
    return Exp2AnyReg(e);
}

void LuaFuncState::StoreVar(const LuaExpDesc& var, LuaExpDesc& ex)
{
    switch (var.k) {
    case VLOCAL:
        // The value is built directly in the local's register, so its temporary is released first
        // and there is nothing left to free afterwards.
        FreeExp(ex);
        Exp2Reg(ex, var.info);
        return;
    case VUPVAL: CodeABC(OP_SETUPVAL, Exp2AnyReg(ex), var.info, 0); break;
    case VKEEP: CodeABC(OP_SETKEEP, Exp2AnyReg(ex), var.info, 0); break;
    case VGLOBAL: CodeABx(OP_SETGLOBAL, Exp2AnyReg(ex), var.info); break;
    case VINDEXED: CodeABC(OP_SETTABLE, var.info, var.aux, Exp2RK(ex)); break;
    default: break;
    }
    FreeExp(ex);
}

void LuaFuncState::Self(LuaExpDesc& e, LuaExpDesc& key)
{
    // Prepares a method call: the function goes to func and the object to func + 1. Freeing the
    // object first lets an object in temporary 3 give func 3, and reserving both before the key is
    // placed keeps a key temporary above them.
    Exp2AnyReg(e);
    FreeExp(e);
    int func = freereg;
    ReserveRegs(2);
    CodeABC(OP_SELF, func, e.info, Exp2RK(key));
    FreeExp(key);
    e.info = func;
    e.k = VNONRELOC;
}

void LuaFuncState::Indexed(LuaExpDesc& t, LuaExpDesc& k)
{
    // The table must already be in a register, because DischargeVars and StoreVar use t.info as
    // one.
    t.aux = Exp2RK(k);
    t.k = VINDEXED;
}

// --- conditions ------------------------------------------------------------------------

void LuaFuncState::InvertJump(LuaExpDesc& e)
{
    // Meant for comparisons, whose first operand is the outcome that jumps. In a TEST that operand
    // is a register.
    LuaInstruction& control = Code(GetJumpControlIndex(e.info));
    SetA(control, GetA(control) == 0 ? 1 : 0);
}

int LuaFuncState::JumpOnCond(LuaExpDesc& e, int cond)
{
    // The NOT can be dropped only while it is the last instruction; anything emitted after it
    // would be removed in its place.
    if (e.k == VRELOCABLE && e.info == pc - 1) {
        LuaInstruction ie = CodeOf(e);
        if (GetOp(ie) == OP_NOT) {
            RemoveLast();  // test the operand of the NOT, inverted
            return CondJump(OP_TEST, kNoRegister, GetB(ie), !cond);
        }
    }
    Discharge2AnyReg(e);
    FreeExp(e);
    return CondJump(OP_TEST, kNoRegister, e.info, cond);
}

void LuaFuncState::GoIfTrue(LuaExpDesc& e)
{
    // After this, falling through means true, and the false exits are collected in e.f.
    int jump;
    DischargeVars(e);
    switch (e.k) {
    case VK:
    case VTRUE: jump = kNoJump; break;  // always true
    case VFALSE: jump = Jump(); break;  // always false
    // nil is tested at run time: the exit must deliver the nil itself ("nil and x" is
    // nil, not false). Conditions of statements have turned nil into false already.
    case VJMP:
        // A comparison jumps when it holds, so it is turned round to jump when it fails.
        InvertJump(e);
        jump = e.info;
        break;
    default: jump = JumpOnCond(e, 0); break;
    }
    Concat(e.f, jump);
}

void LuaFuncState::GoIfFalse(LuaExpDesc& e)
{
    // The mirror of GoIfTrue: falling through means false and true exits gather in e.t. A
    // comparison already jumps on true and is used as it is.
    int jump;
    DischargeVars(e);
    switch (e.k) {
    case VNIL:
    case VFALSE: jump = kNoJump; break;  // always false
    case VTRUE: jump = Jump(); break;  // always true
    // A constant is tested at run time: the exit must deliver the constant itself
    // ("1 or x" is 1, not true). A while condition has turned constants into true.
    case VJMP: jump = e.info; break;
    default: jump = JumpOnCond(e, 1); break;
    }
    Concat(e.t, jump);
}

void LuaFuncState::CodeNot(LuaExpDesc& e)
{
    DischargeVars(e);
    switch (e.k) {
    case VNIL:
    case VFALSE: e.k = VTRUE; break;
    case VK:
    case VTRUE: e.k = VFALSE; break;
    case VJMP: InvertJump(e); break;
    case VRELOCABLE:
    case VNONRELOC:
        Discharge2AnyReg(e);
        FreeExp(e);
        e.info = CodeABC(OP_NOT, 0, e.info, 0);
        e.k = VRELOCABLE;
        break;
    default: break;
    }
    // In "not (a and b)" the exit for a false a now stands in the true list. Its TEST does not fit
    // there, so Exp2Reg loads true instead of delivering a.
    std::swap(e.t, e.f);
}

// --- operators -------------------------------------------------------------------------

void LuaFuncState::Prefix(LuaUnOpr op, LuaExpDesc& e)
{
    if (op == OPR_NOT) {
        CodeNot(e);
        return;
    }
    Exp2Val(e);
    // Exp2Val has moved a constant with pending exits into a register, so only a plain number is
    // folded: -5 becomes one constant and no instruction.
    if (e.k == VK && f->constants[e.info].IsNumber()) {
        e.info = NumberK(-f->constants[e.info].n);
        return;
    }
    Exp2AnyReg(e);
    FreeExp(e);
    e.info = CodeABC(OP_UNM, 0, e.info, 0);
    e.k = VRELOCABLE;
}

void LuaFuncState::Infix(LuaBinOpr op, LuaExpDesc& v)
{
    switch (op) {
    case OPR_AND:
        // The exits for a false left side stay open in v.f; those for a true one lead here, where
        // the right side begins.
        GoIfTrue(v);
        PatchToHere(v.t);
        v.t = kNoJump;
        break;
    case OPR_OR:
        GoIfFalse(v);
        PatchToHere(v.f);
        v.f = kNoJump;
        break;
    case OPR_CONCAT: Exp2NextReg(v); break;  // operands go to consecutive registers
    // The left side is fixed now, before the code of the right side is emitted.
    default: Exp2RK(v); break;
    }
}

namespace {

void TakeValue(LuaExpDesc& to, const LuaExpDesc& from)
{
    // The jump lists are left out, because Posfix has to join them itself.
    to.k = from.k;
    to.info = from.info;
    to.aux = from.aux;
}

}  // namespace

void LuaFuncState::Posfix(LuaBinOpr op, LuaExpDesc& e1, LuaExpDesc& e2)
{
    switch (op) {
    case OPR_AND:
        DischargeVars(e2);
        // Either side may end "a and b" as false, so both false lists join. The true list is the
        // right side's alone, as Infix emptied the left one.
        Concat(e1.f, e2.f);
        TakeValue(e1, e2);
        e1.t = e2.t;
        return;
    case OPR_OR:
        DischargeVars(e2);
        Concat(e1.t, e2.t);
        TakeValue(e1, e2);
        e1.f = e2.f;
        return;
    case OPR_CONCAT:
        Exp2Val(e2);
        // In a..b..c with registers 5, 6 and 7, the inner concatenation covers 6 to 7; moving its
        // start to 5 joins all three in one instruction. This relies on Infix having put the
        // operands in consecutive registers.
        if (e2.k == VRELOCABLE && GetOp(CodeOf(e2)) == OP_CONCAT) {
            // Extend the concatenation on the right over e1's register.
            FreeExp(e1);
            SetB(CodeOf(e2), e1.info);
            e1.k = e2.k;
            e1.info = e2.info;
        } else {
            Exp2NextReg(e2);
            FreeExp(e2);
            FreeExp(e1);
            e1.info = CodeABC(OP_CONCAT, 0, e1.info, e2.info);
            e1.k = VRELOCABLE;
        }
        return;
    default: break;
    }
    // Infix has already placed e1, so this only reads back its operand.
    int o1 = Exp2RK(e1);
    int o2 = Exp2RK(e2);
    FreeExp(e2);
    FreeExp(e1);
    if (op <= OPR_POW) {
        static const LuaOpCode kArith[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_POW};
        // The table follows the order of the operator enum from OPR_ADD to OPR_POW; the two have
        // to change together.
        e1.info = CodeABC(kArith[op - OPR_ADD], 0, o1, o2);
        e1.k = VRELOCABLE;
        return;
    }
    int cond = 1;
    if (op == OPR_NE)
        cond = 0;
    else if (op >= OPR_GT)
        std::swap(o1, o2);  // a > b is b < a
    // Indexed from OPR_NE. "a ~= b" is EQ expected to fail, with cond 0, and "a >= b" is LE with
    // the operands swapped. The resulting jump is taken when the comparison holds.
    static const LuaOpCode kCompare[] = {OP_EQ, OP_EQ, OP_LT, OP_LE, OP_LT, OP_LE};
    e1.info = CondJump(kCompare[op - OPR_NE], cond, o1, o2);
    e1.k = VJMP;
}

// --- table size hints ------------------------------------------------------------------

int LuaIntToFloatByte(unsigned int x)
{
    // Packs a size as a three-bit number times a power of two, rounding up so the hint is never
    // too small. 9 becomes 5 with exponent 1, stored as 13 and standing for 10; sizes below 8 are
    // stored unchanged.
    int exponent = 0;
    while (x >= 8) {
        x = (x + 1) >> 1;
        ++exponent;
    }
    return (exponent << 3) | static_cast<int>(x);
}

int LuaLog2(unsigned int x)
{
    // Rounds down: 8 and 10 both give 3. Zero never enters the loop and gives -1.
    int log = -1;
    while (x != 0) {
        x >>= 1;
        ++log;
    }
    return log;
}
