// The virtual machine's own access to LuaState's private stack, call records
// and globals, for the free functions of its files (call, coroutine, vm) and
// the white-box tests of the language. Only files of script/ include this
// header; the layer check refuses it anywhere else.
#pragma once

#include "script/state.h"

struct LuaVM {
    static LuaValue*& top(LuaState* L) { return L->top; }
    static LuaValue*& base(LuaState* L) { return L->base; }
    static LuaValue*& stack_last(LuaState* L) { return L->stack_last; }
    static LuaValue*& stack(LuaState* L) { return L->stack; }
    static int& stack_size(LuaState* L) { return L->stack_size; }
    static LuaCallInfo*& ci(LuaState* L) { return L->ci; }
    static LuaCallInfo*& end_ci(LuaState* L) { return L->end_ci; }
    static LuaCallInfo*& base_ci(LuaState* L) { return L->base_ci; }
    static int& size_ci(LuaState* L) { return L->size_ci; }
    static int& ci_index(LuaState* L) { return L->ci_index; }
    static int& native_depth(LuaState* L) { return L->native_depth; }
    static LuaTable*& globals(LuaState* L) { return L->globals; }
    static LuaUpValue*& open_upvalues(LuaState* L) { return L->open_upvalues; }
};
