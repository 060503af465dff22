/*
 * Appends a script value to a stream as script source: tables go through a walk with its own
 * stack, everything else through a switch on the tag, and both end in the same scalar, float and
 * string writers. Nothing is kept between calls, so pieces can be written one after another to one
 * stream. Float digits bypass the stream's own number formatting.
 */
#include "script/bind_value_text.h"

#include "script/handle_names.h"
#include "script/state.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <unordered_set>
#include <vector>

namespace {

void WriteBytes(std::ostream& out, uint32_t value, bool highest_first)
{
    // 0x01020304 gives 1,2,3,4 with the highest byte first and 4,3,2,1 otherwise. Plain handles
    // use the first order, map objects the second.
    for (int i = 0; i < 4; ++i) {
        const int shift = highest_first ? 24 - 8 * i : 8 * i;
        if (i > 0)
            out << ',';
        out << ((value >> shift) & 0xFFu);
    }
}

void WriteScalar(std::ostream& out, LuaState* L, const LuaValue& v)
{
    switch (v.tag) {
    case LUA_TNUMBER:
        LuaWriteSaveFloat(out, v.n);
        return;
    case LUA_TSTRING:
        LuaWriteSaveString(out, v.s->bytes, v.s->length);
        return;
    case LUA_TNIL:
        out << "nil";
        return;
    case LUA_TBOOLEAN:
        out << (v.u ? "true" : "false");
        return;
    case LUA_THANDLE:
        out << "pointer_make(";
        WriteBytes(out, v.u, true);
        out << ')';
        return;
    default:
        break;
    }
    if (const char* class_name = LuaMapObjectClassName(L, v.tag)) {
        out << "make_mo(\"" << class_name << "\",";
        WriteBytes(out, v.u, false);
        out << ')';
        return;
    }
    out << "nil" << L->TypeName(v.tag);
}

bool IsFunction(const LuaValue& v)
{
    return v.tag == LUA_TFUNCTION || v.tag == LUA_TCFUNCTION;
}

// Tables are walked with an explicit path instead of recursion.
void WriteTable(std::ostream& out, LuaState* L, const LuaTable* root)
{
    struct Frame {
        const LuaTable* table;
        LuaValue key;
        bool first;
    };
    std::vector<Frame> path;
    std::unordered_set<const LuaTable*> open;
    out << '{';
    path.push_back({root, LuaValue(), true});
    open.insert(root);
    while (!path.empty()) {
        Frame& frame = path.back();
        LuaValue value;
        // The key stays in the frame, so the walk resumes after the right entry once a nested
        // table is done.
        if (!frame.table->Next(frame.key, value)) {
            out << '}';
            // The set holds just the tables on the current path. Without this removal, a table
            // stored twice side by side would come out as nil the second time.
            open.erase(frame.table);
            path.pop_back();
            continue;
        }
        // Skipped before the comma is written, so a function between 1 and 2 gives {1,2} with no
        // empty slot.
        if (IsFunction(value))
            continue;
        if (!frame.first)
            out << ',';
        // Must precede the push below, which can move the frames and leave this reference
        // dangling.
        frame.first = false;
        if (!value.IsTable()) {
            WriteScalar(out, L, value);
        } else if (open.count(value.t)) {
            out << "nil";
        } else {
            out << '{';
            open.insert(value.t);
            path.push_back({value.t, LuaValue(), true});
        }
    }
}

} // namespace

std::string LuaSaveFloatText(float x)
{
    // Infinities get literals that read back as them, not the names %g gives;
    // NaN an expression that makes one ("nan" would load as an unknown name, and
    // a division by zero gives nil here).
    if (std::isinf(x))
        return x > 0 ? "1e999" : "-1e999";
    if (std::isnan(x))
        return "(1e999-1e999)";
    // Six significant digits stay far below 32 characters, as in -1.17549e-38. to_chars writes no
    // terminating zero, hence the end pointer.
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, static_cast<double>(x), std::chars_format::general, 6);
    return std::string(text, r.ptr);
}

void LuaWriteSaveFloat(std::ostream& out, float x)
{
    out << LuaSaveFloatText(x);
}

void LuaWriteSaveFloats(std::ostream& out, const float* x, int n)
{
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            out << ',';
        out << LuaSaveFloatText(x[i]);
    }
}

void LuaWriteSaveString(std::ostream& out, const char* bytes, std::size_t n)
{
    out << '"';
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, because a byte above 127 in a signed char would be negative and pass the
        // control byte test.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '"': out << "\\\""; continue;
        case '\\': out << "\\\\"; continue;
        case '\n': out << "\\n"; continue;
        case '\r': out << "\\r"; continue;
        default: break;
        }
        if (c < 32 || c == 127) {
            char code[8];
            std::snprintf(code, sizeof code, "\\%03u", c); // three digits: a digit after it stays text
            out << code;
        } else {
            out << static_cast<char>(c);
        }
    }
    out << '"';
}

void LuaWriteValueText(std::ostream& out, LuaState* L, const LuaValue& v)
{
    if (v.IsTable())
        WriteTable(out, L, v.t);
    else
        WriteScalar(out, L, v);
}
