// The "GUIButton" script type's own members and the window's "CreateButton".
// Reads and writes on a button that is gone raise "Attempt to access Button
// that no longer exists"; images, the interior colour, the binding and the
// property names can be written but not read back.
#include <memory>
#include <string>

#include "script/args.h"
#include "script/handle_names.h"
#include "ui/gui/gui_button.h"
#include "ui/gui/gui_control_family.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window.h"

namespace {

// The kind is a template argument, so the lookup in ButtonSelf and the registration below must
// pass the same constant: another array would name a different family.
constexpr char button_kind[] = "Button";

// The receiver of "SimulateClick": a "GUIButton" value naming a button.
struct ButtonSelf {
    static GUIButton* Get(LuaState* L)
    {
        const LuaValue& self = LuaMemberHandle(L);
        // The type is tested before the id is used, because an id is only meaningful for a handle
        // of this type. The code relies on both error calls not returning.
        if (!LuaIsHandleTypeNamed(L, self.tag, gui_button_type))
            L->SelfTypeError(gui_button_type);
        // The handle carries an id, not a pointer, so a script may keep it after the button is
        // gone; the lookup then yields null.
        GUIButton* button = GUIControlFamily<GUIButton, gui_button_type, button_kind>::Find(self.u);
        if (!button)
            L->RaiseError("Attempt to access already destroyed GUIButton");
        return button;
    }
};

// A member that scripts set but cannot read back.
template <void (*Set)(LuaState*, GUIButton*)>
class WriteOnly : public CLuaBind_Value<GUIButton> {
public:
    // The button is not looked at: a read raises the error whatever the member holds.
    void Push(LuaState* L, GUIButton*, const char* key, const char* type_name) const override
    {
        RaiseWriteOnlyMemberError(L, key, type_name);
    }
    void Assign(LuaState* L, GUIButton* b, const char*, const char*) const override { Set(L, b); }
};

// Reading gives the plain text left after parsing, so writing a read value back loses the span
// colours.
void PushText(LuaState* L, GUIButton* b) { L->PushString(b->text); }
// Going through SetText keeps the text and its span maps in step; assigning the string alone would
// leave maps of the old text.
void AssignText(LuaState* L, GUIButton* b) { b->SetText(LuaAssignedText(L)); }
void AssignInteriorColor(LuaState* L, GUIButton* b) { b->InteriorColor = GUIColorFromValue(LuaAssignedValue(L)); }
void PushIsButton(LuaState* L, GUIButton*) { L->PushBoolean(true); }

template <TextureInfo GUIButton::*Image>
void AssignImage(LuaState* L, GUIButton* b)
{
    (b->*Image).FromScript(L, LuaAssignedValue(L));
}

void PushGreyed(LuaState* L, GUIButton* b) { L->PushNumber(b->Greyed); }
void PushGreened(LuaState* L, GUIButton* b) { L->PushNumber(b->Greened); }

// Greyed also takes a boolean: true greys the whole button.
void AssignGreyed(LuaState* L, GUIButton* b)
{
    const LuaValue& v = LuaAssignedValue(L);
    // Numbers are stored as they are, without clamping. Anything that is neither number nor
    // boolean, nil included, counts as 0 and so makes the button clickable again.
    b->Greyed = v.IsNumber() ? v.n : v.tag == LUA_TBOOLEAN ? (v.u != 0 ? 1.0f : 0.0f) : 0.0f;
}

void AssignGreened(LuaState* L, GUIButton* b)
{
    const LuaValue& v = LuaAssignedValue(L);
    // Booleans are not converted here: true gives 0, unlike for Greyed.
    b->Greened = v.IsNumber() ? v.n : 0.0f;
}

void PushOnPush(LuaState* L, GUIButton* b) { L->PushObjectRef(b->OnPush); }
void AssignOnPush(LuaState* L, GUIButton* b) { b->OnPush = L->MakeObjectRef(LuaAssignedValue(L)); }
// One unit serves both bindings, and it is consulted only for a property whose name is set.
void AssignUnitLinkedTo(LuaState* L, GUIButton* b) { b->UnitLinkedTo = LuaAssignedInt(L); }
// Writing an empty name ends the binding, but Greyed keeps the last value it was given.
void AssignGreyedProperty(LuaState* L, GUIButton* b) { b->GreyedPropertyTiedTo = LuaAssignedText(L); }
void AssignGreenedProperty(LuaState* L, GUIButton* b) { b->GreenedPropertyTiedTo = LuaAssignedText(L); }

// A click at the button's centre, or outside it; a disabled button ignores it.
int Script_SimulateClick(LuaState* L, GUIButton& b, LuaArgs& a)
{
    // The order is kind, outside, shift, control. All four are read before the Enabled test, so a
    // disabled button checks its arguments too.
    a.Count(4);
    const int32_t kind = a.Integer();
    const bool outside = a.Boolean();
    const bool shift = a.Boolean();
    const bool control = a.Boolean();
    if (!b.Enabled)
        return 0;
    GUIClickEvent e;
    // The press points stay at the centre even for a click outside; only the cursor moves. Its -1
    // becomes 4294967295 in Click's unsigned comparison and so lies beyond every width.
    for (GUIPoint& p : e.press)
        p = {b.width / 2, b.height / 2};
    e.cursor_x = outside ? -1 : b.width / 2;
    e.cursor_y = outside ? -1 : b.height / 2;
    // One call is one event: to reach OnPush a script simulates a press and then a release, both
    // inside.
    e.kind = kind;
    e.shift = shift;
    e.control = control;
    // The handler run by this call may close the button, so b is not used afterwards.
    b.Click(L, e);
    return 0;
}

} // namespace

