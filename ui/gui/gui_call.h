// Calls of script handlers from the GUI.
#pragma once

#include "script/object_ref.h"
#include "script/state.h"
#include "ui/gui/gui_events.h"

template <class PushArguments>
bool GUICallHandler(LuaState* L, const CLuaObjectRef& handler, const char* name, PushArguments push_arguments)
{
    if (handler.IsEmpty())
        return true;
    LuaStackGuard guard(L);
    L->PushObjectRef(handler); // the value is on the stack: the handler may drop its reference
    const int before = L->GetTop();
    push_arguments(L);
    return L->CallFunction(name, L->GetTop() - before, 0) == 0;
}

// The table of a click that click handlers get: the three press points, the cursor, the kind
// and the two modifier flags of the event.
inline void GUIPushClickTable(LuaState* L, const GUIClickEvent& e)
{
    L->PushNewTable()
        .SetNumber("LeftDownX", static_cast<float>(e.press[0].x))
        .SetNumber("LeftDownY", static_cast<float>(e.press[0].y))
        .SetNumber("MiddleDownX", static_cast<float>(e.press[2].x))
        .SetNumber("MiddleDownY", static_cast<float>(e.press[2].y))
        .SetNumber("RightDownX", static_cast<float>(e.press[1].x))
        .SetNumber("RightDownY", static_cast<float>(e.press[1].y))
        .SetNumber("CurX", static_cast<float>(e.cursor_x))
        .SetNumber("CurY", static_cast<float>(e.cursor_y))
        .SetNumber("Type", static_cast<float>(e.kind))
        .SetBoolean("ShiftDown", e.shift)
        .SetBoolean("ControlDown", e.control);
}
