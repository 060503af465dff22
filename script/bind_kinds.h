// The value kinds of the binding families, with the lenient push and
// assign rules every family shares: a non-number assigns 0, booleans take
// script truth, texts take "%.5g" numbers, held script values keep a counted
// reference. A family binds a member as one line of its set-up:
//
//   LUA_BIND(t.templates, HasReflection, LuaBindFlag<GMapObjectBaseTemplate, &GMapObjectBaseTemplate::HasReflection>);
#pragma once

#include "script/bind_value.h"
#include "script/object_ref.h"
#include "script/state.h"

#include <cstdint>
#include <string>

// Numbers and integers: a non-number assigns 0.
template <class T, auto Member, bool ReadOnly = false>
using LuaBindNumber = CLuaBind_Field<T, Member, ReadOnly, LuaConversion::lenient>;

// Texts: a number becomes its "%.5g" text, anything else the empty text.
template <class T, auto Member, bool ReadOnly = false>
using LuaBindText = CLuaBind_Field<T, Member, ReadOnly, LuaConversion::lenient>;

// A byte switch: pushes a boolean; assigns script truth (only nil and false are false).
template <class T, auto Member, bool ReadOnly = false>
class LuaBindFlag : public CLuaBind_Value<T> {
    using owner = typename luabind_detail::member_pointer<decltype(Member)>::owner;

public:
    void Push(LuaState* L, T* receiver, const char*, const char*) const override
    {
        L->PushBoolean((luabind_detail::As<owner>(receiver)->*Member) != 0);
    }
    void Assign(LuaState* L, T* receiver, const char* key, const char* type_name) const override
    {
        if constexpr (ReadOnly) {
            AssignReadOnlyMember(L, receiver, key, type_name);
        } else {
            const LuaValue& v = LuaAssignedValue(L);
            const bool truth = !(v.tag == LUA_TNIL || (v.tag == LUA_TBOOLEAN && v.u == 0));
            luabind_detail::As<owner>(receiver)->*Member = truth ? 1 : 0;
        }
    }
};

// A script value the engine holds (event handlers): pushes it, nil when empty;
// any value assigned is kept, nil empties it.
template <class T, auto Member, bool WriteOnly = false>
class LuaBindHeld : public CLuaBind_Value<T> {
    using owner = typename luabind_detail::member_pointer<decltype(Member)>::owner;

public:
    void Push(LuaState* L, T* receiver, const char* key, const char* type_name) const override
    {
        if constexpr (WriteOnly)
            RaiseWriteOnlyMemberError(L, key, type_name);
        else
            L->PushObjectRef(luabind_detail::As<owner>(receiver)->*Member);
    }
    void Assign(LuaState* L, T* receiver, const char*, const char*) const override
    {
        CLuaObjectRef& held = luabind_detail::As<owner>(receiver)->*Member;
        const LuaValue& v = LuaAssignedValue(L);
        if (v.tag == LUA_TNIL)
            held.Reset();
        else
            held = L->MakeObjectRef(v);
    }
};

// A read-only boolean answered by a test of the receiver.
template <class T, bool (*Test)(const T*)>
class LuaBindTest : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* receiver, const char*, const char*) const override { L->PushBoolean(Test(receiver)); }
    void Assign(LuaState* L, T* receiver, const char* key, const char* type_name) const override
    {
        AssignReadOnlyMember(L, receiver, key, type_name);
    }
};
