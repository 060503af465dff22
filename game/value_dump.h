// Script values as the out-of-sync dump writes them: type names for what has
// no stable text, numbers and handles as digits, strings between double quotes.
#pragma once

#include "script/value.h"

#include <ostream>

class LuaState;

// How a plain handle (tag 2) is written: its 32-bit payload in decimal (the
// object dump), or the value it carries in the stream's pointer form (the
// globals of the game dump).
enum class dump_handle_form { payload, pointer };

void DumpScriptValue(const LuaValue& value, std::ostream& out, dump_handle_form form = dump_handle_form::payload);
// The value at stack index index of L.
void DumpScriptValue(LuaState* L, int index, std::ostream& out, dump_handle_form form = dump_handle_form::payload);