void GUIRegisterButtonType(LuaState* L)
{
    GUISetUpControlType<GUIButton, gui_button_type, button_kind>(L, [](auto& p) {
        constexpr LuaConversion lenient = LuaConversion::lenient;
        LUA_BIND(p, Text, CLuaBind_Accessor<GUIButton, PushText, AssignText>);
        LUA_BIND(p, InteriorColor, WriteOnly<AssignInteriorColor>);
        // These fields are written directly, with no side effects: setting StuckDown changes the
        // image shown but runs no OnPush.
        LUA_BIND(p, SticksDown, CLuaBind_Field<GUIButton, &GUIButton::SticksDown, false, lenient>);
        LUA_BIND(p, StuckDown, CLuaBind_Field<GUIButton, &GUIButton::StuckDown, false, lenient>);
        LUA_BIND(p, DoFlash, CLuaBind_Field<GUIButton, &GUIButton::DoFlash, false, lenient>);
        LUA_BIND(p, Enabled, CLuaBind_Field<GUIButton, &GUIButton::Enabled, false, lenient>);
        LUA_BIND(p, IsButton, CLuaBind_Accessor<GUIButton, PushIsButton>);
        // The image members share one setter template, so a further image needs only its
        // TextureInfo member and a line here.
        LUA_BIND(p, BackGroundTexture, WriteOnly<AssignImage<&GUIButton::BackGroundTexture>>);
        LUA_BIND(p, UpTexture, WriteOnly<AssignImage<&GUIButton::UpTexture>>);
        LUA_BIND(p, DownTexture, WriteOnly<AssignImage<&GUIButton::DownTexture>>);
        LUA_BIND(p, OverTexture, WriteOnly<AssignImage<&GUIButton::OverTexture>>);
        LUA_BIND(p, DisabledTexture, WriteOnly<AssignImage<&GUIButton::DisabledTexture>>);
        LUA_BIND(p, BackGroundWidth, CLuaBind_Field<GUIButton, &GUIButton::BackGroundWidth, false, lenient>);
        LUA_BIND(p, BackGroundHeight, CLuaBind_Field<GUIButton, &GUIButton::BackGroundHeight, false, lenient>);
        // While GreyedPropertyTiedTo is set, a value written here lasts only until the next
        // binding update; the same holds for Greened and its property.
        LUA_BIND(p, Greyed, CLuaBind_Accessor<GUIButton, PushGreyed, AssignGreyed>);
        LUA_BIND(p, Greened, CLuaBind_Accessor<GUIButton, PushGreened, AssignGreened>);
        LUA_BIND(p, OnPush, CLuaBind_Accessor<GUIButton, PushOnPush, AssignOnPush>);
        LUA_BIND(p, UnitLinkedTo, WriteOnly<AssignUnitLinkedTo>);
        LUA_BIND(p, GreyedPropertyTiedTo, WriteOnly<AssignGreyedProperty>);
        LUA_BIND(p, GreenedPropertyTiedTo, WriteOnly<AssignGreenedProperty>);
        LUA_BIND(p, SimulateClick, CLuaBind_Method<GUIButton, Script_SimulateClick, ButtonSelf>);
    });
}

int GUIScript_CreateButton(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    // The 27 are 7 integers, the enabled flag, 4 images, 4 colour parts, the text, 4 more colour
    // parts, the alignment, the font, 3 handlers and the data value. They are consumed in order,
    // so the reads below cannot be rearranged.
    a.Count(27);
    // In constructor order: x, y, horizontal and vertical alignment, depth position, width,
    // height.
    int32_t place[7];
    for (int32_t& v : place)
        v = a.Integer();
    const bool enabled = a.Boolean();
    LuaValue images[4];
    for (LuaValue& image : images)
        image = GUITableArgument(a);
    const GUIColor interior = GUIColorArguments(a);
    const std::string text(a.String());
    const GUIColor text_color = GUIColorArguments(a);
    const int32_t text_alignment = a.Integer();
    dxfont* font = GUIFontArgument(L, a);
    CLuaObjectRef on_push = a.OptFunction();
    CLuaObjectRef on_over = a.OptFunction();
    CLuaObjectRef on_not_over = a.OptFunction();
    CLuaObjectRef data = a.Ref();

    // Images are converted only after the whole argument list has been read, so a bad later
    // argument stops the call before this work. Their order is up, down, over, disabled.
    TextureInfo textures[4];
    for (int k = 0; k < 4; ++k)
        textures[k].FromScript(L, images[k]);
    // Construction already registers an id with the manager. The unique_ptr owns the button until
    // the window takes it, and if something throws before that, the destructor removes the id
    // again.
    auto button = std::make_unique<GUIButton>(w, place[0], place[1], place[2], place[3], place[4], place[5], place[6]);
    button->Enabled = enabled;
    button->UpTexture = std::move(textures[0]);
    button->DownTexture = std::move(textures[1]);
    button->OverTexture = std::move(textures[2]);
    button->DisabledTexture = std::move(textures[3]);
    button->InteriorColor = interior;
    // Must precede SetText, which takes the default span colour from it.
    button->text_color = text_color;
    button->SetText(text);
    button->text_alignment = text_alignment;
    button->font = font;
    button->OnPush = std::move(on_push);
    button->OnMouseOver = std::move(on_over);
    button->OnMouseNotOver = std::move(on_not_over);
    button->Data = std::move(data);
    // The local pointer is empty after the move, so the script value is pushed through the
    // reference that AddControl returns.
    w.AddControl(std::move(button)).PushSelf(L);
    return 1;
}
