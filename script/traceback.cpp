// The traceback that follows every run-time error text: where the error happened, then one
// line per active call record from the newest down to (not including) the first record.
// Records of handle-type handler calls are left out. Functions are named by the record's own
// name when native code gave one ("handleized"), else by how the calling instruction found
// them (local, global, field, method), else "unknown".
//
// The naming reads prototypes it did not build, so it checks every instruction it looks at
// and gives no name, never a crash, for code that fails a check.
#include "script/opcodes.h"
#include "script/state.h"

#include <string>

namespace {

using namespace lua_code;

struct CalleeName {
    const char* kind = "unknown";
    std::string name = "Unknown";
};

const LuaProto* ProtoOf(const LuaCallInfo& record)
{
    if (record.flags & LUA_CI_NATIVE || !record.base)
        return nullptr;
    const LuaValue& func = record.base[-1];
    return func.tag == LUA_TFUNCTION && func.f ? func.f->proto : nullptr;
}

// Index of the instruction before the record's position; -1 when none ran yet.
int LastInstruction(const LuaCallInfo& record, const LuaProto* p)
{
    const uint32_t* pc = record.saved_pc;
    if ((record.flags & LUA_CI_RUNNING) && record.pc && *record.pc)
        pc = *record.pc;
    if (!pc || p->code.empty())
        return -1;
    const ptrdiff_t index = pc - p->code.data() - 1;
    return index >= 0 && index < static_cast<ptrdiff_t>(p->code.size()) ? static_cast<int>(index) : -1;
}

std::string SourceName(const LuaProto* p, uint32_t index)
{
    if (index < p->source_names.size() && p->source_names[index])
        return std::string(p->source_names[index]->bytes, p->source_names[index]->length);
    return "?";
}

// The line and source of instruction index, "inactive" when there is none.
void Position(const LuaProto* p, int index, std::string& line, std::string& source)
{
    if (index < 0) {
        line = source = "inactive";
        return;
    }
    if (p->line_info.empty()) {
        line = "0";
        source = SourceName(p, 0);
        return;
    }
    const uint32_t info = static_cast<size_t>(index) < p->line_info.size() ? p->line_info[index] : 0x80000000u;
    if (info & 0x80000000u) {
        line = source = "inactive";
        return;
    }
    line = std::to_string(LuaLineOf(info));
    source = SourceName(p, LuaSourceIndexOf(info));
}

bool ValidRK(const LuaProto& p, int x)
{
    return x < kRKConstantBase ? x < p.max_stack_size : static_cast<size_t>(x - kRKConstantBase) < p.constants.size();
}

// Whether the instruction after pc takes its values up to the top.
bool TakesOpenResults(const LuaProto& p, int pc)
{
    const LuaInstruction next = p.code[static_cast<size_t>(pc) + 1];
    switch (GetOp(next)) {
    case OP_CALL:
    case OP_TAILCALL:
    case OP_RETURN: return GetB(next) == 0;
    case OP_SETLISTO: return true;
    default: return false;
    }
}

// The last instruction before `last` that set register reg (the final RETURN when none did),
// or 0 when the code fails a check.
LuaInstruction SymbolicExecute(const LuaProto& p, int last, int reg)
{
    const int size = static_cast<int>(p.code.size());
    const int stack = p.max_stack_size;
    const auto constants = p.constants.size();
    if (stack > kMaxStack || size == 0)
        return 0;
    if (!p.line_info.empty() && static_cast<int>(p.line_info.size()) != size)
        return 0;
    if (GetOp(p.code[size - 1]) != OP_RETURN)
        return 0;
    if (last > size)
        last = size;
    int setter = size - 1;
    for (int pc = 0; pc < last; ++pc) {
        const LuaInstruction i = p.code[pc];
        const int op_number = static_cast<int>(GetOp(i));
        if (op_number >= kLuaOpCount)
            return 0;
        const LuaOpCode op = static_cast<LuaOpCode>(op_number);
        const int a = GetA(i);
        int b = 0;
        int c = 0;
        if (a >= stack)
            return 0;
        switch (OpMode(op)) {
        case kModeABC:
            b = GetB(i);
            c = GetC(i);
            if (OpHas(op, kOpBReg) && b >= stack)
                return 0;
            if (OpHas(op, kOpBRK) && !ValidRK(p, b))
                return 0;
            if (OpHas(op, kOpCRK) && !ValidRK(p, c))
                return 0;
            break;
        case kModeABx:
            b = GetBx(i);
            if (OpHas(op, kOpBxConst) && static_cast<size_t>(b) >= constants)
                return 0;
            break;
        case kModeAsBx:
            b = GetSBx(i);
            break;
        }
        if (OpHas(op, kOpSetsA) && a == reg)
            setter = pc;
        if (OpHas(op, kOpTest) && (pc + 2 >= size || GetOp(p.code[pc + 1]) != OP_JMP))
            return 0;
        switch (op) {
        case OP_LOADBOOL:
            if (c != 0 && pc + 2 >= size)
                return 0;
            break;
        case OP_LOADNIL:
            if (a <= reg && reg <= b)
                setter = pc;
            break;
        case OP_GETUPVAL:
        case OP_SETUPVAL:
            if (b >= p.num_upvalues)
                return 0;
            break;
        case OP_GETKEEP:
        case OP_SETKEEP:
            if (static_cast<uint32_t>(b) >= p.NumKeeps())
                return 0;
            break;
        case OP_GETGLOBAL:
        case OP_SETGLOBAL:
            if (!p.constants[static_cast<size_t>(b)].IsString())
                return 0;
            break;
        case OP_SELF:
            if (a + 1 >= stack)
                return 0;
            if (reg == a + 1)
                setter = pc;
            break;
        case OP_CONCAT:
            if (b >= c)
                return 0;
            break;
        case OP_CALL:
        case OP_TAILCALL:
            if (b != 0 && a + b - 1 >= stack)
                return 0;
            if (c == 0) {
                if (pc + 1 >= size || !TakesOpenResults(p, pc))
                    return 0;
            } else if (c != 1 && a + c - 2 >= stack) {
                return 0;
            }
            if (reg >= a)
                setter = pc;
            break;
        case OP_RETURN:
            if (b > 1 && a + b - 2 >= stack)
                return 0;
            break;
        case OP_TFORLOOP:
            if (a + c + 5 >= stack)
                return 0;
            if (reg >= a)
                setter = pc;
            break;
        case OP_FORLOOP:
        case OP_JMP:
        case OP_TFORPREP: {
            if (op == OP_FORLOOP && a + 2 >= stack)
                return 0;
            const int dest = pc + 1 + b;
            if (dest < 0 || dest >= size)
                return 0;
            if (pc < dest && dest <= last)
                pc += b;
            break;
        }
        case OP_SETLIST:
        case OP_SETLISTO:
            if (a + (b & (kFieldsPerFlush - 1)) + 1 >= stack)
                return 0;
            break;
        case OP_CLOSURE: {
            if (static_cast<size_t>(b) >= p.protos.size() || !p.protos[static_cast<size_t>(b)])
                return 0;
            const int captures = p.protos[static_cast<size_t>(b)]->num_upvalues;
            if (pc + captures >= size)
                return 0;
            for (int j = 1; j <= captures; ++j) {
                const LuaOpCode capture = GetOp(p.code[static_cast<size_t>(pc + j)]);
                if (capture != OP_MOVE && capture != OP_GETUPVAL)
                    return 0;
            }
            break;
        }
        default:
            break;
        }
    }
    return p.code[static_cast<size_t>(setter)];
}

const LuaString* ActiveLocalName(const LuaProto& p, int number, int pc)
{
    for (const LuaLocVar& local : p.loc_vars) {
        if (local.start_pc > pc)
            break;
        if (pc < local.end_pc && --number == 0)
            return local.name;
    }
    return nullptr;
}

std::string Text(const LuaString* s) { return s ? std::string(s->bytes, s->length) : std::string(); }

// How the instruction at pc of p found the value in register reg; false for no name.
bool FindObjectName(const LuaProto& p, int pc, int reg, CalleeName& out, int depth = 0)
{
    if (const LuaString* local = ActiveLocalName(p, reg + 1, pc)) {
        out.kind = "local";
        out.name = Text(local);
        return true;
    }
    const LuaInstruction i = SymbolicExecute(p, pc, reg);
    if (i == 0)
        return false;
    switch (GetOp(i)) {
    case OP_GETGLOBAL:
        out.kind = "global";
        out.name = Text(p.constants[static_cast<size_t>(GetBx(i))].s);
        return true;
    case OP_GETTABLE:
    case OP_SELF: {
        const int c = GetC(i);
        const bool named = IsRKConstant(c) && p.constants[static_cast<size_t>(RKToConstant(c))].IsString();
        out.kind = GetOp(i) == OP_GETTABLE ? "field" : "method";
        out.name = named ? Text(p.constants[static_cast<size_t>(RKToConstant(c))].s) : "?";
        return true;
    }
    case OP_MOVE:
        if (GetB(i) < GetA(i) && depth < kMaxStack)
            return FindObjectName(p, pc, GetB(i), out, depth + 1);
        return false;
    default:
        return false;
    }
}

} // namespace

