// The engine script library: the main script state with the engine globals,
// the engine handle types, every binding family and the engine's global
// functions.
//
// Threads: the main script state runs on the step thread during a step and
// on the main thread between steps, never on both at once. The functions here
// read the engine singletons on that thread; scenario requests and saves are
// written under scenario_request_mutex(), music under the scenario's music
// mutex.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class LuaState;

// Opens L with the standard library and registers everything above into it.
void LuaSetUp_Engine(LuaState* L);

// Drops the open database query of DBExec; called before the gameplay
// database is closed, since a query must not outlive its connection.
void LuaEngine_CloseQueries();

// The engine functions the interface's script state shares with the main state: the server
// time, DoFile, DeclareGlobal and the music functions, by name.
std::map<std::string, int (*)(LuaState*)> LuaEngine_SharedFunctions();
