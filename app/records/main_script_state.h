// The main script state: object templates, scenario scripts and triggers run
// in it. It is opened by the set-up sequence and closed, with its universe, by
// the shut-down sequence.
#pragma once

class LuaState;

// The state, made (not yet opened) on first use.
LuaState& main_script_state();
// Closes the state and frees its universe; a later main_script_state() makes
// a new one.
void CloseMainScriptState();
