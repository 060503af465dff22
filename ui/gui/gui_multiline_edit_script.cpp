// The "GUIMultilineEdit" script type's own members and the window's
// "CreateMultilineEdit". Reads and writes on one that is gone raise "Attempt
// to access MultilineEdit that no longer exists"; its methods AppendText and
// ScrollView check their receiver themselves.
#include <cstring>
#include <memory>
#include <string>

#include "script/args.h"
#include "script/handle_names.h"
#include "ui/gui/gui_control_script.h"
#include "ui/gui/gui_multiline_edit.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"

namespace {

constexpr char multiline_edit_kind[] = "MultilineEdit";

// Read even on an edit that is gone, so that the methods' own check names the error.
bool IsMultilineEditMethod(const char* key)
{
    // A method bound below with MultilineEditSelf has to be listed here too, or reading it on a
    // closed edit raises the general error before that check runs.
    return std::strcmp(key, "AppendText") == 0 || std::strcmp(key, "ScrollView") == 0;
}

struct MultilineEditSelf {
    static GUIMultilineEdit* Get(LuaState* L)
    {
        const LuaValue& self = LuaMemberHandle(L);
        if (!LuaIsHandleTypeNamed(L, self.tag, gui_multiline_edit_type))
            L->SelfTypeError(gui_multiline_edit_type);
        GUIManager* manager = GUIManager::Current();
        // The handle holds an id, not a pointer, so a closed edit is simply not found. An id that
        // leads to another kind of control fails the cast and raises the same error.
        auto* edit = manager ? dynamic_cast<GUIMultilineEdit*>(manager->FindControl(self.u)) : nullptr;
        if (!edit)
            L->RaiseError("Attempt to access already destroyed GUIMultilineEdit");
        return edit;
    }
};

int Script_AppendText(LuaState*, GUIMultilineEdit& e, LuaArgs& a)
{
    a.Count(1);
    e.AppendText(std::string(a.String()));
    return 0;
}

int Script_ScrollView(LuaState*, GUIMultilineEdit& e, LuaArgs& a)
{
    a.Count(1);
    // Moves only the view: the caret keeps its place and may end up outside the rows shown.
    e.ScrollToFraction(a.Number());
    return 0;
}

using M = GUIMultilineEdit;

// Gives the plain text, so assigning it back drops the colours and named spans.
void PushText(LuaState* L, M* e) { L->PushString(e->text); }

void AssignText(LuaState* L, M* e)
{
    e->SetText(LuaAssignedText(L));
    // The old caret may lie past the new text, so both ends of the selection go to 0. SetCaret
    // also scrolls to the top, even when the caret was at 0 already.
    e->SetCaret(0);
    e->anchor = e->caret;
    e->anchor_line = e->caret_line;
}

void PushInputLocked(LuaState* L, M* e) { L->PushBoolean(e->InputLocked); }
void AssignInputLocked(LuaState* L, M* e) { e->InputLocked = GUITruth(LuaAssignedValue(L)); }
void PushHeight(LuaState* L, M* e) { L->PushNumber(static_cast<float>(e->height)); }
// Snaps to whole rows, so a script can read back another height than it set: with rows 12 high, 60
// gives 52 / 12 = 4 rows and 56.
void AssignHeight(LuaState* L, M* e) { e->SetHeight(GUIIntFromValue(LuaAssignedValue(L))); }
// Handlers: any value may be stored, nil clears.
void PushOnGotFocus(LuaState* L, M* e) { L->PushObjectRef(e->OnGotFocus); }
void AssignOnGotFocus(LuaState* L, M* e) { e->OnGotFocus = L->MakeObjectRef(LuaAssignedValue(L)); }
void PushOnLostFocus(LuaState* L, M* e) { L->PushObjectRef(e->OnLostFocus); }
void AssignOnLostFocus(LuaState* L, M* e) { e->OnLostFocus = L->MakeObjectRef(LuaAssignedValue(L)); }
void PushOnKeyPressed(LuaState* L, M* e) { L->PushObjectRef(e->OnKeyPressed); }
void AssignOnKeyPressed(LuaState* L, M* e) { e->OnKeyPressed = L->MakeObjectRef(LuaAssignedValue(L)); }
void PushOnSpanClick(LuaState* L, M* e) { L->PushObjectRef(e->OnSpanClick); }
void AssignOnSpanClick(LuaState* L, M* e) { e->OnSpanClick = L->MakeObjectRef(LuaAssignedValue(L)); }

} // namespace

int GUIScript_CreateMultilineEdit(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    // Seven integers, four colours of four numbers, the markup and the font: 7 + 16 + 1 + 1 = 25.
    // The arguments are taken one after another, so the reads below must keep the order scripts
    // pass them in.
    a.Count(25);
    // The seventh is a number of rows, not a height in pixels.
    const std::array<int32_t, 7> place = GUIIntArguments<7>(a);
    const GUIColor background = GUIColorArguments(a);
    const GUIColor border = GUIColorArguments(a);
    const GUIColor bar = GUIColorArguments(a);
    const std::string markup(a.String());
    const GUIColor text_color = GUIColorArguments(a);
    dxfont* font = GUIFontArgument(L, a);
    auto edit = std::make_unique<GUIMultilineEdit>(w, place[0], place[1], place[2], place[3], place[4], place[5],
                                                   place[6], *font);
    edit->background = background;
    edit->border = border;
    edit->scroll_bar.tint = bar;
    edit->text_color = text_color;
    // Needs text_color set first, because SetText hands it to the markup parser.
    edit->SetText(markup);
    // The window takes ownership, so the handle is pushed through the reference AddControl
    // returns; edit is empty by then.
    w.AddControl(std::move(edit)).PushSelf(L);
    return 1;
}

void GUIRegisterMultilineEditType(LuaState* L)
{
    using Family = GUIControlFamilyWithMethods<M, gui_multiline_edit_type, multiline_edit_kind, IsMultilineEditMethod>;
    GUISetUpControlFamily<Family>(L, [](auto& t) {
        LUA_BIND(t, Text, CLuaBind_Accessor<M, PushText, AssignText>);
        LUA_BIND(t, AppendText, CLuaBind_Method<M, Script_AppendText, MultilineEditSelf>);
        LUA_BIND(t, ScrollView, CLuaBind_Method<M, Script_ScrollView, MultilineEditSelf>);
        LUA_BIND(t, InputLocked, CLuaBind_Accessor<M, PushInputLocked, AssignInputLocked>);
        LUA_BIND(t, Height, CLuaBind_Accessor<M, PushHeight, AssignHeight>);
        LUA_BIND(t, OnGotFocus, CLuaBind_Accessor<M, PushOnGotFocus, AssignOnGotFocus>);
        LUA_BIND(t, OnLostFocus, CLuaBind_Accessor<M, PushOnLostFocus, AssignOnLostFocus>);
        LUA_BIND(t, OnKeyPressed, CLuaBind_Accessor<M, PushOnKeyPressed, AssignOnKeyPressed>);
        LUA_BIND(t, OnSpanClick, CLuaBind_Accessor<M, PushOnSpanClick, AssignOnSpanClick>);
    });
}
