// Per-object custom properties: a script table held by the object, built from
// its template's declaration (the template property CustomProperties), read
// and written after the object's bound members, and saved as "O." lines.
//
// A declared property without a value holds the marker, a handle of the type
// "ObjectCustomPropertyEmptyValue" with payload 0, so that it stays declared.
// All operations run in the main script state (the universe of the
// references), on the thread that currently owns it. Accesses are raw.
#include "script/bind_family.h"
#include "script/object_ref.h"

#include "bindings/arg_helpers.h"
#include "script/bind_value_text.h"
#include "script/handle_names.h"
#include "script/state.h"

#include <cstring>
#include <map>
#include <ostream>

namespace {

LuaValue EmptyValueMarker(const LuaState* L)
{
    const int tag = LuaFindHandleTag(L, lua_type::CustomPropertyEmptyValue);
    return LuaValue::Handle(0, tag >= 0 ? tag : LUA_THANDLE);
}

bool IsMarker(const LuaState* L, const LuaValue& v)
{
    return v.tag >= LUA_TFIRSTHANDLETYPE && LuaIsHandleTypeNamed(L, v.tag, lua_type::CustomPropertyEmptyValue);
}

LuaTable* TableOf(const CLuaObjectRef& ref)
{
    const LuaValue v = ref.Value();
    return v.IsTable() ? v.t : nullptr;
}

// A table value with a true-ish "__DoNotCopy" field is shared by all objects.
bool IsShared(LuaGlobalState* g, const LuaTable* t)
{
    return LuaIsTrue(t->Get(LuaValue::String(g->InternCString("__DoNotCopy"))));
}

LuaValue CopiedValue(LuaGlobalState* g, const LuaValue& v)
{
    if (!v.IsTable() || IsShared(g, v.t))
        return v;
    LuaTable* copy = g->NewTable();
    std::map<const LuaTable*, LuaTable*> copies;
    copy->DeepCopyFrom(*g, *v.t, copies);
    return LuaValue::Table(copy);
}

} // namespace

void CLuaObjectRef::CopyCustomProperties(const CLuaObjectRef& declaration)
{
    const LuaTable* source = TableOf(declaration);
    if (!source)
        return;
    LuaGlobalState* g = declaration.Universe();
    const LuaValue marker = EmptyValueMarker(g->main_state);
    LuaTable* table = g->NewTable();
    *this = g->MakeObjectRef(LuaValue::Table(table));
    LuaValue key;
    LuaValue value;
    while (source->Next(key, value)) {
        if (key.IsNumber())
            table->SetAny(value, marker);
        else if (key.IsString())
            table->SetAny(key, CopiedValue(g, value));
    }
}

int CLuaObjectRef::GetCustomProperty(LuaState* L) const
{
    LuaTable* table = TableOf(*this);
    if (!table)
        return -1;
    const LuaValue key = LuaMemberKeyValue(L);
    const LuaValue value = table->GetAny(key);
    if (value.IsNil())
        return -1;
    if (IsMarker(L, value)) {
        L->PushNil();
        return 1;
    }
    if (LuaIsMapObjectTag(L, value.tag) && !LuaFindMapObject(value.u)) {
        table->SetAny(key, EmptyValueMarker(L));
        L->PushNil();
        return 1;
    }
    L->Push(value);
    return 1;
}

bool CLuaObjectRef::SetCustomProperty(LuaState* L) const
{
    LuaTable* table = TableOf(*this);
    if (!table)
        return false;
    const LuaValue key = LuaMemberKeyValue(L);
    if (table->GetAny(key).IsNil())
        return false;
    const LuaValue value = LuaAssignedValue(L);
    table->SetAny(key, value.IsNil() ? EmptyValueMarker(L) : value);
    return true;
}

void CLuaObjectRef::WriteCustomProperties(std::ostream& out, const CLuaObjectRef& declaration) const
{
    const LuaTable* table = TableOf(*this);
    if (!table)
        return;
    LuaState* L = Universe()->main_state;
    const LuaTable* defaults = TableOf(declaration);
    LuaValue key;
    LuaValue value;
    while (table->Next(key, value)) {
        if (!key.IsString()) {
            out << "--CustomProp Not String Key\n";
            continue;
        }
        const LuaValue given = defaults ? defaults->Get(key) : LuaValue();
        const bool marker = IsMarker(L, value);
        if (LuaRawEquals(value, given) || value.tag == LUA_TFUNCTION || value.tag == LUA_TCFUNCTION ||
            value.IsTable() || (given.IsNil() && marker))
            continue;
        out << "O.";
        out.write(key.s->bytes, key.s->length);
        if (marker) {
            out << "=nil\n";
        } else {
            out << '=';
            LuaWriteValueText(out, L, value);
            out << '\n';
        }
    }
}
