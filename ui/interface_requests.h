// What the interface scripts ask of the engine beyond the view: their database
// (the Interface method DBExec and the "DBQuery" handle), scenario loads and
// saves, the workshop's scenarios, and the display and sound settings.
//
// Loads and saves are requests the frame loop carries out at its next
// beginning: a load fills the interface's own request, which its next update
// hands to the engine; a save joins the engine's queue under the
// scenario-request mutex, since main-state scripts on the step thread write the
// same queue. Display changes go to the renderer and the local saved data at
// once.
//
// Names that scripts give are refused (a script error) when they would lead out
// of the folders they are joined to: no drive, no leading separator, no ".."
// component. A scenario of a subscribed workshop item may be named by the full
// path that GetSteamWorkshopScenarios hands out.
//
// Main thread only.
#pragma once

#include <string>

class LuaState;

// DBExec and the "DBQuery" handle type join the state through interface_methods.h.

// The globals, each under its name without the prefix (registered through
// interface_methods.h).
int LuaInterface_ScenarioExists(LuaState* L);
int LuaInterface_RestartScenario(LuaState* L);
int LuaInterface_LoadScenario(LuaState* L);
int LuaInterface_LoadPrevScenario(LuaState* L);
int LuaInterface_SetScenarioLoadingOgg(LuaState* L);
int LuaInterface_SaveGame(LuaState* L);
int LuaInterface_GetSteamWorkshopScenarios(LuaState* L);
int LuaInterface_ChangeResolution(LuaState* L);
int LuaInterface_EnableFullScreen(LuaState* L);
int LuaInterface_EnableVSync(LuaState* L);
int LuaInterface_HDRBlurDelta(LuaState* L);
int LuaInterface_MSAASampleCount(LuaState* L);
int LuaInterface_ApplySoundSettings(LuaState* L);

// The existence rule of ScenarioExists and LoadScenario: false for a refused name.
bool LuaInterface_ScenarioFound(const std::string& name);
// True when a script may name the scenario (see above).
bool LuaInterface_AcceptsScenarioName(const std::string& name);
