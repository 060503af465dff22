// Which registers of a new frame must start as nil: those the code may read before it has
// written them on some path from the entry. A forward analysis over the code keeps, for each
// instruction, the registers written on every path that reaches it; a read outside that set
// needs the fill. Anything the analysis does not model (a malformed jump, an open result list
// with no open call before it) reads every register, so the answer only errs towards filling.
#include "script/function.h"
#include "script/opcodes.h"

#include <bitset>
#include <vector>

using namespace lua_code;

namespace {

using Registers = std::bitset<256>;

Registers Range(int from, int to) // from..to inclusive, clipped to the register file
{
    Registers r;
    for (int x = from < 0 ? 0 : from; x <= to && x < 256; ++x)
        r.set(static_cast<size_t>(x));
    return r;
}

Registers RK(int x) { return x < kRKConstantBase ? Range(x, x) : Registers(); }

struct Effect {
    Registers reads;
    Registers writes;
    int next[2] = {-1, -1}; // successors; -1 for none
};

// The instruction before pc when it is a call leaving all its results: a list read up to the
// top ends at the register below that call's first result.
int OpenCallBefore(const LuaProto& p, int pc)
{
    if (pc == 0)
        return -1;
    const LuaInstruction before = p.code[static_cast<size_t>(pc - 1)];
    const LuaOpCode op = GetOp(before);
    if ((op == OP_CALL || op == OP_TAILCALL) && GetC(before) == 0)
        return GetA(before);
    return -1;
}

Effect EffectOf(const LuaProto& p, int pc)
{
    const int size = static_cast<int>(p.code.size());
    const LuaInstruction i = p.code[static_cast<size_t>(pc)];
    const int a = GetA(i);
    const int b = GetB(i);
    const int c = GetC(i);
    Effect e;
    e.next[0] = pc + 1;
    // A list that runs up to the top: the values up to the open call before it.
    auto list_to_top = [&](int from) {
        const int open = OpenCallBefore(p, pc);
        return open >= from ? Range(from, open - 1) : Range(from, 255);
    };
    switch (GetOp(i)) {
    case OP_MOVE:
    case OP_UNM:
    case OP_NOT:
        e.reads = Range(b, b);
        e.writes = Range(a, a);
        break;
    case OP_LOADK:
    case OP_GETUPVAL:
    case OP_GETKEEP:
    case OP_GETGLOBAL:
    case OP_NEWTABLE:
        e.writes = Range(a, a);
        break;
    case OP_LOADBOOL:
        e.writes = Range(a, a);
        if (c != 0)
            e.next[0] = pc + 2;
        break;
    case OP_LOADNIL: e.writes = Range(a, b); break;
    case OP_GETTABLE:
        e.reads = Range(b, b) | RK(c);
        e.writes = Range(a, a);
        break;
    case OP_SETGLOBAL:
    case OP_SETUPVAL:
    case OP_SETKEEP: e.reads = Range(a, a); break;
    case OP_SETTABLE: e.reads = Range(a, a) | RK(b) | RK(c); break;
    case OP_SELF:
        e.reads = Range(b, b) | RK(c);
        e.writes = Range(a, a + 1);
        break;
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_POW:
        e.reads = RK(b) | RK(c);
        e.writes = Range(a, a);
        break;
    case OP_CONCAT:
        e.reads = Range(b, c);
        e.writes = Range(a, a);
        break;
    case OP_JMP: e.next[0] = pc + 1 + GetSBx(i); break;
    case OP_EQ:
    case OP_LT:
    case OP_LE:
        e.reads = RK(b) | RK(c);
        e.next[1] = pc + 2;
        break;
    case OP_TEST: // writes A only on the way to its jump: not counted
        e.reads = Range(b, b);
        e.next[1] = pc + 2;
        break;
    case OP_CALL:
    case OP_TAILCALL:
        e.reads = b != 0 ? Range(a, a + b - 1) : list_to_top(a);
        // C = 0 leaves as many results as there are (maybe none): read only up to the top.
        e.writes = c != 0 ? Range(a, a + c - 2) : Registers();
        break;
    case OP_RETURN:
        e.reads = b != 0 ? Range(a, a + b - 2) : list_to_top(a);
        e.next[0] = -1;
        break;
    case OP_FORLOOP:
        e.reads = Range(a, a + 2);
        e.next[1] = pc + 1 + GetSBx(i);
        break;
    case OP_TFORLOOP:
        e.reads = Range(a, a + 2);
        e.writes = Range(a + 2, a + 2 + c);
        e.next[1] = pc + 2;
        break;
    case OP_TFORPREP:
        e.reads = Range(a, a + 2);
        e.next[0] = pc + 1 + GetSBx(i);
        break;
    case OP_SETLIST: e.reads = Range(a, a + (GetBx(i) & (kFieldsPerFlush - 1)) + 1); break;
    case OP_SETLISTO: e.reads = list_to_top(a); break;
    case OP_CLOSE: break;
    case OP_CLOSURE: {
        // The captures follow: GETUPVAL and GETKEEP ones name the closure's own cells, any
        // other captures register B; then the keep values, which read no register.
        const size_t nested = static_cast<size_t>(GetBx(i));
        if (nested >= p.protos.size() || !p.protos[nested]) {
            e.reads = Range(0, 255);
            break;
        }
        const LuaProto& child = *p.protos[nested];
        const int pseudo = static_cast<int>(child.num_upvalues + child.NumKeeps());
        for (int j = 0; j < child.num_upvalues && pc + 1 + j < size; ++j) {
            const LuaInstruction capture = p.code[static_cast<size_t>(pc + 1 + j)];
            if (GetOp(capture) != OP_GETUPVAL && GetOp(capture) != OP_GETKEEP)
                e.reads |= Range(GetB(capture), GetB(capture));
        }
        e.writes = Range(a, a);
        e.next[0] = pc + 1 + pseudo;
        break;
    }
    default: e.reads = Range(0, 255); break;
    }
    for (int& n : e.next)
        if (n >= size || n < 0)
            n = -1;
    return e;
}

} // namespace

