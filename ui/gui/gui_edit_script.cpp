// The "GUIEdit" script type's own members and the window's "CreateEdit".
// Reads and writes on one that is gone raise "Attempt to access Edit that no
// longer exists"; its method AppendText checks its receiver itself.
#include <cstring>
#include <memory>
#include <string>

#include "script/args.h"
#include "script/handle_names.h"
#include "ui/gui/gui_control_script.h"
#include "ui/gui/gui_edit.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"

namespace {

constexpr char edit_kind[] = "Edit";

// Read even on an edit that is gone, so that the method's own check names the error.
bool IsEditMethod(const char* key) { return std::strcmp(key, "AppendText") == 0; }

struct EditSelf {
    static GUIEdit* Get(LuaState* L)
    {
        const LuaValue& self = LuaMemberHandle(L);
        if (!LuaIsHandleTypeNamed(L, self.tag, gui_edit_type))
            L->SelfTypeError(gui_edit_type);
        GUIManager* manager = GUIManager::Current();
        auto* edit = manager ? dynamic_cast<GUIEdit*>(manager->FindControl(self.u)) : nullptr;
        if (!edit)
            L->RaiseError("Attempt to access already destroyed GUIEdit");
        return edit;
    }
};

int Script_AppendText(LuaState*, GUIEdit& e, LuaArgs& a)
{
    a.Count(1);
    e.AppendText(std::string(a.String()));
    return 0;
}

void PushText(LuaState* L, GUIEdit* e) { L->PushString(e->text); }
void AssignText(LuaState* L, GUIEdit* e) { e->SetText(LuaAssignedText(L)); }
void PushInputLocked(LuaState* L, GUIEdit* e) { L->PushBoolean(e->InputLocked); }
void AssignInputLocked(LuaState* L, GUIEdit* e) { e->InputLocked = GUITruth(LuaAssignedValue(L)); }
void PushMasked(LuaState* L, GUIEdit* e) { L->PushBoolean(e->Masked); }
void AssignMasked(LuaState* L, GUIEdit* e) { e->Masked = GUITruth(LuaAssignedValue(L)); }
void PushCarrot(LuaState* L, GUIEdit* e) { L->PushNumber(static_cast<float>(e->caret)); }

void AssignCarrot(LuaState* L, GUIEdit* e)
{
    const LuaValue& v = LuaAssignedValue(L);
    const int32_t p = v.tag == LUA_TNUMBER ? GUIIntFromValue(v) : 0;
    e->SetCaret(p == -1 ? e->Length() : p);
    e->anchor = e->caret;
}

// Handlers: any value may be stored, nil clears.
void PushOnGotFocus(LuaState* L, GUIEdit* e) { L->PushObjectRef(e->OnGotFocus); }
void AssignOnGotFocus(LuaState* L, GUIEdit* e) { e->OnGotFocus = L->MakeObjectRef(LuaAssignedValue(L)); }
void PushOnLostFocus(LuaState* L, GUIEdit* e) { L->PushObjectRef(e->OnLostFocus); }
void AssignOnLostFocus(LuaState* L, GUIEdit* e) { e->OnLostFocus = L->MakeObjectRef(LuaAssignedValue(L)); }
void PushOnKeyPressed(LuaState* L, GUIEdit* e) { L->PushObjectRef(e->OnKeyPressed); }
void AssignOnKeyPressed(LuaState* L, GUIEdit* e) { e->OnKeyPressed = L->MakeObjectRef(LuaAssignedValue(L)); }

} // namespace

int GUIScript_CreateEdit(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    a.Count(20);
    const std::array<int32_t, 6> place = GUIIntArguments<6>(a);
    const GUIColor background = GUIColorArguments(a);
    const GUIColor border = GUIColorArguments(a);
    const std::string markup(a.String());
    const GUIColor text_color = GUIColorArguments(a);
    dxfont* font = GUIFontArgument(L, a);
    auto edit = std::make_unique<GUIEdit>(w, place[0], place[1], place[2], place[3], place[4], place[5], *font);
    edit->background = background;
    edit->border = border;
    edit->text_color = text_color;
    edit->SetText(markup);
    w.AddControl(std::move(edit)).PushSelf(L);
    return 1;
}

void GUIRegisterEditType(LuaState* L)
{
    using Family = GUIControlFamilyWithMethods<GUIEdit, gui_edit_type, edit_kind, IsEditMethod>;
    GUISetUpControlFamily<Family>(L, [](auto& t) {
        using E = GUIEdit;
        LUA_BIND(t, Text, CLuaBind_Accessor<E, PushText, AssignText>);
        LUA_BIND(t, AppendText, CLuaBind_Method<E, Script_AppendText, EditSelf>);
        LUA_BIND(t, InputLocked, CLuaBind_Accessor<E, PushInputLocked, AssignInputLocked>);
        LUA_BIND(t, Masked, CLuaBind_Accessor<E, PushMasked, AssignMasked>);
        LUA_BIND(t, Carrot, CLuaBind_Accessor<E, PushCarrot, AssignCarrot>);
        LUA_BIND(t, OnGotFocus, CLuaBind_Accessor<E, PushOnGotFocus, AssignOnGotFocus>);
        LUA_BIND(t, OnLostFocus, CLuaBind_Accessor<E, PushOnLostFocus, AssignOnLostFocus>);
        LUA_BIND(t, OnKeyPressed, CLuaBind_Accessor<E, PushOnKeyPressed, AssignOnKeyPressed>);
    });
}
