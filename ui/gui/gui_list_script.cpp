// The "GUIList" script type's own members, its read-only entry view
// "GUIList_Entries" and the window's "CreateList". Methods on a list that is
// gone raise "Attempt to access already destroyed GUIList"; property reads
// and writes, and reads through an entry view, raise "Attempt to access List
// that no longer exists". Positions are counted from 1 by RemoveEntry and the
// entry view, from 0 by SelectedEntryIndex.
#include "ui/gui/gui_list_script.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "script/args.h"
#include "script/handle_names.h"
#include "ui/gui/gui_control_family.h"
#include "ui/gui/gui_list.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"

namespace {

// A named array, since a string literal cannot be a template argument of ListFamily.
constexpr char list_kind[] = "List";

// Holds the same names that GUIRegisterListType binds with CLuaBind_Method, and none of the
// properties. A method bound there needs its name here too.
constexpr const char* list_methods[] = {"AddEntry",           "RemoveEntry",      "Clear",          "Sort",
                                        "FillFromTable",      "FillFromFileSearch", "FillFromResolutions",
                                        "SimulateScroll",     "GetSelectedEntry"};

bool IsListMethod(const char* key)
{
    return std::any_of(std::begin(list_methods), std::end(list_methods),
                       [key](const char* name) { return std::strcmp(name, key) == 0; });
}

using ListFamily = GUIControlFamilyWithMethods<GUIList, gui_list_type, list_kind, IsListMethod>;

// Finds the list for every method bound below. The handle carries an id, not a pointer, so a
// script value that outlives its list ends in an error rather than in a dead object.
struct ListSelf {
    static GUIList* Get(LuaState* L)
    {
        const LuaValue& self = LuaMemberHandle(L);
        // The type is checked first: self.u names a list only in a handle of this type.
        if (!LuaIsHandleTypeNamed(L, self.tag, gui_list_type))
            L->SelfTypeError(gui_list_type);
        GUIList* list = ListFamily::Find(self.u);
        if (!list)
            L->RaiseError("Attempt to access already destroyed GUIList");
        return list;
    }
};

// The returned int is the number of values pushed for the script: none here, two in
// GUIScript_ListGetSelectedEntry.
int Script_Clear(LuaState* L, GUIList& list, LuaArgs& a)
{
    a.Count(0);
    list.Clear();
    return 0;
}

int Script_FillFromTable(LuaState* L, GUIList& list, LuaArgs& a)
{
    a.Count(1);
    list.FillFromTable(L, *a.Table());
    return 0;
}

void PushSelectedEntry(LuaState* L, GUIList* list) { GUIPushSelectedEntryText(L, *list); }

// Any other value than a string is ignored; no handler runs and the view stays.
void AssignSelectedEntry(LuaState* L, GUIList* list)
{
    const LuaValue& v = LuaAssignedValue(L);
    // Built from pointer and length, so a zero byte inside the script's string takes part in the
    // match.
    if (v.IsString())
        list->SelectByText(std::string(v.s->bytes, v.s->length));
}

// The raw index, which may lie past the end: with selected 4 and two entries left this gives 4,
// while SelectedEntry reads as the empty string.
void PushSelectedEntryIndex(LuaState* L, GUIList* list) { L->PushNumber(static_cast<float>(list->selected)); }
void PushHeightInLines(LuaState* L, GUIList* list) { L->PushNumber(static_cast<float>(list->rows)); }

void AssignHeightInLines(LuaState* L, GUIList* list)
{
    const LuaValue& v = LuaAssignedValue(L);
    // A value that is not a number counts as 1, the smallest height the list takes.
    list->SetHeightInLines(v.IsNumber() ? GUIIntFromValue(v) : 1);
}

void PushOnSelectionChanged(LuaState* L, GUIList* list) { L->PushObjectRef(list->OnSelectionChanged); }

void AssignOnSelectionChanged(LuaState* L, GUIList* list)
{
    list->OnSelectionChanged = L->MakeObjectRef(LuaAssignedValue(L));
}

// The view holds just the list's id, so a view the script keeps shows later changes to the
// entries.
void PushEntry(LuaState* L, GUIList* list) { GUIPushListEntries(L, list->Id()); }

// ["last"]: the number of entries; [n]: the text of entry n from 1, nil outside; else nil.
int Entries_Get(LuaState* L)
{
    // Looked up again on each read, because the view may outlive the list.
    GUIList* list = ListFamily::Find(LuaMemberHandleKey(L));
    if (!list)
        GUIRaiseListGone(L);
    const LuaValue& key = LuaMemberKeyValue(L);
    if (key.IsString() && std::strcmp(key.s->bytes, "last") == 0) {
        L->PushNumber(static_cast<float>(list->EntryCount()));
    } else if (key.IsNumber()) {
        const int64_t n = GUIIntFromValue(key);
        // Tested before the cast to size_t, where 0 - 1 would become a huge index. With three
        // entries, 3 reads entries[2], while 0 and 4 give nil.
        if (n >= 1 && n <= list->EntryCount())
            L->PushString(list->entries[static_cast<size_t>(n - 1)].text);
        else
            L->PushNil();
    } else {
        L->PushNil();
    }
    return 1;
}

int Entries_Set(LuaState* L)
{
    RaiseReadOnlyMemberError(L, LuaMemberKeyText(L).c_str(), gui_list_entries_type);
}

} // namespace

