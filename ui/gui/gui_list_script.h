// The list's script methods and reads, shared with the drop box, whose
// members run them on its inner list.
#pragma once

#include <cstdint>

class GUIList;
class LuaArgs;
class LuaState;

int GUIScript_ListAddEntry(LuaState* L, GUIList& list, LuaArgs& a);
int GUIScript_ListRemoveEntry(LuaState* L, GUIList& list, LuaArgs& a);
int GUIScript_ListSort(LuaState* L, GUIList& list, LuaArgs& a);
int GUIScript_ListFillFromFileSearch(LuaState* L, GUIList& list, LuaArgs& a);
int GUIScript_ListFillFromResolutions(LuaState* L, GUIList& list, LuaArgs& a);
int GUIScript_ListSimulateScroll(LuaState* L, GUIList& list, LuaArgs& a);
int GUIScript_ListGetSelectedEntry(LuaState* L, GUIList& list, LuaArgs& a);

// The selected entry's text, the empty string when the selection lies outside the entries.
void GUIPushSelectedEntryText(LuaState* L, const GUIList& list);
// A "GUIList_Entries" view of the list of that id.
void GUIPushListEntries(LuaState* L, uint32_t list_id);
// "Attempt to access List that no longer exists".
[[noreturn]] void GUIRaiseListGone(LuaState* L);
