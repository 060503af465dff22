// The parts of the engine script library, one group per file, for
// LuaSetUp_Engine to register in its fixed order.
#pragma once

#include "script/state.h"

namespace engine_lib {

// engine_lib_handles.cpp: "TriggerTable", "Trigger", "DBQuery" and DBExec.
void RegisterTriggerTable(LuaState* L);
void RegisterTrigger(LuaState* L);
void RegisterDBQuery(LuaState* L);
int DBExec(LuaState* L);

// engine_lib_text.cpp: keys, text, waiting and interface signals.
int KeyPressed(LuaState* L);
int AddChatText(LuaState* L);
int DebugOutput(LuaState* L);
int Wait(LuaState* L);
int WaitReal(LuaState* L);
int InterfaceSignal(LuaState* L);
int InterfaceSignalReturn(LuaState* L);
int OpenInterfaceWindow(LuaState* L);

// engine_lib_music.cpp
int PlayMusic(LuaState* L);
int LoadMusic(LuaState* L);
int LengthMusic(LuaState* L);
int UnloadMusic(LuaState* L);
int IsPlayingMusic(LuaState* L);
int PauseMusic(LuaState* L);
int SeekMusic(LuaState* L);
int GetMusicVolume(LuaState* L);
int SetMusicVolume(LuaState* L);

// engine_lib_requests.cpp: scenario requests, game speed, view and objects.
int ScenarioExists(LuaState* L);
int LoadScenario(LuaState* L);
int LoadPrevScenario(LuaState* L);
int LoadRMS(LuaState* L);
int SaveGame(LuaState* L);
int SaveRecordedGame(LuaState* L);
int SetGameSpeed(LuaState* L);
int GetGameSpeed(LuaState* L);
int SetFlyMode(LuaState* L);
// ChangeResolution and EnableFullScreen are the interface state's (ui/interface_requests.h).
int SetMiniMapTexture(LuaState* L);
int ReplaceSelectedUnit(LuaState* L);
int Pause(LuaState* L);
int Unpause(LuaState* L);
int CreateWalkMesh(LuaState* L);
int make_mo(LuaState* L);

// engine_lib_time.cpp: time stamps, achievements and Crash.
int GetServerTime(LuaState* L);
int AddToServerTime(LuaState* L);
int ServerTimePast(LuaState* L);
int TillServerTimePast(LuaState* L);
int ServerTimeToDateTime(LuaState* L);
int SetSteamAchievement(LuaState* L);
int Crash(LuaState* L);

} // namespace engine_lib