void LuaProto::FindRegistersToFill()
{
    const int size = static_cast<int>(code.size());
    const int entry = num_params + (is_vararg ? 1 : 0);
    fill_end = static_cast<uint8_t>(entry);
    if (size == 0)
        return;
    std::vector<Effect> effects;
    effects.reserve(static_cast<size_t>(size));
    for (int pc = 0; pc < size; ++pc)
        effects.push_back(EffectOf(*this, pc));

    std::vector<Registers> written(static_cast<size_t>(size));
    std::vector<bool> reached(static_cast<size_t>(size), false);
    written[0] = Range(0, entry - 1);
    reached[0] = true;
    for (bool changed = true; changed;) {
        changed = false;
        for (int pc = 0; pc < size; ++pc) {
            if (!reached[static_cast<size_t>(pc)])
                continue;
            const Effect& e = effects[static_cast<size_t>(pc)];
            const Registers out = written[static_cast<size_t>(pc)] | e.writes;
            for (int n : e.next) {
                if (n < 0)
                    continue;
                const auto at = static_cast<size_t>(n);
                const Registers merged = reached[at] ? (written[at] & out) : out;
                if (!reached[at] || merged != written[at]) {
                    reached[at] = true;
                    written[at] = merged;
                    changed = true;
                }
            }
        }
    }

    Registers unwritten_reads;
    for (int pc = 0; pc < size; ++pc)
        if (reached[static_cast<size_t>(pc)])
            unwritten_reads |= effects[static_cast<size_t>(pc)].reads & ~written[static_cast<size_t>(pc)];
    for (int r = 255; r >= entry; --r) {
        if (unwritten_reads.test(static_cast<size_t>(r))) {
            fill_end = static_cast<uint8_t>(r + 1 < kMaxRegisters ? r + 1 : kMaxRegisters);
            break;
        }
    }
}
