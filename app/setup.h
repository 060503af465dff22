// The engine set-up and shut-down sequences, run on the main thread inside
// the entry routine's guard, and the display and audio steps of set-up.
#pragma once

#include <string>

#include "platform/win32_types.h"

class LuaState;

// The simulation reaches the engine through its host (app/sim_host.h); the
// script bindings get their sources from LuaSetUp_Engine.
void Quendral_SetUp(bool full_window, const std::string& start_scenario, bool show_intro);
void Quendral_TakeDown();

// Fonts, the display keys of the local saved data and the renderer.
void SetUp_Display(HWND window, bool full_window);
// The audio system and the voice caps of "Resource/AudioCapList.dat".
void SetUp_Audio(HWND window);

// Runs the cap script text in L with cap as its only global; L's globals are
// the same afterwards.
void RunAudioCapScript(LuaState* L, const std::string& text);
// cap(name, percent): the named sound effect's voice cap becomes
// ceil(max effect plays x percent / 100).
int LuaAudioCap(LuaState* L);
// The cap rule for the named effect, registered now or later.
void ApplyAudioCap(const std::string& name, int percent);
