// The "GUIDropBox" script type's own members and the window's
// "CreateDropBox". Most members act on the box's inner list: they raise
// "Attempt to access List that no longer exists" once a script closed that
// list. Methods on a box that is gone raise "Attempt to access already
// destroyed GUIDropBox", property access "Attempt to access DropBox that no
// longer exists".
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "script/args.h"
#include "script/bind_value.h"
#include "script/handle_names.h"
#include "ui/gui/gui_control_family.h"
#include "ui/gui/gui_drop_box.h"
#include "ui/gui/gui_list.h"
#include "ui/gui/gui_list_script.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"

namespace {

constexpr char drop_box_kind[] = "DropBox";

// Must name each method registered below. A name found here can still be read on a box that is
// gone, so the call reaches DropBoxSelf and raises the method's own error; a name left out would
// raise the property error instead.
constexpr const char* drop_box_methods[] = {"AddEntry",           "RemoveEntry",         "Sort",
                                            "FillFromFileSearch", "FillFromResolutions", "SimulateScroll",
                                            "GetSelectedEntry"};

bool IsDropBoxMethod(const char* key)
{
    return std::any_of(std::begin(drop_box_methods), std::end(drop_box_methods),
                       [key](const char* name) { return std::strcmp(name, key) == 0; });
}

using DropBoxFamily = GUIControlFamilyWithMethods<GUIDropBox, gui_drop_box_type, drop_box_kind, IsDropBoxMethod>;

// Finds the receiver of the box's own methods from the handle's id at each call, so a handle that
// a script kept after the box closed ends in an error, not in a stale pointer.
struct DropBoxSelf {
    static GUIDropBox* Get(LuaState* L)
    {
        const LuaValue& self = LuaMemberHandle(L);
        // The type is checked before the lookup, so a handle of another control type gets the type
        // error and not the one for a destroyed box.
        if (!LuaIsHandleTypeNamed(L, self.tag, gui_drop_box_type))
            L->SelfTypeError(gui_drop_box_type);
        GUIDropBox* box = DropBoxFamily::Find(self.u);
        if (!box)
            L->RaiseError("Attempt to access already destroyed GUIDropBox");
        return box;
    }
};

// A list that is gone raises an error here, so callers need no null check. Use the reference at
// once and do not keep it: a script may close the list later.
GUIList& InnerList(LuaState* L, const GUIDropBox& box)
{
    GUIList* list = box.List();
    if (!list)
        GUIRaiseListGone(L);
    return *list;
}

// A list method run on the box's list.
template <int (*Method)(LuaState*, GUIList&, LuaArgs&)>
int OnList(LuaState* L, GUIDropBox& box, LuaArgs& a)
{
    // The lookup comes before Method reads its arguments, so a closed list is reported even when
    // the arguments are wrong too.
    return Method(L, InnerList(L, box), a);
}

void PushEnabled(LuaState* L, GUIDropBox* box) { L->PushBoolean(box->Enabled); }
// Only stores the flag: a disabled box does not open on clicks and draws no arrow, but a list
// already open stays open.
void AssignEnabled(LuaState* L, GUIDropBox* box) { box->Enabled = GUITruth(LuaAssignedValue(L)); }
void PushSelectedEntry(LuaState* L, GUIDropBox* box) { GUIPushSelectedEntryText(L, InnerList(L, *box)); }

// Numbers select by their text as the script layer writes them; other values by the empty text.
void AssignSelectedEntry(LuaState* L, GUIDropBox* box)
{
    const LuaValue& v = LuaAssignedValue(L);
    const std::string text = v.IsString() || v.IsNumber() ? LuaAssignedText(L) : std::string();
    InnerList(L, *box).SelectByText(text);
}

// Hands on the list's id, not the box's; going through InnerList makes a closed list raise here.
void PushItem(LuaState* L, GUIDropBox* box) { GUIPushListEntries(L, InnerList(L, *box).Id()); }
void PushHeightInLines(LuaState* L, GUIDropBox* box) { L->PushNumber(static_cast<float>(box->HeightInLines)); }
// Stored unclamped, so -2 reads back as -2; Open applies the limits, and a list already open keeps
// its rows until the next opening.
void AssignHeightInLines(LuaState* L, GUIDropBox* box) { box->HeightInLines = GUIIntFromValue(LuaAssignedValue(L)); }

// Stored as the list's handler; it cannot be read back through the box.
class OnSelectionChangedMember : public CLuaBind_Value<GUIDropBox> {
public:
    // Raises the error for an unknown member, not the write-only one that GUIWriteOnlyMember
    // raises.
    void Push(LuaState* L, GUIDropBox*, const char* key, const char* type_name) const override
    {
        L->NoMemberError(type_name, key);
    }
    void Assign(LuaState* L, GUIDropBox* box, const char*, const char*) const override
    {
        InnerList(L, *box).OnSelectionChanged = L->MakeObjectRef(LuaAssignedValue(L));
    }
};

} // namespace

