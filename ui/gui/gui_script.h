// The GUI's script types and globals in the interface's script state.
//
// The sixteen types are registered in their fixed order (their tags are the
// same in every interface state): "GUIWindow", the eleven control types,
// "GUIList_Entries", "GUIManager", "GUITexture" and "GUIFont". Window and
// control values carry ids and are looked up again in the current manager at
// every use. Of the members, the manager's "IsValidWindow" and
// "IsValidControl" and the window's "Close" are served so far.
#pragma once

class GUIManager;
class LuaState;

// Values of this type carry the address of a counted texture (textures live until the texture
// manager is cleared).
inline constexpr char gui_texture_type[] = "GUITexture";

// The handle types, the globals "GUIManager", "RelAlign" and "ClickType".
void GUIRegisterScriptAPI(LuaState* L, GUIManager& manager);

// The window a "GUIWindow" receiver (stack slot 1) names, else the self-type error; a window
// that is gone raises "Attempt to access already destroyed GUIWindow".
class GUIWindow& GUICheckWindow(LuaState* L);
