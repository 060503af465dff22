// The traceback that follows every run-time error text: where the error happened, then one
// line per active call record from the newest down to (not including) the first record.
// Records of handle-type handler calls are left out. Functions are named by the record's own
// name when native code gave one ("handleized"), else by how the calling instruction found
// them (local, global, field, method), else "unknown".
#include "script/opcodes.h"
#include "script/state.h"
#include "script/symbolic.h"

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
    const uint32_t* pc = record.saved_pc; // into the run form, which matches the code word for word
    if (!pc || p->run_code.empty())
        return -1;
    const ptrdiff_t index = pc - p->run_code.data() - 1;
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
                    std::string name;
                    if (const char* kind = LuaGetObjectName(*caller_proto, at, GetA(call), name)) {
                        callee.kind = kind;
                        callee.name = name;
                    }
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

std::string LuaState::FirstLevelSourceName() const
{
    if (ci_index < 1 || !base_ci)
        return std::string();
    const LuaValue& function = base_ci[1].base[-1];
    if (function.tag != LUA_TFUNCTION || !function.f || !function.f->proto ||
        function.f->proto->source_names.empty() || !function.f->proto->source_names[0])
        return std::string();
    const LuaString* name = function.f->proto->source_names[0];
    return std::string(name->bytes, name->length);
}
