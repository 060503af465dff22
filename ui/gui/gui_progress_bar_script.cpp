// The "GUIProgressBar" script type: the window method "CreateProgressBar" and
// the bar's members (PercentComplete, PropertyTiedTo, UnitLinkedTo and the
// three complete colours).
#include <memory>

#include "ui/gui/gui_control_script.h"
#include "ui/gui/gui_progress_bar.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"

namespace {

// A named array, because a string literal cannot be passed as a template argument.
constexpr char progress_bar_kind[] = "ProgressBar";

void AssignUnitLinkedTo(LuaState* L, GUIProgressBar* bar) { bar->UnitLinkedTo = LuaAssignedInt(L); }

// The member is a template parameter, so one body serves the three colours and each instance is
// still a plain function that GUIWriteOnlyMember can take.
template <std::array<float, 4> GUIProgressBar::*Color>
void AssignColor(LuaState* L, GUIProgressBar* bar)
{
    bar->*Color = GUIColorFromValue(LuaAssignedValue(L));
}

} // namespace

int GUIScript_CreateProgressBar(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    // Seven integers, two colours of four floats and one boolean: 7 + 4 + 4 + 1 = 16. The reads
    // below consume the arguments in script order, so they stay separate statements; inside one
    // call their order would be unspecified.
    a.Count(16);
    const std::array<int32_t, 7> place = GUIIntArguments<7>(a);
    const std::array<float, 4> background = GUIColorArguments(a);
    const std::array<float, 4> fill = GUIColorArguments(a);
    const bool horizontal = a.Boolean();
    auto bar = std::make_unique<GUIProgressBar>(w, place[0], place[1], place[2], place[3], place[4], place[5],
                                                place[6], background, fill, horizontal);
    // The window takes ownership and bar is null after the move, so the push goes through the
    // returned control. The 1 below tells Lua that one result is on the stack.
    w.AddControl(std::move(bar)).PushSelf(L);
    return 1;
}

void GUIRegisterProgressBarType(LuaState* L)
{
    GUISetUpControlType<GUIProgressBar, gui_progress_bar_type, progress_bar_kind>(L, [](auto& t) {
        constexpr LuaConversion lenient = LuaConversion::lenient;
        using B = GUIProgressBar;
        // Bound straight to the field, so a script write is stored unclamped and only the draw
        // limits it.
        LUA_BIND(t, PercentComplete, CLuaBind_Field<B, &B::PercentComplete, false, lenient>);
        LUA_BIND(t, PropertyTiedTo, CLuaBind_Field<B, &B::PropertyTiedTo, false, lenient>);
        LUA_BIND(t, UnitLinkedTo, GUIWriteOnlyMember<B, AssignUnitLinkedTo>);
        LUA_BIND(t, CompleteColor100, GUIWriteOnlyMember<B, AssignColor<&B::CompleteColor100>>);
        LUA_BIND(t, CompleteColor66, GUIWriteOnlyMember<B, AssignColor<&B::CompleteColor66>>);
        LUA_BIND(t, CompleteColor33, GUIWriteOnlyMember<B, AssignColor<&B::CompleteColor33>>);
    });
}
