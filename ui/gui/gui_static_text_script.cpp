// The "GUIStaticText" script type: the window method "CreateStaticText" and
// the label's members (Text, Wrap, Color).
#include <memory>

#include "ui/gui/gui_control_script.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_static_text.h"
#include "ui/gui/gui_window.h"

namespace {

constexpr char static_text_kind[] = "StaticText";

// Gives the parsed text, not the markup string as it was written.
void PushText(LuaState* L, GUIStaticText* label) { L->PushString(label->text); }
void AssignText(LuaState* L, GUIStaticText* label) { label->SetText(LuaAssignedText(L)); }
void PushWrap(LuaState* L, GUIStaticText* label) { L->PushBoolean(label->Wrap); }
// Stores the mode without a new layout, so a script that changes both writes Wrap before Text.
void AssignWrap(LuaState* L, GUIStaticText* label) { label->Wrap = GUITruth(LuaAssignedValue(L)); }
// The alpha and the shadow's shade are read from Color at each draw and change at once, while the
// text's own colours wait for the next Text write.
void AssignColor(LuaState* L, GUIStaticText* label) { label->Color = GUIColorFromValue(LuaAssignedValue(L)); }

} // namespace

int GUIScript_CreateStaticText(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    // Six place numbers, the markup, four colour parts and the font make 12. No height is read, as
    // the layout computes it.
    a.Count(12);
    const std::array<int32_t, 6> place = GUIIntArguments<6>(a);
    const std::string markup(a.String());
    const std::array<float, 4> color = GUIColorArguments(a);
    dxfont* font = GUIFontArgument(L, a);
    // The label keeps a reference to the font, which must outlive it.
    auto label = std::make_unique<GUIStaticText>(w, place[0], place[1], place[2], place[3], place[4], place[5],
                                                 markup, color, *font);
    w.AddControl(std::move(label)).PushSelf(L);
    return 1;
}

void GUIRegisterStaticTextType(LuaState* L)
{
    GUISetUpControlType<GUIStaticText, gui_static_text_type, static_text_kind>(L, [](auto& t) {
        using S = GUIStaticText;
        LUA_BIND(t, Text, CLuaBind_Accessor<S, PushText, AssignText>);
        LUA_BIND(t, Wrap, CLuaBind_Accessor<S, PushWrap, AssignWrap>);
        LUA_BIND(t, Color, GUIWriteOnlyMember<S, AssignColor>);
    });
}
