#include "ui/gui/gui_button.h"

#include "script/state.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"

void GUIButton::Click(LuaState* L, const GUIClickEvent& e)
{
    if (!Enabled || Greyed > 0.0f)
        return;
    // Compared unsigned: a cursor left of or above the button is outside too.
    const bool inside = static_cast<uint32_t>(e.cursor_x) < static_cast<uint32_t>(width) &&
                        static_cast<uint32_t>(e.cursor_y) < static_cast<uint32_t>(height);
    if (inside && GUIIsPress(e.kind)) {
        pressed = true;
        return;
    }
    const bool pushed = inside && pressed;
    pressed = false;
    if (!pushed)
        return;
    const bool sticks = SticksDown;
    // The handler may close this button: nothing of it is touched once it has run, unless it
    // is still there.
    const uint32_t id = Id();
    GUIWindow& window = Window();
    GUICallHandler(L, OnPush, "OnPush", [this, &e](LuaState* S) {
        PushSelf(S);
        S->PushNewTable()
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
    });
    if (sticks && window.FindOwnControl(id) == this)
        StuckDown = !StuckDown;
}

void GUIButton::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_button_type); }
