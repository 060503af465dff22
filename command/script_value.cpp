#include "command/script_value.h"

#include "bindings/arg_helpers.h"
#include "command/input_event.h"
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
        out.s.assign(v.s->bytes, v.s->length);
        return true;
    default:
        return false;
    }
}

} // namespace

GScriptValue GScriptValue::FromStack(LuaState* L, int index)
{
    GScriptValue value;
    const LuaValue* slot = SlotOf(L, index);
    if (!slot || CopyPlain(*slot, value))
        return value;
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
    WriteScriptValue(out, *this);
}

bool GScriptValue::Read(stx::abstract_reader& in)
{
    return ReadScriptValue(in, *this);
}