std::string LuaState::Traceback()
{
    if (!base_ci || !ci)
        return "in C Function";
    int first = ci_index;
    while (first > 0 && (base_ci[first].flags & LUA_CI_HANDLER))
        --first;

    std::string out;
    const LuaProto* first_proto = ProtoOf(base_ci[first]);
    std::string line;
    std::string source;
    if (first_proto) {
        Position(first_proto, LastInstruction(base_ci[first], first_proto), line, source);
        out = "on line " + line + " in " + source;
    } else {
        out = "in C Function";
    }

    for (int j = first; j > 0; --j) {
        const LuaCallInfo& record = base_ci[j];
        if (record.flags & LUA_CI_HANDLER)
            continue;
        const LuaProto* proto = ProtoOf(record);

        CalleeName callee;
        if (record.name) {
            callee.kind = "handleized";
            callee.name = record.name;
        } else if (!proto || record.tail_calls == 0) {
            const LuaCallInfo& caller = base_ci[j - 1];
            if (const LuaProto* caller_proto = ProtoOf(caller)) {
                const int at = LastInstruction(caller, caller_proto);
                const LuaInstruction call = at >= 0 ? caller_proto->code[static_cast<size_t>(at)] : 0;
                if (at >= 0 && (GetOp(call) == OP_CALL || GetOp(call) == OP_TAILCALL)) {
                    CalleeName found;
                    if (FindObjectName(*caller_proto, at, GetA(call), found))
                        callee = found;
                }
            }
        }

        if (!proto) {
            out += "\r\n\tin " + std::string(callee.kind) + " function " + callee.name + " a c function ";
            continue;
        }
        if (j == first) {
            out += "\r\n\t in ";
        } else {
            Position(proto, LastInstruction(record, proto), line, source);
            out += "\r\n\tcalled on line " + line + " by ";
        }
        const std::string script = SourceName(proto, 0);
        if (proto->line_defined == -1)
            out += "main body of script \"" + script + "\"";
        else
            out += std::string(callee.kind) + " function " + callee.name + " defined on line " +
                   std::to_string(proto->line_defined) + " in script \"" + script + "\"";
    }
    return out;
}
