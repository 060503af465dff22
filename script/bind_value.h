// Binding objects: one static, stateless object per script-visible member of
// one level of one family. Push puts the member's value (or, for a method, the
// native function) on the stack; Assign stores the value of a member write
// (stack slot 2: handle, key, value) into the receiver. The key and type name
// serve messages only.
//
// Adding a member is one line in the family's set-up function:
//
//   LUA_BIND(props, HitPoints, CLuaBind_Field<GUnitBI, &GUnitBI::HitPoints>);
//   LUA_BIND(props, ID, CLuaBind_Field<GUnitBI, &GMapObjectBase::ID, LuaReadOnly>);
//   LUA_BIND(props, Kill, CLuaBind_Method<GUnitBI, Script_Kill>);
//   LUA_BIND(props, Mark, CLuaBind_Method<GUnitBI, Script_Mark>);  // a plain native
//   LUA_BIND(props, Mesh, CLuaBind_Accessor<GUnitBI, PushMesh, AssignMesh>);
//
// which declares the class CLuaBind_HitPoints, its one static object, and
// registers it in props under "HitPoints". The receiver T is the manager's
// class, the family's own; a member (or accessor) must belong to T or one of
// its bases, which the compiler checks, so a member of another class cannot be
// bound into a family's table.
//
// Conversions: one set for every binding, in two policies. raising (the
// default of fields): a value of the wrong type is the property type error;
// lenient: a wrong type gives 0, false only for nil, or the empty text, a
// Number assigned to a text becomes its "%.5g" text, and integers stop at the
// ends of their range (NaN gives 0).
//
// Threads: binding objects hold no state and may run on any thread that owns
// the script state they are given.
#pragma once

#include "script/args.h"
#include "script/state.h"

#include <cstdint>
#include <string>
#include <type_traits>

class CLuaBind_Value_Base {};

// "<type> member "<key>" is read only".
[[noreturn]] void RaiseReadOnlyMemberError(LuaState* L, const char* key, const char* type_name);
// "<type> member "<key>" is write only".
[[noreturn]] void RaiseWriteOnlyMemberError(LuaState* L, const char* key, const char* type_name);

template <class T>
class CLuaBind_Value : public CLuaBind_Value_Base {
public:
    virtual void Push(LuaState* L, T* receiver, const char* key, const char* type_name) const = 0;
    virtual void Assign(LuaState* L, T* receiver, const char* key, const char* type_name) const = 0;

protected:
    ~CLuaBind_Value() = default;
};

// The value of a member write (stack slot 2), nil when absent.
inline const LuaValue& LuaAssignedValue(LuaState* L)
{
    static const LuaValue nil;
    const LuaValue* v = L->Slot(3);
    return v ? *v : nil;
}

// The assigned value as an integer: a Number truncated toward zero and clamped
// to the int range (NaN 0), 0 for any other value.
int32_t LuaAssignedInt(LuaState* L);
// A list position shown from 1 and kept from 0: the assigned integer less one,
// staying at the lowest integer there.
int32_t LuaAssignedIndex(LuaState* L);
// The assigned value's text: a String (all its bytes), a Number's "%.5g" text, else empty.
std::string LuaAssignedText(LuaState* L);

// The Assign of methods and read-only properties.
template <class T>
[[noreturn]] void AssignReadOnlyMember(LuaState* L, T*, const char* key, const char* type_name)
{
    RaiseReadOnlyMemberError(L, key, type_name);
}

inline constexpr bool LuaReadOnly = true;

enum class LuaConversion { raising, lenient };

namespace luabind_detail {

template <class M>
struct member_pointer;
template <class C, class M>
struct member_pointer<M C::*> {
    using owner = C;
    using type = M;
};

// The receiver seen as the class C that owns a bound member: T itself or one of its bases.
template <class C, class T>
C* As(T* receiver)
{
    static_assert(std::is_base_of_v<C, T>, "member of a class that is not the family's receiver or its base");
    return receiver;
}

// Conversions of plain fields (the assigned value is position 3).
void PushField(LuaState* L, float v);
void PushField(LuaState* L, int32_t v);
void PushField(LuaState* L, uint32_t v);
void PushField(LuaState* L, bool v);
void PushField(LuaState* L, const std::string& v);
void AssignField(LuaState* L, const char* key, float& v, LuaConversion policy);
void AssignField(LuaState* L, const char* key, int32_t& v, LuaConversion policy);
void AssignField(LuaState* L, const char* key, uint32_t& v, LuaConversion policy);
void AssignField(LuaState* L, const char* key, bool& v, LuaConversion policy);
void AssignField(LuaState* L, const char* key, std::string& v, LuaConversion policy);

} // namespace luabind_detail

