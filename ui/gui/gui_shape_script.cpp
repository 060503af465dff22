// The "GUIShape" script type: the window method "CreateShape"; a shape has
// only the members every control shares.
#include <memory>

#include "ui/gui/gui_control_script.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_shape.h"
#include "ui/gui/gui_window.h"

namespace {

constexpr char shape_kind[] = "Shape";

} // namespace

int GUIScript_CreateShape(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    a.Count(18);
    const std::array<int32_t, 7> place = GUIIntArguments<7>(a);
    a.Skip(); // any value, not read
    const std::array<float, 4> outline = GUIColorArguments(a);
    const std::array<float, 4> fill = GUIColorArguments(a);
    const bool flag = a.Boolean();
    const float number = a.Number();
    auto shape = std::make_unique<GUIShape>(w, place[0], place[1], place[2], place[3], place[4], place[5], place[6]);
    shape->outline_color = outline;
    shape->fill_color = fill;
    shape->kept_flag = flag || number != 0.0f;
    shape->kept_number = number;
    w.AddControl(std::move(shape)).PushSelf(L);
    return 1;
}

void GUIRegisterShapeType(LuaState* L)
{
    GUISetUpControlType<GUIShape, gui_shape_type, shape_kind>(L);
}