void GUIRaiseListGone(LuaState* L) { L->RaiseError("Attempt to access List that no longer exists"); }

void GUIPushSelectedEntryText(LuaState* L, const GUIList& list)
{
    // A selection outside the entries and a selected entry with empty text look the same to the
    // script here.
    const GUIListEntry* entry = list.SelectedEntry();
    L->PushString(entry ? entry->text : std::string());
}

void GUIPushListEntries(LuaState* L, uint32_t list_id)
{
    // Negative when the view type is not registered in this state; the script then gets nil
    // instead of a view.
    const int tag = LuaFindHandleTag(L, gui_list_entries_type);
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(list_id, tag);
}

int GUIScript_ListAddEntry(LuaState* L, GUIList& list, LuaArgs& a)
{
    a.CountEither(1, 2);
    const std::string text(a.String());
    CLuaObjectRef data;
    // A missing or nil second argument leaves data empty, which GetSelectedEntry hands back as
    // nil.
    if (a.Has() && !a.IsNil())
        data = a.Ref();
    list.AddEntry(text, std::move(data));
    return 0;
}

int GUIScript_ListRemoveEntry(LuaState* L, GUIList& list, LuaArgs& a)
{
    a.Count(1);
    const int64_t n = a.Integer();
    // Script position 1 is index 0. Zero and negative positions stop here, and positions past the
    // end are ignored by RemoveEntry.
    if (n >= 1)
        list.RemoveEntry(static_cast<int32_t>(n - 1));
    return 0;
}

int GUIScript_ListSort(LuaState* L, GUIList& list, LuaArgs& a)
{
    a.Count(0);
    list.Sort();
    return 0;
}

int GUIScript_ListFillFromFileSearch(LuaState* L, GUIList& list, LuaArgs& a)
{
    a.Count(1);
    list.FillFromFileSearch(L, std::string(a.String()));
    return 0;
}

int GUIScript_ListFillFromResolutions(LuaState* L, GUIList& list, LuaArgs& a)
{
    a.Count(0);
    list.FillFromResolutions(L);
    return 0;
}

int GUIScript_ListSimulateScroll(LuaState* L, GUIList& list, LuaArgs& a)
{
    a.Count(1);
    // The selection handler may take the list away during this call, so the list is not used after
    // it.
    list.SimulateScroll(L, a.Integer());
    return 0;
}

