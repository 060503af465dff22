#include "script/bind_value.h"

#include "script/lib_internal.h"

void RaiseReadOnlyMemberError(LuaState* L, const char* key, const char* type_name)
{
    L->RaiseError(std::string(type_name) + " member \"" + key + "\" is read only");
}

namespace luabind_detail {

namespace {

// The assigned value (position 3) as a Number, else the property type error.
float AssignedNumber(LuaState* L, const char* key)
{
    if (!L->IsNumber(3))
        L->PropertyTypeError(key, "Number");
    return L->Slot(3)->n;
}

} // namespace

void PushField(LuaState* L, float v) { L->PushNumber(v); }
void PushField(LuaState* L, int32_t v) { L->PushNumber(static_cast<float>(v)); }
void PushField(LuaState* L, uint32_t v) { L->PushNumber(static_cast<float>(v)); }
void PushField(LuaState* L, bool v) { L->PushBoolean(v); }
void PushField(LuaState* L, const std::string& v) { L->PushString(v); }

void AssignField(LuaState* L, const char* key, float& v) { v = AssignedNumber(L, key); }

void AssignField(LuaState* L, const char* key, int32_t& v)
{
    v = lualib::TruncateToInt(AssignedNumber(L, key));
}

void AssignField(LuaState* L, const char* key, uint32_t& v)
{
    v = static_cast<uint32_t>(lualib::TruncateToInt(AssignedNumber(L, key)));
}

void AssignField(LuaState* L, const char* key, bool& v)
{
    if (!L->IsBoolean(3))
        L->PropertyTypeError(key, "Boolean");
    v = L->ToBoolean(3);
}

void AssignField(LuaState* L, const char* key, std::string& v)
{
    if (!L->IsString(3))
        L->PropertyTypeError(key, "String");
    const LuaString* s = L->Slot(3)->s;
    v.assign(s->bytes, s->length);
}

} // namespace luabind_detail
