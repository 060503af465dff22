// The "GUIWindow" script type: its members on the binding frame, the
// manager's "CreateWindow" and the window's control constructors.
//
// Every member access and method resolves the window's id again; a window
// that is gone raises "Attempt to access already destroyed GUIWindow". A key
// the window does not read (or write) raises the no-member error, as an
// unknown key does: handlers, images and colours cannot be read back, and
// DepthPos and the methods cannot be written.
#include <memory>
#include <string>

#include "render/raster.h"
#include "render/resources.h"
#include "script/args.h"
#include "script/bind_family.h"
#include "script/bind_value.h"
#include "script/handle_names.h"
#include "ui/gui/gui_button.h"
#include "ui/gui/gui_manager.h"
#include "ui/gui/gui_portrait.h"
#include "ui/gui/gui_script.h"

namespace {

// Shared by the family and GUICheckWindow, so member access and method calls report a vanished
// window with the same text.
constexpr char gone_window[] = "Attempt to access already destroyed GUIWindow";

// Describes the window type to the binding frame. A script value carries only an id, and Find
// turns that id into a window for each use, so a script that keeps a value after the window is
// gone gets GoneMessage and not a dangling pointer.
struct GUIWindowFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = GUIWindow;
    static constexpr const char* TypeName = gui_window_type;
    static constexpr const char* Kind = gui_window_type;
    static constexpr const char* GoneMessage = gone_window;
    static GUIWindow* Find(uint32_t id)
    {
        // Without a current manager there are no windows to find, and the id counts as that of a
        // destroyed window.
        GUIManager* manager = GUIManager::Current();
        return manager ? manager->FindWindow(id) : nullptr;
    }
    // A window keeps no table of properties added by scripts; Data is the member that holds a
    // script's own value.
    static const CLuaObjectRef* CustomPropertiesOf(GUIWindow*) { return nullptr; }
    static constexpr bool NoCustomProperties = true;
    static constexpr bool NumberKeysAsText = true;
};

} // namespace

// Lets the method bindings get their GUIWindow& through GUICheckWindow, so a wrong or vanished
// receiver raises an error before the method body runs. The specialization has to stand before the
// bindings in GUIRegisterWindowType that use it.
template <>
struct LuaSelf<GUIWindow> {
    static GUIWindow* Get(LuaState* L) { return &GUICheckWindow(L); }
};

