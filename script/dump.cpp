/*
 * Turns a compiled prototype into readable text without changing it. LuaDumpProto starts a
 * recursive walk that appends to one string: a header, the instructions, the constants and name
 * tables, then each nested prototype one level deeper. LuaDumpInstruction formats every
 * instruction for both the full listing and LuaDumpCode, so the two agree on its text. A pc or
 * constant index out of range gives "?" instead of a read past the vector.
 */
#include "script/dump.h"

#include <cstdio>

#include "script/function.h"
#include "script/lexer.h"
#include "script/opcodes.h"
#include "script/string.h"

using namespace lua_code;

namespace {

// The K keeps the two operand ranges apart: register 3 prints as "3", constant 3 as "K3".
std::string RK(int x) { return IsRKConstant(x) ? "K" + std::to_string(RKToConstant(x)) : std::to_string(x); }

// The operand fields an opcode uses.
std::string Operands(LuaInstruction i)
{
    LuaOpCode op = GetOp(i);
    std::string a = std::to_string(GetA(i));
    // The ABx and AsBx forms return here, so the code below handles only instructions with
    // separate B and C fields. JMP leaves out A and shows just its signed offset.
    switch (OpMode(op)) {
    case kModeABx: return a + " " + std::to_string(GetBx(i));
    case kModeAsBx: return op == OP_JMP ? std::to_string(GetSBx(i)) : a + " " + std::to_string(GetSBx(i));
    default: break;
    }
    // Whether B or C may name a constant depends on the opcode, so the flags are tested before the
    // field is read as RK; otherwise it prints as a plain number.
    std::string b = OpHas(op, kOpBRK) ? RK(GetB(i)) : std::to_string(GetB(i));
    std::string c = OpHas(op, kOpCRK) ? RK(GetC(i)) : std::to_string(GetC(i));
    switch (op) {
    case OP_MOVE:
    case OP_LOADNIL:
    case OP_GETUPVAL:
    case OP_GETKEEP:
    case OP_SETUPVAL:
    case OP_SETKEEP:
    case OP_UNM:
    case OP_NOT:
    case OP_RETURN: return a + " " + b;
    case OP_CLOSE: return a;
    case OP_TFORLOOP: return a + " " + c;
    default: return a + " " + b + " " + c;
    }
}

// Two spaces per level, so depth 2 gives four.
void Indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void DumpProto(const LuaProto& p, int depth, std::string& out)
{
    std::string source = p.source_names.empty() ? "?" : LuaStringText(p.source_names[0]);
    Indent(out, depth);
    out += "function <" + source + ":" + std::to_string(p.line_defined) + "> params=" +
           std::to_string(p.num_params) + (p.is_vararg ? " vararg" : "") + " stack=" +
           std::to_string(p.max_stack_size) + " upvalues=" + std::to_string(p.num_upvalues) +
           " keeps=" + std::to_string(p.NumKeeps()) + " constants=" + std::to_string(p.constants.size()) +
           " functions=" + std::to_string(p.protos.size()) + "\n";
    for (std::size_t pc = 0; pc < p.code.size(); ++pc) {
        Indent(out, depth + 1);
        std::string line = "?";
        // Line information may be shorter than the code; an instruction without an entry shows
        // "[?]".
        if (pc < p.line_info.size()) {
            std::uint32_t info = p.line_info[pc];
            line = std::to_string(LineOf(info));
            if (SourceOf(info) != 0)
                line += "@" + std::to_string(SourceOf(info));
        }
        out += std::to_string(pc) + " [" + line + "] " + LuaDumpInstruction(p, static_cast<int>(pc)) + "\n";
    }
    for (std::size_t k = 0; k < p.constants.size(); ++k) {
        Indent(out, depth + 1);
        out += "K" + std::to_string(k) + " = " + LuaDumpConstant(p, static_cast<int>(k)) + "\n";
    }
    for (const LuaLocVar& var : p.loc_vars) {
        Indent(out, depth + 1);
        out += "local " + (var.name ? LuaStringText(var.name) : std::string("?")) + " " +
               std::to_string(var.start_pc) + "-" + std::to_string(var.end_pc) + "\n";
    }
    for (std::size_t u = 0; u < p.upvalue_names.size(); ++u) {
        Indent(out, depth + 1);
        out += "upvalue " + std::to_string(u) + " " + LuaStringText(p.upvalue_names[u]) + "\n";
    }
    for (std::size_t k = 0; k < p.keep_names.size(); ++k) {
        Indent(out, depth + 1);
        out += "keep " + std::to_string(k) + " " + LuaStringText(p.keep_names[k]) + "\n";
    }
    // Starts at 1 because the header has shown source 0.
    for (std::size_t s = 1; s < p.source_names.size(); ++s) {
        Indent(out, depth + 1);
        out += "source " + std::to_string(s) + " " + LuaStringText(p.source_names[s]) + "\n";
    }
    // A nested header lands at the same indentation as its parent's instructions.
    for (const LuaProto* nested : p.protos)
        DumpProto(*nested, depth + 1, out);
}

}  // namespace

std::string LuaDumpInstruction(const LuaProto& p, int pc)
{
    if (pc < 0 || static_cast<std::size_t>(pc) >= p.code.size())
        return "?";
    LuaInstruction i = p.code[static_cast<std::size_t>(pc)];
    LuaOpCode op = GetOp(i);
    // Checked before the name lookup and Operands, since a damaged word can hold an opcode beyond
    // the table; the raw word is printed instead.
    if (op >= kLuaOpCount)
        return "BAD " + std::to_string(i);
    return std::string(kLuaOpNames[op]) + " " + Operands(i);
}

std::vector<std::string> LuaDumpCode(const LuaProto& p)
{
    std::vector<std::string> lines;
    for (std::size_t pc = 0; pc < p.code.size(); ++pc)
        lines.push_back(LuaDumpInstruction(p, static_cast<int>(pc)));
    return lines;
}

std::string LuaDumpConstant(const LuaProto& p, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= p.constants.size())
        return "?";
    const LuaValue& v = p.constants[static_cast<std::size_t>(index)];
    switch (v.tag) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return v.u ? "true" : "false";
    case LUA_TNUMBER: {
        char text[32];
        // Nine significant digits tell any two floats apart: 0.1f prints as 0.100000001.
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v.n));
        return text;
    }
    case LUA_TSTRING: return "\"" + LuaStringText(v.s) + "\"";
    default: return "?";
    }
}

std::string LuaDumpProto(const LuaProto& p)
{
    std::string out;
    DumpProto(p, 0, out);
    return out;
}
