// What the interface scripts ask of the engine beyond the view: their database
// (the Interface method DBExec and the "DBQuery" handle), scenario loads and
// saves, the workshop's scenarios, and the display and sound settings.
//
// Loads and saves are requests the frame loop carries out at its next
// beginning; they are written under the scenario-request mutex, since main-state
// scripts on the step thread write the same request and queue. Display changes
// go to the renderer and the local saved data at once.
//
// Names that scripts give are refused (a script error) when they would lead out
// of the folders they are joined to: no drive, no leading separator, no ".."
// component. A scenario of a subscribed workshop item may be named by the full
// path that GetSteamWorkshopScenarios hands out.
//
// Main thread only.
#pragma once

#include <string>

class GInterface;
class LuaArgs;
class LuaState;

// Interface:DBExec(sql): a "DBQuery" handle, the changed-row count or nil.
int LuaInterface_DBExec(LuaState* L, GInterface& self, LuaArgs& a);
// The handle type "DBQuery" of the interface state.
void LuaInterface_RegisterDBQuery(LuaState* L);

// The globals, each under its name without the prefix.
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

// Registers every global above (and "SetMouseCursor"), in the order the interface state lists
// them among its globals.
void LuaInterface_RegisterRequestFunctions(LuaState* L);

// The existence rule of ScenarioExists and LoadScenario: false for a refused name.
bool LuaInterface_ScenarioFound(const std::string& name);
// True when a script may name the scenario (see above).
bool LuaInterface_AcceptsScenarioName(const std::string& name);