namespace {

// --- properties ----------------------------------------------------------------------------------

// A member that is read only in the sense of the window's tables: writing it is an unknown key.
template <class Binding>
class ReadOnlyKey : public Binding {
public:
    // Only writing is replaced; reading still goes to the wrapped binding, be it an accessor or a
    // method.
    void Assign(LuaState* L, GUIWindow*, const char* key, const char* type_name) const override
    {
        L->NoMemberError(type_name, key);
    }
};

// A member that can only be written: reading it is an unknown key.
template <void (*Set)(LuaState*, GUIWindow*)>
class WriteOnlyKey : public CLuaBind_Value<GUIWindow> {
public:
    void Push(LuaState* L, GUIWindow*, const char* key, const char* type_name) const override
    {
        L->NoMemberError(type_name, key);
    }
    // Set gets no value argument: it fetches the value being assigned with LuaAssignedValue.
    void Assign(LuaState* L, GUIWindow* w, const char*, const char*) const override { Set(L, w); }
};

void PushWidth(LuaState* L, GUIWindow* w) { L->PushNumber(static_cast<float>(w->width)); }
void PushHeight(LuaState* L, GUIWindow* w) { L->PushNumber(static_cast<float>(w->height)); }

// The body covers the window: it takes each new size too.
void AssignWidth(LuaState* L, GUIWindow* w)
{
    // The body's width is kept equal to the window's, so the surface that takes the mouse events
    // matches the drawn rectangle. During close processing the body may already be gone, and then
    // only the window changes.
    w->width = GUIIntFromValue(LuaAssignedValue(L));
    if (GUIWindowBody* body = w->BodyIfPresent())
        body->width = w->width;
}

void AssignHeight(LuaState* L, GUIWindow* w)
{
    w->height = GUIIntFromValue(LuaAssignedValue(L));
    if (GUIWindowBody* body = w->BodyIfPresent())
        body->height = w->height;
}

// Gives the stored depth, which is ten times the number passed at creation: a window created with
// 3 reads back 30.
void PushDepth(LuaState* L, GUIWindow* w) { L->PushNumber(static_cast<float>(w->depth)); }
void PushData(LuaState* L, GUIWindow* w) { L->PushObjectRef(w->Data); }
void AssignData(LuaState* L, GUIWindow* w) { w->Data = L->MakeObjectRef(LuaAssignedValue(L)); }
void PushAttachToID(LuaState* L, GUIWindow* w) { L->PushHandle(w->AttachToID); }

void AssignAttachToID(LuaState* L, GUIWindow* w)
{
    const LuaValue& v = LuaAssignedValue(L);
    // The tag is tested before the handle part of the value is read. Any value that is not a
    // handle, nil included, stores 0, the value a window starts with, and so ends an attachment.
    w->AttachToID = v.IsHandleValue() ? v.u : 0;
}

// The member is a template argument because WriteOnlyKey takes a plain function pointer, which can
// carry no state: each image gets its own instance.
template <TextureInfo GUIWindow::*Piece>
void AssignPiece(LuaState* L, GUIWindow* w)
{
    (w->*Piece).FromScript(L, LuaAssignedValue(L));
}

// The frame is an array, so here the template argument is the piece's index, one of GUIFramePiece,
// and not a member pointer.
template <int Piece>
void AssignFramePiece(LuaState* L, GUIWindow* w)
{
    w->frame[Piece].FromScript(L, LuaAssignedValue(L));
}

template <std::array<float, 4> GUIWindow::*Color>
void AssignColor(LuaState* L, GUIWindow* w)
{
    w->*Color = GUIColorFromValue(LuaAssignedValue(L));
}

// The handlers live in the body and not in the window, so the member pointer names a field of
// GUIWindowBody.
template <CLuaObjectRef GUIWindowBody::*Handler>
void AssignBodyHandler(LuaState* L, GUIWindow* w)
{
    // A window whose close processing has taken its body out has nothing to call it.
    if (GUIWindowBody* body = w->BodyIfPresent())
        body->*Handler = L->MakeObjectRef(LuaAssignedValue(L));
}

void AssignOnClose(LuaState* L, GUIWindow* w) { w->OnClose = L->MakeObjectRef(LuaAssignedValue(L)); }

// --- methods -------------------------------------------------------------------------------------

int Script_FadeIn(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    a.Count(1);
    // The argument is read before any field changes, so a call that fails on it leaves the window
    // as it was.
    const float seconds = a.Number();
    // A hidden window is shown by the call, as otherwise the fade could not be seen.
    w.Visible = true;
    // Elapsed time counts up from 0 towards the duration. The field defaults, 1 of 1, stand for a
    // fade-in that is over.
    w.fade_in_elapsed = 0.0f;
    w.fade_in_duration = seconds;
    return 0;
}

int Script_FadeOut(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    a.Count(1);
    const float seconds = a.Number();
    w.Visible = true;
    // This one counts down: the remaining time starts equal to the duration, while the default of
    // -1 means that no fade-out runs. The fields of a fade-in are left alone.
    w.fade_out_remaining = seconds;
    w.fade_out_duration = seconds;
    return 0;
}

int Script_Move(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    a.Count(3);
    const int32_t dx = a.Integer();
    const int32_t dy = a.Integer();
    const float seconds = a.Number();
    // A timed move only records the start and the offset, and Tick does the moving. With x = 100,
    // dx = 50 and 2 seconds, x is still 100 on return; with 0 or negative seconds it is 150 at
    // once.
    if (seconds > 0.0f) {
        w.move_dx = dx;
        w.move_dy = dy;
        // The start is the present position, so a new timed move replaces one under way. If x has
        // come from 100 to 125 and another dx of 50 is given, the move ends at 175 and not at 200.
        w.move_start_x = w.x;
        w.move_start_y = w.y;
        w.move_elapsed = 0.0f;
        w.move_duration = seconds;
        // Input is locked for a timed move; the immediate branch leaves InputLocked as it is.
        w.InputLocked = true;
    } else {
        w.x += dx;
        w.y += dy;
    }
    return 0;
}

int Script_Close(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    a.Count(0);
    // This marks the window and runs OnClose but does not destroy it. The manager does that in its
    // close processing, so w is still valid when the call returns.
    w.Close(L);
    return 0;
}

int Script_UnstickAllButtons(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    a.Count(0);
    // The walk goes over a list of ids and looks each one up again, so a control that leaves the
    // window on the way is skipped and the walk does not depend on the control set staying
    // unchanged.
    for (uint32_t id : w.ControlIds())
        if (GUIControl* control = w.FindOwnControl(id))
            control->Unstick();
    return 0;
}

int Script_GetAbsolutePosition(LuaState* L, GUIWindow& w, LuaArgs& a)
{
    a.Count(2);
    const int32_t horizontal = a.Integer();
    const int32_t vertical = a.Integer();
    const POINT size = raster.GetRenderTargetSize();
    int32_t sx = 0;
    int32_t sy = 0;
    w.GetScreenPosition(size.x, size.y, sx, sy); // not placed: the position without the attachment
    // The result is measured from the side the script names. With a target 1024 wide, a window 200
    // wide and sx = 300, Near gives 300, Far gives 724, and the centre gives (1024 - 200) / 2 -
    // 300 = 112, the offset from the centred position.
    int32_t rx = horizontal == GUIAlign_Near ? sx : horizontal == GUIAlign_Far ? size.x - sx : (size.x - w.width) / 2 - sx;
    int32_t ry = vertical == GUIAlign_Near ? sy : vertical == GUIAlign_Far ? size.y - sy : size.y / 2 - sy;
    L->PushNumber(static_cast<float>(rx));
    L->PushNumber(static_cast<float>(ry));
    return 2;
}

// --- the close button ----------------------------------------------------------------------------

// OnPush of a close button: the pressed button's window closes.
int CloseButtonPushed(LuaState* L)
{
    // The window is reached through the control that the handler was called with, so one function
    // serves the close button of every window.
    GUICheckControl(L).Window().Close(L);
    return 0;
}

void AddCloseButton(LuaState* L, GUIWindow& w)
{
    // The offset of -17 from the top puts the 10-pixel button at rows -17 to -7, inside the
    // 24-pixel title strip that lies above the window.
    auto button = std::make_unique<GUIButton>(w, 17, -17, GUIAlign_Far, GUIAlign_Near, 2, 10, 10);
    TextureManager& textures = render_resources().TextureManager;
    GTexture* standard = textures.Get("Art/Interface/StandardWindow");
    // The three images are neighbours of 10 by 10 in one row of the texture: up from 3 to 13, over
    // from 13 to 23, down from 23 to 33.
    button->UpTexture = TextureInfo(standard, 3, 50, 13, 60, true);
    button->DownTexture = TextureInfo(standard, 23, 50, 33, 60, true);
    button->OverTexture = TextureInfo(standard, 13, 50, 23, 60, true);
    textures.Release(standard); // the images hold their own uses
    // The window's BorderColor and font are read as they stand now, so both must be set before
    // this function is called.
    button->InteriorColor = w.BorderColor;
    button->font = w.font;
    // Wrapping the C function as a script value lets the button call it like any handler given by
    // a script.
    button->OnPush = L->MakeObjectRef(LuaValue::CFunction(CloseButtonPushed));
    w.AddControl(std::move(button));
}

} // namespace

