// The Command table of the interface state: the only way the interface scripts
// give orders. Each function checks its arguments and appends one input event
// to the interface's pending list (the next update hands it to the local
// player or the match turn); nothing here changes the game. The visible
// exceptions: selecting marks the twins selected in the drawn scene at once,
// and GetGameValue reads the interface's own copy of InterfaceData.
//
// Screen coordinates are back-buffer pixels, y growing downward; integers
// are truncated toward zero. The functions that need a scenario do nothing
// without one (nor without its drawn scene).
//
// SelectInCircle selects too: the local player's selectable twins of the
// named template (any template for "") whose centre lies within the radius
// of the ground under the point, as event 6 like the other selections; the
// flag adds them to the selection instead of replacing it.
//
// Threads: main thread only.
#pragma once

class GInterface;

// Registers the handle type "Command" with its member-read handler and sets
// the global Command to a handle on the interface.
void LuaSetUp_CommandTable(GInterface& ui);