// A data member read and written with the plain conversions (Number, Boolean, String).
template <class T, auto Member, bool ReadOnly = false, LuaConversion Policy = LuaConversion::raising>
class CLuaBind_Field : public CLuaBind_Value<T> {
    using owner = typename luabind_detail::member_pointer<decltype(Member)>::owner;

public:
    void Push(LuaState* L, T* receiver, const char*, const char*) const override
    {
        luabind_detail::PushField(L, luabind_detail::As<owner>(receiver)->*Member);
    }
    void Assign(LuaState* L, T* receiver, const char* key, const char* type_name) const override
    {
        if constexpr (ReadOnly)
            AssignReadOnlyMember(L, receiver, key, type_name);
        else
            luabind_detail::AssignField(L, key, luabind_detail::As<owner>(receiver)->*Member, Policy);
    }
};

// A member made of two functions of the family's class C: Get pushes exactly
// one value, Set reads stack slot 2 (position 3). Without Set it is read only.
template <class T, auto Get, auto Set = nullptr>
class CLuaBind_Accessor : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T* receiver, const char*, const char*) const override
    {
        Call(Get, L, receiver);
    }
    void Assign(LuaState* L, T* receiver, const char* key, const char* type_name) const override
    {
        if constexpr (std::is_same_v<decltype(Set), std::nullptr_t>)
            AssignReadOnlyMember(L, receiver, key, type_name);
        else
            Call(Set, L, receiver);
    }

private:
    template <class C>
    static void Call(void (*f)(LuaState*, C*), LuaState* L, T* receiver)
    {
        f(L, luabind_detail::As<C>(receiver));
    }
};

// A method driven by the frame: Function(L, self, a) gets the receiver that
// SelfOf resolved (LuaSelf<S> unless a method names its own policy, a class
// with static S* Get(LuaState*)) and the cursor at argument 1. The policy
// raises the family's self error for a receiver that is missing, of another
// type or gone, so a method never sees a stale handle.
template <class S>
using LuaMethodFunction = int (*)(LuaState*, S&, LuaArgs&);

namespace luabind_detail {

template <class F>
struct method_of;
template <class S>
struct method_of<int (*)(LuaState*, S&, LuaArgs&)> {
    using self = S;
};

template <auto Function, class Self>
struct self_policy {
    using type = Self;
};
template <auto Function>
struct self_policy<Function, void> {
    using type = LuaSelf<typename method_of<decltype(Function)>::self>;
};

} // namespace luabind_detail

// The native function of a frame-driven method, for handle types whose
// members are served by hand: L->PushCFunction(LuaMethod<Script_Enable>).
template <auto Function, class SelfOf = void>
int LuaMethod(LuaState* L)
{
    using policy = typename luabind_detail::self_policy<Function, SelfOf>::type;
    auto& self = *policy::Get(L);
    LuaArgs a(L, LuaArgs::method);
    return Function(L, self, a);
}

// A method: reading it gives the native function, which scripts call with the
// receiver as first argument (colon syntax). Function is a frame-driven method
// (above) or a plain native that finds its own receiver, if it needs one.
// Methods cannot be assigned.
template <class T, auto Function, class SelfOf = void>
class CLuaBind_Method : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T*, const char*, const char*) const override { L->PushCFunction(Native()); }
    void Assign(LuaState* L, T* receiver, const char* key, const char* type_name) const override
    {
        AssignReadOnlyMember(L, receiver, key, type_name);
    }

private:
    static constexpr LuaCFunction Native()
    {
        if constexpr (std::is_convertible_v<decltype(Function), LuaCFunction>)
            return Function;
        else
            return &LuaMethod<Function, SelfOf>;
    }
};

// Declares CLuaBind_<Name> from a binding template, its one static object, and
// registers it under "<Name>" in manager.
#define LUA_BIND(manager, Name, ...)                                                               \
    do {                                                                                           \
        struct CLuaBind_##Name final : __VA_ARGS__ {};                                             \
        static CLuaBind_##Name binding_object;                                                     \
        (manager).Register(#Name, &binding_object);                                                \
    } while (false)
