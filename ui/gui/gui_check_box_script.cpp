// The "GUICheckBox" script type's own members and the window's
// "CreateCheckBox" and "CreateRadial" (radials are check boxes too, and their
// values are "GUICheckBox" values). Reads and writes on one that is gone raise
// "Attempt to access CheckBox that no longer exists".
#include <memory>
#include <string>

#include "script/args.h"
#include "ui/gui/gui_check_box.h"
#include "ui/gui/gui_control_family.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"

namespace {

constexpr char check_box_kind[] = "CheckBox";

// A "Checked" write calls no handler and clears no other radial.
void PushChecked(LuaState* L, GUICheckBox* c) { L->PushBoolean(c->Checked); }
void AssignChecked(LuaState* L, GUICheckBox* c) { c->Checked = GUITruth(LuaAssignedValue(L)); }
void PushOnCheckChanged(LuaState* L, GUICheckBox* c) { L->PushObjectRef(c->OnCheckChanged); }
void AssignOnCheckChanged(LuaState* L, GUICheckBox* c) { c->OnCheckChanged = L->MakeObjectRef(LuaAssignedValue(L)); }

// The 19 arguments of both constructors.
int CreateCheckBox(LuaState* L, GUIWindow& w, LuaArgs& a, bool radial)
{
    a.Count(19);
    int32_t place[5];
    for (int32_t& v : place)
        v = a.Integer();
    const GUIColor box = GUIColorArguments(a);
    const GUIColor mark = GUIColorArguments(a);
    const std::string label(a.String());
    const GUIColor text_color = GUIColorArguments(a);
    dxfont* font = GUIFontArgument(L, a);

    auto check = std::make_unique<GUICheckBox>(w, place[0], place[1], place[2], place[3], place[4], radial);
    check->box_color = box;
    check->mark_color = mark;
    check->text_color = text_color;
    check->font = font;
    check->SetLabel(label);
    w.AddControl(std::move(check)).PushSelf(L);
    return 1;
}

} // namespace

void GUIRegisterCheckBoxType(LuaState* L)
{
    GUISetUpControlType<GUICheckBox, gui_check_box_type, check_box_kind>(L, [](auto& p) {
        LUA_BIND(p, Checked, CLuaBind_Accessor<GUICheckBox, PushChecked, AssignChecked>);
        LUA_BIND(p, OnCheckChanged, CLuaBind_Accessor<GUICheckBox, PushOnCheckChanged, AssignOnCheckChanged>);
    });
}

int GUIScript_CreateCheckBox(LuaState* L, GUIWindow& w, LuaArgs& a) { return CreateCheckBox(L, w, a, false); }
int GUIScript_CreateRadial(LuaState* L, GUIWindow& w, LuaArgs& a) { return CreateCheckBox(L, w, a, true); }
