// The lobby functions of the interface's script state: chat channels, chat
// and whispers, client lists, the battle queue, the current match, alliances,
// rankings, trades and the poll vote. Each checks its arguments, writes one
// request to the lobby server and returns at once; the answers reach the
// scripts later through the interface's hooks.
//
// Numbers: a signed field takes the Number truncated toward zero, an unsigned
// field the same; both saturate at their range's ends and take NaN as 0, so a
// negative Number gives an unsigned 0 and a huge one 4294967295. A byte-wide
// field takes the low 8 bits of the converted value. IDs are hexadecimal texts.
//
// Main thread only, like the interface scripts that call them.
#pragma once

#include <cstdint>

#include "script/state.h"

// Registers the lobby globals.
void LuaSetUp_Lobby(LuaState* L);

namespace lobby_numbers {
// A Number truncated toward zero, saturated to 0..4294967295; NaN gives 0.
uint32_t to_unsigned(float x);
// A Number truncated toward zero, saturated to the signed 32-bit range; NaN gives 0.
int32_t to_signed(float x);
} // namespace lobby_numbers
