// The member handlers every binding family installs on its handle types. A
// family describes itself in a traits struct and gets its handlers from these
// templates, so that all families look members up in the same order:
//
//   template handle:  template-level table, else "<type> has no member named".
//   object handle:    the object must still exist ("Attempt to access <kind>
//                     that no longer exists"); read: object-level table, then
//                     the template-level table with the object's template,
//                     then the custom properties, else nil; write: object-level
//                     table, then the custom properties, else the no-member
//                     error.
//   single level:     one table (classes without templates); then, when the
//                     family has them, the receiver's custom properties; else
//                     the no-member error on read and write.
//
// Traits of a map-object family (F):
//   using Template = ...; using Object = ...;          receivers of the two tables
//   static constexpr const char* TemplateTypeName, ObjectTypeName, Kind;
//   static LuaInterfacePropertyManager<Template>& TemplateProperties();
//   static LuaInterfacePropertyManager<Object>& ObjectProperties();
//   static Template* TemplateFromHandle(const LuaValue& handle);
//   static Object* FindObject(uint32_t id);   // null when gone or of another class
//   static Template* TemplateOf(Object* object);
//   static const CLuaObjectRef* CustomPropertiesOf(Object* object);
// Traits of a single-level family (S):
//   using Receiver = ...; static constexpr const char* TypeName;
//   static LuaInterfacePropertyManager<Receiver>& Properties();
//   static Receiver* FromHandle(LuaState* L, const LuaValue& handle);  // may raise
//   static const CLuaObjectRef* CustomPropertiesOf(Receiver* r);       // null: none
#pragma once

#include "script/bind_property_manager.h"
#include "script/object_ref.h"
#include "script/state.h"

#include <string>

// The key of a member access (stack slot 1): a String's characters and stored
// hash; any other key is the empty name, which no family binds.
struct LuaMemberKey {
    const char* name;
    uint32_t hash;
};

inline LuaMemberKey LuaGetMemberKey(LuaState* L)
{
    const LuaValue* key = L->Slot(2);
    if (key && key->IsString())
        return {key->s->bytes, key->s->hash};
    return {"", LuaHashString("")};
}

inline LuaValue LuaMemberHandle(LuaState* L)
{
    const LuaValue* handle = L->Slot(1);
    return handle ? *handle : LuaValue();
}

// The last step of a member write: a declared custom property, else the no-member error.
inline void LuaBind_SetCustomOrRaise(LuaState* L, const CLuaObjectRef* custom, const char* type_name,
                                     const LuaMemberKey& key)
{
    if (!custom || !custom->SetCustomProperty(L))
        L->NoMemberError(type_name, key.name);
}

template <class F>
int LuaBind_TemplateGet(LuaState* L)
{
    const LuaMemberKey key = LuaGetMemberKey(L);
    auto* receiver = F::TemplateFromHandle(LuaMemberHandle(L));
    if (F::TemplateProperties().Get(L, receiver, key.name, key.hash, F::TemplateTypeName) == 1)
        return 1;
    L->NoMemberError(F::TemplateTypeName, key.name);
}

template <class F>
int LuaBind_TemplateSet(LuaState* L)
{
    const LuaMemberKey key = LuaGetMemberKey(L);
    auto* receiver = F::TemplateFromHandle(LuaMemberHandle(L));
    if (!F::TemplateProperties().Set(L, receiver, key.name, key.hash, F::TemplateTypeName))
        L->NoMemberError(F::TemplateTypeName, key.name);
    return 0;
}

template <class F>
typename F::Object* LuaBind_LiveObject(LuaState* L)
{
    auto* object = F::FindObject(static_cast<uint32_t>(LuaMemberHandle(L).u));
    if (!object)
        L->RaiseError(std::string("Attempt to access ") + F::Kind + " that no longer exists");
    return object;
}

template <class F>
int LuaBind_ObjectGet(LuaState* L)
{
    auto* object = LuaBind_LiveObject<F>(L);
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (F::ObjectProperties().Get(L, object, key.name, key.hash, F::ObjectTypeName) == 1)
        return 1;
    if (auto* t = F::TemplateOf(object))
        if (F::TemplateProperties().Get(L, t, key.name, key.hash, F::ObjectTypeName) == 1)
            return 1;
    if (const CLuaObjectRef* custom = F::CustomPropertiesOf(object))
        if (custom->GetCustomProperty(L) == 1)
            return 1;
    L->PushNil();
    return 1;
}

template <class F>
int LuaBind_ObjectSet(LuaState* L)
{
    auto* object = LuaBind_LiveObject<F>(L);
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (!F::ObjectProperties().Set(L, object, key.name, key.hash, F::ObjectTypeName))
        LuaBind_SetCustomOrRaise(L, F::CustomPropertiesOf(object), F::ObjectTypeName, key);
    return 0;
}

template <class S>
int LuaBind_SingleGet(LuaState* L)
{
    auto* receiver = S::FromHandle(L, LuaMemberHandle(L));
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (S::Properties().Get(L, receiver, key.name, key.hash, S::TypeName) == 1)
        return 1;
    if (const CLuaObjectRef* custom = S::CustomPropertiesOf(receiver))
        if (custom->GetCustomProperty(L) == 1)
            return 1;
    L->NoMemberError(S::TypeName, key.name);
}

template <class S>
int LuaBind_SingleSet(LuaState* L)
{
    auto* receiver = S::FromHandle(L, LuaMemberHandle(L));
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (!S::Properties().Set(L, receiver, key.name, key.hash, S::TypeName))
        LuaBind_SetCustomOrRaise(L, S::CustomPropertiesOf(receiver), S::TypeName, key);
    return 0;
}

// Registers the family's template and object handle types with their handlers
// and returns their tags through the out parameters.
template <class F>
void LuaBind_RegisterMapObjectTypes(LuaState* L, int& template_tag, int& object_tag)
{
    LuaHandleType& t = L->RegisterHandleType(F::TemplateTypeName);
    t.get = LuaBind_TemplateGet<F>;
    t.set = LuaBind_TemplateSet<F>;
    template_tag = t.index + LUA_TFIRSTHANDLETYPE;
    LuaHandleType& o = L->RegisterHandleType(F::ObjectTypeName);
    o.get = LuaBind_ObjectGet<F>;
    o.set = LuaBind_ObjectSet<F>;
    object_tag = o.index + LUA_TFIRSTHANDLETYPE;
}

template <class S>
int LuaBind_RegisterSingleType(LuaState* L)
{
    LuaHandleType& t = L->RegisterHandleType(S::TypeName);
    t.get = LuaBind_SingleGet<S>;
    t.set = LuaBind_SingleSet<S>;
    return t.index + LUA_TFIRSTHANDLETYPE;
}
