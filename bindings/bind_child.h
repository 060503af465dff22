// The child-object families (modelled children, particle children, text
// children) and the child methods that the families of modelled parents bind.
//
// A child handle carries its parent's ID and its own, never an address: every
// access finds the parent in the running scenario and the child in its list,
// so a destroyed child or a removed parent is "Attempt to access <handle
// type> that no longer exists". Reading an unknown name gives nil; writing
// one is the no-member error.
#pragma once

class GModeledObject;
class LuaState;

// The child methods, on the parent that the calling family's self check gave.
// NewChildObject(name, attachment, offset, spin, lean, leanDirection, followAnimation, templateName [, flag])
int LuaNewChildObject(LuaState* L, GModeledObject* parent);
// NewChildObjectSaved(name, b0, b1, b2, b3, attachment, x, y, z, spin, lean, leanDirection, followAnimation,
//                     templateName [, flag])
int LuaNewChildObjectSaved(LuaState* L, GModeledObject* parent);
int LuaGetChildObject(LuaState* L, GModeledObject* parent);
int LuaDestroyChildObject(LuaState* L, GModeledObject* parent);
// The children, oldest first, on a stack object: returns its pop function and the stack.
int LuaChildren(LuaState* L, GModeledObject* parent);

void LuaSetUp_ChildParticle(LuaState* L);
void LuaSetUp_ChildText(LuaState* L);
void LuaSetUp_ChildModeled(LuaState* L);
