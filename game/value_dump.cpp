/*
 * Both overloads end in one choice on the value's tag: the stack form fetches the value and hands
 * it to the value form, which writes straight to the caller's stream.
 */
#include "game/value_dump.h"

#include "script/object_ref.h"
#include "script/state.h"
#include "script/string.h"
#include "script/value.h"

#include <cstdint>
#include <string_view>

void DumpScriptValue(const LuaValue& value, std::ostream& out, dump_handle_form form)
{
    switch (value.tag) {
    case LUA_TNIL: out << "nil"; return;
    // The digits follow the precision and format set on the stream, so dumps that are to be
    // compared need the same stream settings.
    case LUA_TNUMBER: out << value.n; return;
    // The stored length is used, so a zero byte inside a string does not cut the output short.
    case LUA_TSTRING: out << '"' << std::string_view(value.s->bytes, value.s->length) << '"'; return;
    case LUA_TTABLE: out << "Table"; return;
    case LUA_TFUNCTION: out << "LuaFunc"; return;
    case LUA_TCFUNCTION: out << "CFunc"; return;
    default: break;
    }
    // Interface handle tags run upward from this value, so they take a range test; the payload is
    // left out.
    if (value.tag >= LUA_TFIRSTHANDLETYPE) {
        out << "CInterface";
    } else if (value.tag == LUA_TBOOLEAN) {
        out << (value.u ? "true" : "false");
    } else if (value.tag == LUA_THANDLE) {
        // The payload is a number the script handed over, never an address of
        // ours, so either form is the same on every machine.
        if (form == dump_handle_form::pointer)
            out << reinterpret_cast<const void*>(static_cast<uintptr_t>(value.bits));
        else
            out << value.u;
    } else {
        out << "Unknown";
    }
}

void DumpScriptValue(LuaState* L, int index, std::ostream& out, dump_handle_form form)
{
    DumpScriptValue(L->GetObjectRef(index).Value(), out, form);
}