void GUIRegisterDropBoxType(LuaState* L)
{
    GUISetUpControlFamily<DropBoxFamily>(L, [](auto& p) {
        LUA_BIND(p, Enabled, CLuaBind_Accessor<GUIDropBox, PushEnabled, AssignEnabled>);
        LUA_BIND(p, AddEntry, CLuaBind_Method<GUIDropBox, OnList<GUIScript_ListAddEntry>, DropBoxSelf>);
        LUA_BIND(p, RemoveEntry, CLuaBind_Method<GUIDropBox, OnList<GUIScript_ListRemoveEntry>, DropBoxSelf>);
        LUA_BIND(p, Sort, CLuaBind_Method<GUIDropBox, OnList<GUIScript_ListSort>, DropBoxSelf>);
        LUA_BIND(p, FillFromFileSearch,
                 CLuaBind_Method<GUIDropBox, OnList<GUIScript_ListFillFromFileSearch>, DropBoxSelf>);
        LUA_BIND(p, FillFromResolutions,
                 CLuaBind_Method<GUIDropBox, OnList<GUIScript_ListFillFromResolutions>, DropBoxSelf>);
        LUA_BIND(p, SimulateScroll, CLuaBind_Method<GUIDropBox, OnList<GUIScript_ListSimulateScroll>, DropBoxSelf>);
        LUA_BIND(p, GetSelectedEntry,
                 CLuaBind_Method<GUIDropBox, OnList<GUIScript_ListGetSelectedEntry>, DropBoxSelf>);
        LUA_BIND(p, SelectedEntry, CLuaBind_Accessor<GUIDropBox, PushSelectedEntry, AssignSelectedEntry>);
        LUA_BIND(p, Item, CLuaBind_Accessor<GUIDropBox, PushItem>);
        LUA_BIND(p, HeightInLines, CLuaBind_Accessor<GUIDropBox, PushHeightInLines, AssignHeightInLines>);
        LUA_BIND(p, OnSelectionChanged, OnSelectionChangedMember);
    });
}

int GUIScript_CreateDropBox(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    // Six placement numbers, four colours of four numbers each and the font make 23.
    a.Count(23);
    // In order x, y, horizontal and vertical alignment, DepthPos and width; there is no height, as
    // the box derives it from the font.
    int32_t place[6];
    for (int32_t& v : place)
        v = a.Integer();
    const GUIColor background = GUIColorArguments(a);
    const GUIColor border = GUIColorArguments(a);
    const GUIColor scroll_bar = GUIColorArguments(a);
    const GUIColor text = GUIColorArguments(a);
    dxfont* font = GUIFontArgument(L, a);
    // The window owns the new box; the script gets a handle that carries its id.
    GUIDropBox::Create(w, place[0], place[1], place[2], place[3], place[4], place[5], background, border, scroll_bar,
                       text, font)
        .PushSelf(L);
    return 1;
}