dxfont* GUIFontArgument(LuaState* L, LuaArgs& a)
{
    // Peek leaves the argument in place, so a type error still refers to it. Skip moves on only
    // once the font is accepted.
    dxfont* font = GUIFontOf(L, a.Peek());
    if (!font)
        a.TypeError(gui_font_type);
    a.Skip();
    return font;
}

LuaValue GUITableArgument(LuaArgs& a)
{
    // The value is taken before Table checks the argument and moves past it.
    const LuaValue value = a.Peek();
    a.Table();
    return value;
}

std::array<float, 4> GUIColorArguments(LuaArgs& a)
{
    // The alpha comes last: drawing reads index 3 as the alpha.
    std::array<float, 4> color{};
    for (float& c : color)
        c = a.Number();
    return color;
}

int GUIScript_CreateWindow(LuaState* L, GUIManager& manager, LuaArgs& a)
{
    // The 29 are 7 integers, the interior table, 4 + 4 colour numbers, 2 booleans, the text, 4
    // more colour numbers, the font, 4 mouse handlers and the close handler. The reads below must
    // keep this order, since each one takes the next argument.
    a.Count(29);
    // In order: x, y, horizontal and vertical alignment, depth position, width and height, as the
    // GUIWindow constructor takes them.
    int32_t place[7];
    for (int32_t& v : place)
        v = a.Integer();
    const LuaValue interior = GUITableArgument(a);
    const std::array<float, 4> interior_color = GUIColorArguments(a);
    const std::array<float, 4> border_color = GUIColorArguments(a);
    const bool title_strip = a.Boolean();
    const bool close_button = a.Boolean();
    // Copied into a string of its own, so it does not depend on the script's storage while the
    // later arguments are handled.
    const std::string text(a.String());
    const std::array<float, 4> text_color = GUIColorArguments(a);
    dxfont* font = GUIFontArgument(L, a);
    // In order: click, mouse over, mouse not over and drag. There is no argument for OnMouseMove,
    // which a script sets through the property.
    CLuaObjectRef handlers[4];
    for (CLuaObjectRef& handler : handlers)
        handler = a.OptFunction();
    CLuaObjectRef on_close = a.OptFunction();

    // The image is read before the window is built, so an error raised for the table or any
    // argument leaves no half-made window behind.
    TextureInfo interior_image;
    interior_image.FromScript(L, interior);
    auto window = std::make_unique<GUIWindow>(manager, place[0], place[1], place[2], place[3], place[4], place[5],
                                              place[6], title_strip);
    window->interior = std::move(interior_image);
    window->InteriorColor = interior_color;
    window->BorderColor = border_color;
    window->Text = text;
    window->text_color = text_color;
    window->font = font;
    window->OnClose = std::move(on_close);
    GUIWindowBody& body = window->Body();
    body.OnMouseClick = std::move(handlers[0]);
    body.OnMouseOverWindow = std::move(handlers[1]);
    body.OnMouseNotOverWindow = std::move(handlers[2]);
    body.OnMouseDrag = std::move(handlers[3]);
    // This has to follow the assignments of BorderColor and font, which the button takes over, and
    // precede the move into the manager, which empties the local pointer.
    if (close_button)
        AddCloseButton(L, *window);
    // The manager owns the window from here on. The script value is pushed through the reference
    // that AddWindow returns, because the local pointer is empty after the move.
    manager.AddWindow(std::move(window)).PushSelf(L);
    return 1;
}

