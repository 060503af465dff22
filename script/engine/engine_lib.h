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

class LuaState;

// Opens L with the standard library and registers everything above into it.
void LuaSetUp_Engine(LuaState* L);

// Drops the open database query of DBExec; called before the gameplay
// database is closed, since a query must not outlive its connection.
void LuaEngine_CloseQueries();
