/*
 * Carries script values out of a state, through a stream if needed, and back onto a stack.
 * FromStack and FromStackResolved copy a slot, Push and PushResolved put the copy back, and Write
 * and Read store it as a kind byte followed by its payload. Objects travel as IDs, not pointers,
 * so one may be gone by the time its value is pushed. The resolved pair looks IDs up among the
 * existing objects and battalions; the plain pair does not.
 */
#include "bindings/script_value.h"

#include "bindings/arg_helpers.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "util/stream.h"

#include <cstring>
#include <stdexcept>

namespace {

const LuaValue* SlotOf(LuaState* L, int index) { return L->Slot(index); }

// The plain kinds both states share; false for anything else.
bool CopyPlain(const LuaValue& v, GScriptValue& out)
{
    // LUA_THANDLE is the handle without a type of its own. Handles of named types have other tags
    // and reach the default, leaving the callers to sort them by type.
    switch (v.tag) {
    case LUA_THANDLE:
        out.kind = GScriptValue::handle;
        out.handle_payload = v.u;
        return true;
    case LUA_TNUMBER:
        out.kind = GScriptValue::number;
        out.n = v.n;
        return true;
    case LUA_TBOOLEAN:
        out.kind = GScriptValue::boolean;
        out.b = v.u != 0;
        return true;
    case LUA_TSTRING:
        out.kind = GScriptValue::string;
        // Copied by length, so zero bytes inside the string survive.
        out.s.assign(v.s->bytes, v.s->length);
        return true;
    default:
        return false;
    }
}

template <class T>
void WriteLE(stx::abstract_writer& out, T value)
{
    // T sets the width in the stream, which is why the calls name it: the kind takes one byte
    // there whatever its size in memory.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // the engine runs little-endian only
    out.write(bytes, sizeof(T));
}

template <class T>
T ReadLE(stx::abstract_reader& in)
{
    T value;
    in.read(&value, sizeof(T));
    return value;
}

} // namespace

GScriptValue GScriptValue::FromStack(LuaState* L, int index)
{
    GScriptValue value;
    const LuaValue* slot = SlotOf(L, index);
    if (!slot || CopyPlain(*slot, value))
        return value;
    // The ID is taken without a lookup. Handles of other types, battalions included, stay nil.
    if (LuaIsHandleTypeNamed(L, slot->tag, "MapObject")) {
        value.kind = object_id;
        value.id = slot->u;
    }
    return value;
}

GScriptValue GScriptValue::FromStackResolved(LuaState* L, int index)
{
    GScriptValue value;
    const LuaValue* slot = SlotOf(L, index);
    if (!slot || CopyPlain(*slot, value))
        return value;
    // A handle whose object or battalion can no longer be found becomes nil here instead of a
    // stale ID.
    const bool live_object = LuaIsMapObjectTag(L, slot->tag) && LuaFindMapObject(slot->u);
    const bool live_battalion = LuaIsHandleTypeNamed(L, slot->tag, lua_type::Battalion) && LuaFindBattalion(slot->u);
    if (live_object || live_battalion) {
        value.kind = object_id;
        value.id = slot->u;
    }
    return value;
}

int GScriptValue::Push(LuaState* L, int object_tag) const
{
    switch (kind) {
    case handle: L->PushHandle(handle_payload); break;
    case number: L->PushNumber(n); break;
    case boolean: L->PushBoolean(b); break;
    case string: L->PushString(s); break;
    // The one kind that uses object_tag; the caller picks the type the ID is pushed as.
    case object_id: L->PushHandle(id, object_tag); break;
    default: L->PushNil(); break;
    }
    return 1;
}

int GScriptValue::PushResolved(const GObjectIDTable<GMapObjectBase>& objects,
                               const GObjectIDTable<GBattalion>& battalions, LuaState* L) const
{
    if (kind != object_id)
        return Push(L, LUA_THANDLE);
    // Objects are searched before battalions, so an ID found in both tables gives the object.
    if (GMapObjectBase* object = objects.Find(id))
    {
        object->PushScriptValue(L);
        return 1;
    }
    const int battalion_tag = LuaFindHandleTag(L, lua_type::Battalion);
    if (battalions.Find(id) && battalion_tag >= 0)
        L->PushHandle(id, battalion_tag);
    else
        L->PushNil();
    return 1;
}

void GScriptValue::Write(stx::abstract_writer& out) const
{
    WriteLE<uint8_t>(out, static_cast<uint8_t>(kind));
    switch (kind) {
    case handle: WriteLE<uint32_t>(out, handle_payload); break;
    case number: WriteLE<float>(out, n); break;
    case boolean: WriteLE<uint8_t>(out, b ? 1 : 0); break;
    case string:
        // The length is stored in 16 bits, so 65535 bytes is the longest string. The string "ab"
        // is written as the bytes 4, 2, 0 and then its two letters.
        if (s.size() > 0xFFFF)
            throw std::overflow_error("numeric_cast");
        WriteLE<uint16_t>(out, static_cast<uint16_t>(s.size()));
        if (!s.empty())
            out.write(s.data(), static_cast<uint32_t>(s.size()));
        break;
    case object_id: WriteLE<uint32_t>(out, id); break;
    default: break;
    }
}

bool GScriptValue::Read(stx::abstract_reader& in)
{
    const uint8_t k = ReadLE<uint8_t>(in);
    // An unknown kind leaves the value as it was, with just the kind byte consumed. A known one
    // resets the fields first, so nothing of the earlier value remains.
    if (k > object_id)
        return false;
    *this = GScriptValue();
    kind = k;
    switch (kind) {
    case handle: handle_payload = ReadLE<uint32_t>(in); break;
    case number: n = ReadLE<float>(in); break;
    case boolean: b = ReadLE<uint8_t>(in) != 0; break;
    case string: {
        const uint16_t length = ReadLE<uint16_t>(in);
        s.resize(length);
        if (length)
            in.read(s.data(), length);
        break;
    }
    case object_id: id = ReadLE<uint32_t>(in); break;
    default: break;
    }
    return true;
}
