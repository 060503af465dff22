// Helpers of the interpreter that the call machinery shares (vm.cpp).
//
// The interpreter itself is LuaState::Execute; these are the pieces that LuaState::Call,
// LuaState::Resume and the CALL instruction have in common.
#pragma once

#include "script/state.h"

// Calls the native function f with the values from func + 1 up to the top as arguments, in a
// new call record with the given flags and name. Returns the number of results it left on top
// of the stack (clamped to what is there), or a negative count when it yielded.
int LuaCallNative(LuaState* L, LuaValue* func, LuaCFunction f, const char* name, uint32_t flags);

// A tail call: the callee and its arguments already sit on the current frame's function slot;
// the current record becomes the callee's frame, its tail-call count raised by one.
void LuaReenterScript(LuaState* L, LuaValue* func);

// Moves count values from src down to dst and fills with nil up to wanted (wanted < 0: keep
// all). Returns the slot after the last value kept.
LuaValue* LuaMoveResults(LuaValue* dst, LuaValue* src, int count, int wanted);

// The iterator that a for-in over a table runs: advances the table's own cursor and returns
// the value, then the key; nil at the end.
int LuaTableIterator(LuaState* L);

// Text of a Number for concatenation: "%g" below 100000, "%.0f" from there up.
int LuaFormatConcatNumber(float x, char* out, int size);
