/*
 * Moves values between the interface script state, the engine's own GScriptValue copy and a byte
 * stream. A Lua value becomes a kind plus one payload field; writing sends the kind byte and then
 * just that field, and reading rebuilds the value the same way. The copying, pushing, writing and
 * reading switches must agree on which field belongs to which kind, so a new kind needs a case in
 * each that handles it.
 */
#include "command/script_value.h"

#include "command/wire.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/numeric.h"

#include <bit>

// Sets the kind and its one field; the other fields of out keep what they held. Handles of
// registered types carry tags of their own and end in the default branch.
bool GScriptValue::FromPlainValue(const LuaValue& v, GScriptValue& out)
{
    switch (v.tag) {
    case LUA_THANDLE:
        out.kind = handle;
        out.handle_payload = v.u;
        return true;
    case LUA_TNUMBER:
        out.kind = number;
        out.n = v.n;
        return true;
    case LUA_TBOOLEAN:
        out.kind = boolean;
        out.b = v.u != 0;
        return true;
    case LUA_TSTRING:
        out.kind = string;
        // Copied by length, because a script string may contain zero bytes.
        out.s.assign(v.s->bytes, v.s->length);
        return true;
    default:
        return false;
    }
}

GScriptValue GScriptValue::FromStack(LuaState* L, int index)
{
    const LuaValue* slot = L->Slot(index);
    // An index without a slot, such as one past the top, gives nil.
    return slot ? FromValue(L, *slot) : GScriptValue();
}

GScriptValue GScriptValue::FromValue(LuaState* L, const LuaValue& v)
{
    GScriptValue value;
    if (FromPlainValue(v, value))
        return value;
    // Tables, functions and handles of other registered types match neither test and stay nil.
    if (LuaIsHandleTypeNamed(L, v.tag, "MapObject")) {
        value.kind = object_id;
        value.id = v.u;
    }
    return value;
}

// Pushes exactly one value whatever the kind, nil for an unknown one, so the result can serve as a
// result count.
int GScriptValue::Push(LuaState* L, int object_tag) const
{
    switch (kind) {
    case handle: L->PushHandle(handle_payload); break;
    case number: L->PushNumber(n); break;
    case boolean: L->PushBoolean(b); break;
    case string: L->PushString(s); break;
    case object_id: L->PushHandle(id, object_tag); break;
    default: L->PushNil(); break;
    }
    return 1;
}

void GScriptValue::Write(stx::abstract_writer& out) const
{
    WriteScriptValue(out, *this);
}

bool GScriptValue::Read(stx::abstract_reader& in)
{
    return ReadScriptValue(in, *this);
}

void WriteScriptValue(stx::abstract_writer& writer, const GScriptValue& v)
{
    using command_wire::WriteLittle;
    WriteLittle(writer, stx::numeric_cast<uint8_t>(v.kind));
    switch (v.kind) {
    case GScriptValue::handle:
        WriteLittle(writer, static_cast<uint32_t>(v.handle_payload));
        break;
    case GScriptValue::number:
        WriteLittle(writer, std::bit_cast<uint32_t>(v.n));
        break;
    case GScriptValue::boolean:
        WriteLittle(writer, static_cast<uint8_t>(v.b ? 1 : 0));
        break;
    case GScriptValue::string:
        WriteLittle(writer, stx::numeric_cast<uint16_t>(v.s.size()));
        command_wire::WriteBytes(writer, v.s);
        break;
    case GScriptValue::object_id:
        WriteLittle(writer, v.id);
        break;
    default:
        break;
    }
}

bool ReadScriptValue(stx::abstract_reader& reader, GScriptValue& v)
{
    using command_wire::ReadLittle;
    const uint8_t kind = ReadLittle<uint8_t>(reader);
    // Tested before v is touched, so a refused kind leaves the caller's value as it was.
    if (kind > GScriptValue::object_id)
        return false;
    // Clears the fields of an earlier value, which the switch below would not overwrite.
    v = GScriptValue();
    v.kind = kind;
    switch (v.kind) {
    case GScriptValue::handle:
        v.handle_payload = ReadLittle<uint32_t>(reader);
        break;
    case GScriptValue::number:
        v.n = std::bit_cast<float>(ReadLittle<uint32_t>(reader));
        break;
    case GScriptValue::boolean:
        v.b = ReadLittle<uint8_t>(reader) != 0;
        break;
    case GScriptValue::string:
        // The 16-bit length limits the allocation to 65535 bytes, even if the stream holds fewer.
        v.s = command_wire::ReadBytes(reader, ReadLittle<uint16_t>(reader));
        break;
    case GScriptValue::object_id:
        v.id = ReadLittle<uint32_t>(reader);
        break;
    default:
        break;
    }
    return true;
}