// Ties each script key to its binding. The wrapper decides the direction: a bare field or a
// two-way accessor can be read and written, ReadOnlyKey refuses writes and WriteOnlyKey refuses
// reads. A new member needs a line here before scripts can reach it.
void GUIRegisterWindowType(LuaState* L)
{
    LuaSetUpFamily<GUIWindowFamily>(L, [](auto& t) {
        constexpr LuaConversion lenient = LuaConversion::lenient;
        auto& p = t.properties;
        LUA_BIND(p, x, CLuaBind_Field<GUIWindow, &GUIWindow::x, false, lenient>);
        LUA_BIND(p, y, CLuaBind_Field<GUIWindow, &GUIWindow::y, false, lenient>);
        LUA_BIND(p, Text, CLuaBind_Field<GUIWindow, &GUIWindow::Text, false, lenient>);
        LUA_BIND(p, Visible, CLuaBind_Field<GUIWindow, &GUIWindow::Visible, false, lenient>);
        LUA_BIND(p, InputLocked, CLuaBind_Field<GUIWindow, &GUIWindow::InputLocked, false, lenient>);
        LUA_BIND(p, StretchInterior, CLuaBind_Field<GUIWindow, &GUIWindow::StretchInterior, false, lenient>);
        // Width and Height go through functions and not straight to the fields, because the body
        // has to take the new size as well.
        LUA_BIND(p, Width, CLuaBind_Accessor<GUIWindow, PushWidth, AssignWidth>);
        LUA_BIND(p, Height, CLuaBind_Accessor<GUIWindow, PushHeight, AssignHeight>);
        LUA_BIND(p, DepthPos, ReadOnlyKey<CLuaBind_Accessor<GUIWindow, PushDepth>>);
        LUA_BIND(p, Data, CLuaBind_Accessor<GUIWindow, PushData, AssignData>);
        LUA_BIND(p, AttachToID, CLuaBind_Accessor<GUIWindow, PushAttachToID, AssignAttachToID>);
        LUA_BIND(p, InteriorTexture, WriteOnlyKey<AssignPiece<&GUIWindow::interior>>);
        LUA_BIND(p, LeftEdgeTexture, WriteOnlyKey<AssignFramePiece<GUIFrame_LeftEdge>>);
        LUA_BIND(p, TopEdgeTexture, WriteOnlyKey<AssignFramePiece<GUIFrame_TopEdge>>);
        LUA_BIND(p, RightEdgeTexture, WriteOnlyKey<AssignFramePiece<GUIFrame_RightEdge>>);
        LUA_BIND(p, BottomEdgeTexture, WriteOnlyKey<AssignFramePiece<GUIFrame_BottomEdge>>);
        LUA_BIND(p, TopLeftCornerTexture, WriteOnlyKey<AssignFramePiece<GUIFrame_TopLeftCorner>>);
        LUA_BIND(p, TopRightCornerTexture, WriteOnlyKey<AssignFramePiece<GUIFrame_TopRightCorner>>);
        LUA_BIND(p, BottomLeftCornerTexture, WriteOnlyKey<AssignFramePiece<GUIFrame_BottomLeftCorner>>);
        LUA_BIND(p, BottomRightCornerTexture, WriteOnlyKey<AssignFramePiece<GUIFrame_BottomRightCorner>>);
        LUA_BIND(p, InteriorColor, WriteOnlyKey<AssignColor<&GUIWindow::InteriorColor>>);
        LUA_BIND(p, BorderColor, WriteOnlyKey<AssignColor<&GUIWindow::BorderColor>>);
        LUA_BIND(p, OnMouseClick, WriteOnlyKey<AssignBodyHandler<&GUIWindowBody::OnMouseClick>>);
        // The script keys OnMouseOver and OnMouseNotOver are shorter than the body's field names,
        // so a search for the key alone misses the fields behind them.
        LUA_BIND(p, OnMouseOver, WriteOnlyKey<AssignBodyHandler<&GUIWindowBody::OnMouseOverWindow>>);
        LUA_BIND(p, OnMouseNotOver, WriteOnlyKey<AssignBodyHandler<&GUIWindowBody::OnMouseNotOverWindow>>);
        LUA_BIND(p, OnMouseDrag, WriteOnlyKey<AssignBodyHandler<&GUIWindowBody::OnMouseDrag>>);
        LUA_BIND(p, OnMouseMove, WriteOnlyKey<AssignBodyHandler<&GUIWindowBody::OnMouseMove>>);
        LUA_BIND(p, OnClose, WriteOnlyKey<AssignOnClose>);

        // Methods are members like the others: reading one gives the callable, and ReadOnlyKey
        // keeps a script from replacing it.
        LUA_BIND(p, FadeIn, ReadOnlyKey<CLuaBind_Method<GUIWindow, Script_FadeIn>>);
        LUA_BIND(p, FadeOut, ReadOnlyKey<CLuaBind_Method<GUIWindow, Script_FadeOut>>);
        LUA_BIND(p, Move, ReadOnlyKey<CLuaBind_Method<GUIWindow, Script_Move>>);
        LUA_BIND(p, Close, ReadOnlyKey<CLuaBind_Method<GUIWindow, Script_Close>>);
        LUA_BIND(p, UnstickAllButtons, ReadOnlyKey<CLuaBind_Method<GUIWindow, Script_UnstickAllButtons>>);
        LUA_BIND(p, GetAbsolutePosition, ReadOnlyKey<CLuaBind_Method<GUIWindow, Script_GetAbsolutePosition>>);
        LUA_BIND(p, CreateButton, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateButton>>);
        LUA_BIND(p, CreateEdit, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateEdit>>);
        LUA_BIND(p, CreateMultilineEdit, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateMultilineEdit>>);
        LUA_BIND(p, CreateCheckBox, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateCheckBox>>);
        LUA_BIND(p, CreateRadial, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateRadial>>);
        LUA_BIND(p, CreateList, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateList>>);
        LUA_BIND(p, CreateStaticText, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateStaticText>>);
        LUA_BIND(p, CreateStaticImage, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateStaticImage>>);
        LUA_BIND(p, CreatePortrait, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreatePortrait>>);
        LUA_BIND(p, CreateShape, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateShape>>);
        LUA_BIND(p, CreateProgressBar, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateProgressBar>>);
        LUA_BIND(p, CreateDropBox, ReadOnlyKey<CLuaBind_Method<GUIWindow, GUIScript_CreateDropBox>>);
    });
}

GUIWindow& GUICheckWindow(LuaState* L)
{
    const LuaValue& self = LuaMemberHandle(L);
    // The type is tested before the lookup, so the id of another kind of handle is not taken for a
    // window's id. Both error calls have to leave the function by raising, since the code after
    // them relies on a matching tag and a window that was found.
    if (!LuaIsHandleTypeNamed(L, self.tag, gui_window_type))
        L->SelfTypeError(gui_window_type);
    GUIWindow* window = GUIWindowFamily::Find(self.u);
    if (!window)
        L->RaiseError(gone_window);
    return *window;
}
