// Pieces the unit families share on top of the static-model family: the
// subtype-list (ID table) reader, resource handles and the kinds built on them.
//
// Resource handles ("Mesh", "Texture", "Animation") carry the resource's
// address: resource managers never free a resource before they are cleared.
#pragma once

#include "script/bind_kinds.h"
#include "bindings/bind_map_object.h"
#include "script/handle_names.h"

#include <cstdint>

// The assigned table's subtype numbers (or tables of them) as a bit mask;
// any other entry raises "Bad type given to IDTable". A value that is not a
// table gives the empty mask.
uint32_t LuaReadIDTable(LuaState* L, const LuaValue& value);

// A resource handle of that type, or nil for none.
int LuaPushResource(LuaState* L, const char* type_name, const void* resource);
// The resource of a handle of that type; none for nil; anything else is the
// property type error of the key wanting "<type> or Nil".
void* LuaAssignedResource(LuaState* L, const char* type_name, const char* key);

// A 32-bit subtype mask: reads as a generic handle carrying the mask, assigns an ID table.
template <class T, auto Member>
class LuaBindMask : public CLuaBind_Value<T> {
    using owner = typename luabind_detail::member_pointer<decltype(Member)>::owner;

public:
    void Push(LuaState* L, T* receiver, const char*, const char*) const override
    {
        L->PushHandle(luabind_detail::As<owner>(receiver)->*Member);
    }
    void Assign(LuaState* L, T* receiver, const char*, const char*) const override
    {
        luabind_detail::As<owner>(receiver)->*Member = LuaReadIDTable(L, LuaAssignedValue(L));
    }
};

// A resource pointer stored as it is (no use taken): a handle of the type or nil.
template <class T, auto Member, const char* TypeName>
class LuaBindResource : public CLuaBind_Value<T> {
    using owner = typename luabind_detail::member_pointer<decltype(Member)>::owner;
    using pointer = typename luabind_detail::member_pointer<decltype(Member)>::type;

public:
    void Push(LuaState* L, T* receiver, const char*, const char*) const override
    {
        LuaPushResource(L, TypeName, luabind_detail::As<owner>(receiver)->*Member);
    }
    void Assign(LuaState* L, T* receiver, const char* key, const char*) const override
    {
        luabind_detail::As<owner>(receiver)->*Member = static_cast<pointer>(LuaAssignedResource(L, TypeName, key));
    }
};

// A write-only member served by a function of the receiver's class C.
template <class T, auto Set>
class LuaBindWriteOnly : public CLuaBind_Value<T> {
public:
    void Push(LuaState* L, T*, const char* key, const char* type_name) const override
    {
        RaiseWriteOnlyMemberError(L, key, type_name);
    }
    void Assign(LuaState* L, T* receiver, const char*, const char*) const override { Call(Set, L, receiver); }

private:
    template <class C>
    static void Call(void (*f)(LuaState*, C*), LuaState* L, T* receiver)
    {
        f(L, luabind_detail::As<C>(receiver));
    }
};

// The receiver of a static-model method: a live static-model, bare-interactive,
// building or creature object, else the self-parameter error naming "SMObject".
GUnitObject* LuaCheckSelfSMObject(LuaState* L);
template <>
struct LuaSelf<GUnitObject> {
    static GUnitObject* Get(LuaState* L) { return LuaCheckSelfSMObject(L); }
};
// The receiver of a static-model template method: a template of the static-model,
// bare-interactive, building, creature or battalion families, else the
// self-parameter error naming "SMObjectTemplate".
template <>
struct LuaSelf<GUnitObjectTemplate> {
    static GUnitObjectTemplate* Get(LuaState* L);
};

// Model setters every modelled family shares: the current animation (its
// state reset), the animation end in frames, and the save text's index setters.
void LuaPushCurAnimation(LuaState* L, GModeledObject* o);
void LuaAssignCurAnimation(LuaState* L, GModeledObject* o);
void LuaAssignAnimationEndFrames(LuaState* L, GModeledObject* o);
void LuaAssignMeshKey(LuaState* L, GModeledObject* o);
void LuaAssignCurTextureKey(LuaState* L, GModeledObject* o);
void LuaAssignCurNormalMapKey(LuaState* L, GModeledObject* o);
void LuaAssignAnimationKey(LuaState* L, GModeledObject* o);

// AddRaiseModifier / AddSinkModifier(seconds): the object's height-modifier
// entry over trunc(seconds x 4 + 0.5) steps by its collision height.
void LuaAddHeightModifier(LuaArgs& a, GModeledObject& o, bool raise);

// Exactly one argument, a String (else the argument type error).
std::string LuaCheckOneStringArg(LuaArgs& a);
// Exactly count arguments, all Numbers (else the type error of the first that
// is not); the cursor stays at argument 1.
void LuaCheckNumberArgs(LuaArgs& a, int count);

