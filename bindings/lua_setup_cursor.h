// The cursor-object functions of the map scripts: the placement ghost of the
// running scenario's drawn scene, moved, turned, scaled and marked by
// scripts and reported back as the cursor table. Without a running scenario
// (or a drawn scene) the setters do nothing, GetCursorObjectInfo gives nil,
// SetCursorObjectOrientationTowards 0 and GetCursorObstructed no value.
//
// Threads: the main script state's, on the main thread between steps.
#pragma once

class GFXCursorObject;
class LuaState;

void LuaSetUp_Cursor(LuaState* L);

// Pushes the cursor table of the object (nil without a template).
void LuaPushCursorInfo(LuaState* L, const GFXCursorObject& cursor);
