// The control types' script members: one family per control type on the
// binding frame, each reading its own members first and then the members all
// control types share (position, size, depth, flags, handlers and the
// methods Close, Move, Focus and GetMovingPos).
//
// Property access on a value whose control is gone raises "Attempt to access
// <Kind> that no longer exists" (Kind: the type name without "GUI"); the
// shared methods check their receiver as any control and raise "Attempt to
// access already destroyed GUIControl".
#include <algorithm>
#include <cstring>
#include <limits>

#include "script/args.h"
#include "script/bind_family.h"
#include "script/bind_value.h"
#include "script/handle_names.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_control_family.h"
#include "ui/gui/gui_manager.h"
#include "ui/gui/gui_portrait.h"
#include "ui/gui/gui_script.h"

namespace {

// The control type names, in registration order.
constexpr char portrait_type[] = "GUIPortrait";

constexpr const char* control_types[] = {gui_button_type,       gui_edit_type,        gui_multiline_edit_type,
                                         gui_check_box_type,    gui_list_type,        gui_static_text_type,
                                         gui_static_image_type, portrait_type,        gui_shape_type,
                                         gui_progress_bar_type, gui_drop_box_type};

constexpr const char* shared_methods[] = {"Close", "Move", "Focus", "GetMovingPos"};

bool IsControlType(LuaState* L, int tag)
{
    const char* name = LuaHandleTypeName(L, tag);
    if (!name)
        return false;
    return std::any_of(std::begin(control_types), std::end(control_types),
                       [name](const char* type) { return std::strcmp(type, name) == 0; });
}

// The receiver of the shared methods.
struct GUIControlSelf {
    static GUIControl* Get(LuaState* L) { return &GUICheckControl(L); }
};

// --- shared properties ---------------------------------------------------------------------------

void PushDepthPos(LuaState* L, GUIControl* c) { L->PushNumber(static_cast<float>(c->depth / 10)); }

void AssignDepthPos(LuaState* L, GUIControl* c)
{
    const int64_t depth = static_cast<int64_t>(GUIIntFromValue(LuaAssignedValue(L))) * 10;
    c->depth = static_cast<int32_t>(std::clamp<int64_t>(depth, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
}

void PushTruePos(LuaState* L, GUIControl* c)
{
    int32_t px = 0;
    int32_t py = 0;
    c->PositionInWindow(c->Window().width, c->Window().height, px, py);
    L->PushNewTable().SetNumber("x", static_cast<float>(px)).SetNumber("y", static_cast<float>(py));
}

void PushParent(LuaState* L, GUIControl* c) { c->Window().PushSelf(L); }

template <CLuaObjectRef GUIControl::*Ref>
void PushRef(LuaState* L, GUIControl* c)
{
    L->PushObjectRef(c->*Ref);
}

template <CLuaObjectRef GUIControl::*Ref>
void AssignRef(LuaState* L, GUIControl* c)
{
    c->*Ref = L->MakeObjectRef(LuaAssignedValue(L));
}

// Handlers that scripts set but cannot read back.
template <CLuaObjectRef GUIControl::*Ref>
class WriteOnlyRef : public CLuaBind_Value<GUIControl> {
public:
    void Push(LuaState* L, GUIControl*, const char* key, const char* type_name) const override
    {
        RaiseWriteOnlyMemberError(L, key, type_name);
    }
    void Assign(LuaState* L, GUIControl* c, const char*, const char*) const override { AssignRef<Ref>(L, c); }
};

// --- shared methods ------------------------------------------------------------------------------

int Script_Close(LuaState* L, GUIControl& control, LuaArgs& a)
{
    a.Count(0);
    GUIWindow& window = control.Window();
    if (!window.Holds(control))
        return 0; // taken out by its window's close processing, which calls its OnClose
    const uint32_t id = control.Id();
    // The handler is taken out first: a Close from inside it finds none to call again.
    const CLuaObjectRef handler = std::move(control.OnClose);
    control.OnClose = CLuaObjectRef();
    GUICallHandler(L, handler, "OnClose", [&control](LuaState* S) { control.PushSelf(S); });
    // The handler may have closed it already, or closed its window and had it processed.
    if (GUIControl* still = window.FindOwnControl(id))
        window.TakeControl(*still);
    return 0;
}

int Script_Move(LuaState* L, GUIControl& c, LuaArgs& a)
{
    a.Count(3);
    const float dx = a.Number();
    const float dy = a.Number();
    const float seconds = a.Number();
    if (!(seconds >= 0.0f))
        return 0;
    // The part of a running move that has passed becomes the control's place.
    int32_t settled_x = 0;
    int32_t settled_y = 0;
    c.MovingPosition(settled_x, settled_y);
    c.x = settled_x;
    c.y = settled_y;
    if (seconds > 0.0f) {
        c.move_dx = dx;
        c.move_dy = dy;
        c.move_elapsed = 0.0f;
        c.move_duration = seconds;
        return 0;
    }
    c.x += GUIIntFromValue(LuaValue::Number(dx));
    c.y += GUIIntFromValue(LuaValue::Number(dy));
    c.move_dx = 0.0f;
    c.move_dy = 0.0f;
    c.move_elapsed = 0.0f;
    c.move_duration = -1.0f;
    return 0;
}

int Script_GetMovingPos(LuaState* L, GUIControl& c, LuaArgs& a)
{
    a.Count(0);
    int32_t mx = 0;
    int32_t my = 0;
    c.MovingPosition(mx, my);
    L->PushNumber(static_cast<float>(mx));
    L->PushNumber(static_cast<float>(my));
    return 2;
}

int Script_Focus(LuaState* L, GUIControl& c, LuaArgs& a)
{
    a.Count(0);
    c.Window().SetFocusedControl(L, &c);
    return 0;
}

} // namespace

const LuaInterfacePropertyManager<GUIControl>& GUISharedControlMembers()
{
    static LuaInterfacePropertyManager<GUIControl> t;
    if (t.Count() > 0)
        return t;
    constexpr LuaConversion lenient = LuaConversion::lenient;
    LUA_BIND(t, x, CLuaBind_Field<GUIControl, &GUIControl::x, false, lenient>);
    LUA_BIND(t, y, CLuaBind_Field<GUIControl, &GUIControl::y, false, lenient>);
    LUA_BIND(t, Width, CLuaBind_Field<GUIControl, &GUIControl::width, false, lenient>);
    LUA_BIND(t, Height, CLuaBind_Field<GUIControl, &GUIControl::height, false, lenient>);
    LUA_BIND(t, DepthPos, CLuaBind_Accessor<GUIControl, PushDepthPos, AssignDepthPos>);
    LUA_BIND(t, Visible, CLuaBind_Field<GUIControl, &GUIControl::Visible, false, lenient>);
    LUA_BIND(t, ShadowText, CLuaBind_Field<GUIControl, &GUIControl::ShadowText, false, lenient>);
    LUA_BIND(t, TruePos, CLuaBind_Accessor<GUIControl, PushTruePos>);
    LUA_BIND(t, Parent, CLuaBind_Accessor<GUIControl, PushParent>);
    LUA_BIND(t, OnClose,
             CLuaBind_Accessor<GUIControl, PushRef<&GUIControl::OnClose>, AssignRef<&GUIControl::OnClose>>);
    LUA_BIND(t, Data, CLuaBind_Accessor<GUIControl, PushRef<&GUIControl::Data>, AssignRef<&GUIControl::Data>>);
    LUA_BIND(t, OnMouseOver, WriteOnlyRef<&GUIControl::OnMouseOver>);
    LUA_BIND(t, OnMouseNotOver, WriteOnlyRef<&GUIControl::OnMouseNotOver>);
    LUA_BIND(t, Close, CLuaBind_Method<GUIControl, Script_Close, GUIControlSelf>);
    LUA_BIND(t, Move, CLuaBind_Method<GUIControl, Script_Move, GUIControlSelf>);
    LUA_BIND(t, Focus, CLuaBind_Method<GUIControl, Script_Focus, GUIControlSelf>);
    LUA_BIND(t, GetMovingPos, CLuaBind_Method<GUIControl, Script_GetMovingPos, GUIControlSelf>);
    return t;
}

namespace {

constexpr char portrait_kind[] = "Portrait";

} // namespace

void GUIRegisterControlTypes(LuaState* L)
{
    GUIRegisterButtonType(L);
    GUIRegisterEditType(L);
    GUIRegisterMultilineEditType(L);
    GUIRegisterCheckBoxType(L);
    GUIRegisterListType(L); // with its entries' type
    GUIRegisterStaticTextType(L);
    GUIRegisterStaticImageType(L);
    GUISetUpControlType<GUIPortrait, portrait_type, portrait_kind>(L, GUIPortraitMembers);
    GUIRegisterShapeType(L);
    GUIRegisterProgressBarType(L);
    GUIRegisterDropBoxType(L);
}

bool GUIIsSharedControlMethod(const char* key)
{
    return std::any_of(std::begin(shared_methods), std::end(shared_methods),
                       [key](const char* name) { return std::strcmp(name, key) == 0; });
}

GUIControl& GUICheckControl(LuaState* L)
{
    const LuaValue& self = LuaMemberHandle(L);
    if (!IsControlType(L, self.tag))
        L->SelfTypeError("GUIControl");
    GUIManager* manager = GUIManager::Current();
    GUIControl* control = manager ? manager->FindControl(self.u) : nullptr;
    if (!control)
        L->RaiseError("Attempt to access already destroyed GUIControl");
    return *control;
}

void GUIPushControl(LuaState* L, const GUIControl& control, const char* type_name)
{
    const int tag = LuaFindHandleTag(L, type_name);
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(control.Id(), tag);
}
