// The maps of the running scenario as scripts see them: the "Map" handle with
// its lighting, sky and palette properties and its methods (cinematics,
// object creation, dialogs, terrain, searches, minimap flares), the
// "SplatterPalette" and "SplatterPaletteEntry" handles, the globals
// NewMap, SwitchMapFocus and CurMap, and the cursor-object functions
// (lua_setup_cursor.h). A "Map" handle carries the map's serial.
//
// Threads: the main script state's (the step thread during a step, the main
// thread between steps and while loading).
#pragma once

class GAIMap;
class LuaState;

void LuaSetUp_Map(LuaState* L);

// Pushes a "Map" handle for the map (nil for none).
int LuaPushMap(LuaState* L, GAIMap* map);
