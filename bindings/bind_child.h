// The child-object families (modelled children, particle children, text
// children) and the child methods that the families of modelled parents bind.
//
// A child handle carries its parent's ID and its own, never an address: every
// access finds the parent in the running scenario and the child in its list,
// so a destroyed child or a removed parent is "Attempt to access <handle
// type> that no longer exists". Reading an unknown name gives nil; writing
// one is the no-member error.
#pragma once

#include "script/bind_property_manager.h"
#include "script/bind_value.h"

#include <cstdint>

class GModeledObject;
class LuaArgs;
class LuaState;

class GChildMapObjectBase;

// The child with that object ID among the children of the running scenario's
// objects, or null; point views on children find their owner this way.
GChildMapObjectBase* LuaFindChildByID(uint32_t id);

// The child methods, on the parent that the calling family's self check gave.
// NewChildObject(name, attachment, offset, spin, lean, leanDirection, followAnimation, templateName [, flag])
int LuaNewChildObject(LuaState* L, GModeledObject& parent, LuaArgs& a);
// NewChildObjectSaved(name, b0, b1, b2, b3, attachment, x, y, z, spin, lean, leanDirection, followAnimation,
//                     templateName [, flag])
int LuaNewChildObjectSaved(LuaState* L, GModeledObject& parent, LuaArgs& a);
int LuaGetChildObject(LuaState* L, GModeledObject& parent, LuaArgs& a);
int LuaDestroyChildObject(LuaState* L, GModeledObject& parent, LuaArgs& a);
// The children, oldest first, on a stack object: returns its pop function and the stack.
int LuaChildren(LuaState* L, GModeledObject& parent, LuaArgs& a);

// The receiver of the child methods of a family whose self check is Self (it
// raises for a wrong receiver and returns the parent).
template <GModeledObject* (*Self)(LuaState*)>
struct LuaChildParent {
    static GModeledObject* Get(LuaState* L) { return Self(L); }
};

// All five into a family's object table, in the order the static models list them.
template <class T, GModeledObject* (*Self)(LuaState*)>
void LuaRegisterChildMethods(LuaInterfacePropertyManager<T>& t)
{
    using P = LuaChildParent<Self>;
    LUA_BIND(t, NewChildObject, CLuaBind_Method<T, LuaNewChildObject, P>);
    LUA_BIND(t, GetChildObject, CLuaBind_Method<T, LuaGetChildObject, P>);
    LUA_BIND(t, DestroyChildObject, CLuaBind_Method<T, LuaDestroyChildObject, P>);
    LUA_BIND(t, NewChildObjectSaved, CLuaBind_Method<T, LuaNewChildObjectSaved, P>);
    LUA_BIND(t, Children, CLuaBind_Method<T, LuaChildren, P>);
}

void LuaSetUp_ChildParticle(LuaState* L);
void LuaSetUp_ChildText(LuaState* L);
void LuaSetUp_ChildModeled(LuaState* L);
