// The cursor-object functions of the map scripts: the placement ghost of the
// running scenario's drawn scene, moved, turned, scaled and marked by
// scripts and reported back as the cursor table. Without a running scenario
// (or a drawn scene) the setters do nothing, GetCursorObjectInfo gives nil,
// SetCursorObjectOrientationTowards 0 and GetCursorObstructed no value.
//
// Threads: the main script state's, on the main thread between steps.
#pragma once

class LuaState;

void LuaSetUp_Cursor(LuaState* L);

// The cursor table: LuaPushCursorInfo (ui/interface_methods.h), which the
// interface's GetCursorObjectInfo pushes too.