// Pushes two values on both paths, text then data, so a script can assign both without testing the
// count.
int GUIScript_ListGetSelectedEntry(LuaState* L, GUIList& list, LuaArgs& a)
{
    a.Count(0);
    const GUIListEntry* entry = list.SelectedEntry();
    if (!entry) {
        L->PushString("");
        L->PushNil();
        return 2;
    }
    L->PushString(entry->text);
    if (entry->data.IsEmpty())
        L->PushNil();
    else
        L->PushObjectRef(entry->data);
    return 2;
}

void GUIRegisterListType(LuaState* L)
{
    GUISetUpControlFamily<ListFamily>(L, [](auto& p) {
        // The methods go through ListSelf for their list and its error text; the accessors below
        // do not name it. SelectedEntryIndex and Entry are bound with a read function alone.
        LUA_BIND(p, AddEntry, CLuaBind_Method<GUIList, GUIScript_ListAddEntry, ListSelf>);
        LUA_BIND(p, RemoveEntry, CLuaBind_Method<GUIList, GUIScript_ListRemoveEntry, ListSelf>);
        LUA_BIND(p, Clear, CLuaBind_Method<GUIList, Script_Clear, ListSelf>);
        LUA_BIND(p, Sort, CLuaBind_Method<GUIList, GUIScript_ListSort, ListSelf>);
        LUA_BIND(p, FillFromTable, CLuaBind_Method<GUIList, Script_FillFromTable, ListSelf>);
        LUA_BIND(p, FillFromFileSearch, CLuaBind_Method<GUIList, GUIScript_ListFillFromFileSearch, ListSelf>);
        LUA_BIND(p, FillFromResolutions, CLuaBind_Method<GUIList, GUIScript_ListFillFromResolutions, ListSelf>);
        LUA_BIND(p, SimulateScroll, CLuaBind_Method<GUIList, GUIScript_ListSimulateScroll, ListSelf>);
        LUA_BIND(p, GetSelectedEntry, CLuaBind_Method<GUIList, GUIScript_ListGetSelectedEntry, ListSelf>);
        LUA_BIND(p, SelectedEntry, CLuaBind_Accessor<GUIList, PushSelectedEntry, AssignSelectedEntry>);
        LUA_BIND(p, SelectedEntryIndex, CLuaBind_Accessor<GUIList, PushSelectedEntryIndex>);
        LUA_BIND(p, HeightInLines, CLuaBind_Accessor<GUIList, PushHeightInLines, AssignHeightInLines>);
        LUA_BIND(p, OnSelectionChanged,
                 CLuaBind_Accessor<GUIList, PushOnSelectionChanged, AssignOnSelectionChanged>);
        LUA_BIND(p, Entry, CLuaBind_Accessor<GUIList, PushEntry>);
    });
    // GUIPushListEntries finds the view by this type name. Both hooks are set here, as the type
    // has no bound members of its own.
    LuaHandleType& entries = L->RegisterHandleType(gui_list_entries_type);
    entries.get = Entries_Get;
    entries.set = Entries_Set;
}

int GUIScript_CreateList(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    // Seven integers, four colours of four values each and one font: 7 + 16 + 1 = 24.
    a.Count(24);
    int32_t place[7];
    for (int32_t& v : place)
        v = a.Integer();
    // Each colour is read in its own statement because reading moves through the arguments. Inside
    // the constructor call the order of evaluation would be unspecified and the colours could be
    // swapped.
    const GUIColor background = GUIColorArguments(a);
    const GUIColor border = GUIColorArguments(a);
    const GUIColor scroll_bar = GUIColorArguments(a);
    const GUIColor text = GUIColorArguments(a);
    dxfont* font = GUIFontArgument(L, a);
    auto list = std::make_unique<GUIList>(w, place[0], place[1], place[2], place[3], place[4], place[5], place[6],
                                          background, border, scroll_bar, text, font);
    // The window owns the list from here on and the local pointer is empty, so the handle is
    // pushed through the reference AddControl returns.
    w.AddControl(std::move(list)).PushSelf(L);
    return 1;
}
