/*
 * Turns the main window's messages into interface calls, engine flags and changes to the swap
 * chain. WindowProc first deals with window messages and mouse moves, which must work without an
 * interface, then hands unknown messages to Windows, and only then passes input to the handlers
 * that need a GInterface. Two pieces of state in app_state link one message to a later one:
 * ctrl_down picks the Ctrl shortcuts, and the three double flags turn a button's next release into
 * a double click.
 */
#include "app/window_proc.h"

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "platform/cursor.h"
#include "platform/window.h"
#include "render/raster.h"
#include "scenario/scenario.h"
#include "ui/interface.h"
#include "ui/gui/mouse_cursor.h"

#include <mutex>

namespace {

constexpr int vk_ctrl_x = 'X';
constexpr int vk_ctrl_c = 'C';
constexpr int vk_ctrl_v = 'V';

bool is_digit_key(int key) { return key >= '0' && key <= '9'; }

// Modifiers only set flags. Letters send just KeyDown here, as their KeyPressed comes later with
// WM_CHAR, while special keys and Ctrl+digits send both at once, KeyPressed first.
void OnKeyDown(GInterface& ui, int key)
{
    if (key == VK_SHIFT) {
        ui.GUI().shift_held = true;
    } else if (key == VK_CONTROL) {
        ui.GUI().ctrl_held = true;
        app_state.ctrl_down = true;
    } else if (IsSpecialKey(key)) {
        ui.KeyPressed(special_key_base + key);
        ui.KeyDown(special_key_base + key);
    } else if (is_digit_key(key)) {
        // Without Ctrl the digit arrives as a typed character instead.
        if (app_state.ctrl_down) {
            // Digits map onto consecutive codes: key '5' gives key_ctrl_digit_base + 5.
            ui.KeyPressed(key_ctrl_digit_base + key - '0');
            ui.KeyDown(key_ctrl_digit_base + key - '0');
        }
    } else {
        ui.KeyDown(key);
    }
}

void OnKeyUp(GInterface& ui, int key)
{
    if (key == VK_SHIFT) {
        ui.GUI().shift_held = false;
    } else if (key == VK_CONTROL) {
        ui.GUI().ctrl_held = false;
        app_state.ctrl_down = false;
    } else if (IsSpecialKey(key)) {
        ui.KeyUp(special_key_base + key);
    } else {
        // Cut, copy and paste fire on release and need Ctrl to be down still; if Ctrl comes up
        // first, only the plain KeyUp follows. That KeyUp is sent in each case, so Ctrl+5 releases
        // both its shortcut code and the key itself.
        if (app_state.ctrl_down) {
            if (key == vk_ctrl_x)
                ui.KeyPressed(key_cut);
            else if (key == vk_ctrl_c)
                ui.KeyPressed(key_copy);
            else if (key == vk_ctrl_v)
                ui.KeyPressed(key_paste);
            else if (is_digit_key(key))
                ui.KeyUp(key_ctrl_digit_base + key - '0');
        }
        ui.KeyUp(key);
    }
    // Kept outside the chain above, because F1 and F5 are special keys and have already taken that
    // branch.
    if (key == VK_F1)
        raster.SaveScreenshot();
    if (key == VK_F5 && app_state.ctrl_down)
        ++engine().debug_view_index;
}

// The keys held now come up elsewhere, where this window never hears of it: let them go here,
// or the camera keys would go on moving the view and Shift and Control stay held.
void OnKillFocus()
{
    // Reset before the null check, since this flag exists even when there is no interface.
    app_state.ctrl_down = false;
    if (!the_interface)
        return;
    the_interface->GUI().shift_held = false;
    the_interface->GUI().ctrl_held = false;
    the_interface->ReleaseHeldKeys();
}

POINT back_buffer_point(LPARAM lparam)
{
    // The macros read signed halves of lparam, so points left of or above the client area stay
    // negative.
    return raster.WindowToBackBuffer(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
}

void OnMouseMove(LPARAM lparam)
{
    POINT p = back_buffer_point(lparam);
    if (the_interface)
        the_interface->GUI().MouseMove(the_interface, p.x, p.y);
    // Runs with or without an interface. The window class has no cursor of its own, so it is set
    // on each move.
    if (const auto& cursor = engine().current_cursor)
        SetCursor(cursor->handle());
}

void clear_double_clicks()
{
    app_state.left_double = false;
    app_state.middle_double = false;
    app_state.right_double = false;
}

void OnButtonDown(GInterface& ui, int kind, LPARAM lparam)
{
    POINT p = back_buffer_point(lparam);
    ui.GUI().MouseButton(&ui, kind, p.x, p.y);
    clear_double_clicks();
}

void OnButtonUp(GInterface& ui, bool was_double, int up_kind, int double_kind, LPARAM lparam)
{
    POINT p = back_buffer_point(lparam);
    // was_double is a copy taken before the flags are cleared on the next line.
    ui.GUI().MouseButton(&ui, was_double ? double_kind : up_kind, p.x, p.y);
    clear_double_clicks();
}

// double_flag refers to the button's own flag in app_state. The press goes out as an ordinary one,
// and the flag waits for OnButtonUp to read it.
void OnDoubleClick(GInterface& ui, int kind, bool& double_flag, LPARAM lparam)
{
    POINT p = back_buffer_point(lparam);
    ui.GUI().MouseButton(&ui, kind, p.x, p.y);
    double_flag = true;
}

void OnMouseWheel(GInterface& ui, WPARAM wparam)
{
    // Signed: scrolling towards the user gives a negative delta, such as -240 for two notches.
    const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
    ui.CallHook("OnMouseWheelScroll", std::to_string(delta),
                [delta](LuaState* state) { state->PushNumber(static_cast<float>(delta)); });
}

void OnSize()
{
    if (!raster.device || !raster.device->swap_chain ||
        raster.mode == Raster::mode_fake_fullscreen)
        return;
    dxswap_chain& swap_chain = *raster.device->swap_chain;
    // 0,0 means "use the client area's size"; width and height hold the new size afterwards, and
    // the depth buffer is rebuilt from them so that the two match.
    swap_chain.resize_buffers(0, 0);
    if (raster.default_depth_buffer)
        raster.device->recreate_depth_stencil(raster.default_depth_buffer, 1, swap_chain.width,
                                              swap_chain.height);
}

// The keyboard and mouse messages this procedure handles itself.
bool is_input_message(UINT message)
{
    // The range works because the down, up and double-click messages of the left, right and middle
    // buttons are numbered consecutively. WM_MOUSEMOVE lies just below it and has been handled
    // earlier.
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR ||
           (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) || message == WM_MOUSEWHEEL;
}

} // namespace

bool IsSpecialKey(int key)
{
    switch (key) {
    case VK_PAUSE:
    case VK_ESCAPE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_DELETE:
        return true;
    default:
        return key >= VK_F1 && key <= VK_F9;
    }
}

int TypedCharacterCode(int character)
{
    // 848 is 1040 - 192, the distance from the first moved letter to its Unicode place; the last
    // one, 255, becomes 1103.
    return character < 192 ? character : character + 848;
}

void OnActivateApp(bool active)
{
    // Recorded before the device check, so the flag and the music follow activation even when
    // there is nothing to draw on.
    engine().window_active = active;
    if (the_scenario)
        the_scenario->MuteMusic(!active);
    if (!raster.device || !raster.device->swap_chain)
        return;
    if (!active) {
        raster.SuspendFullScreen();
        return;
    }
    float width = 0.0f;
    float height = 0.0f;
    main_local_saved_data().get_float("ScreenResolutionX", width);
    main_local_saved_data().get_float("ScreenResolutionY", height);
    // The casts drop fractions, so a saved 1600.9 asks for 1600.
    raster.ResumeFullScreen(static_cast<int>(width), static_cast<int>(height));
}

LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        app_state.quit = true;
        return 0;
    case WM_CLOSE:
        // DestroyWindow sends WM_DESTROY before it returns, and that is what sets quit.
        DestroyWindow(window);
        return 0;
    case WM_ERASEBKGND:
        // A nonzero answer tells Windows the background is done, so it does not paint over the
        // picture between frames.
        return 1;
    case WM_KILLFOCUS:
        OnKillFocus();
        return 0;
    case WM_SIZE:
        OnSize();
        return 0;
    case WM_ACTIVATEAPP:
        OnActivateApp(wparam != 0);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(lparam);
        return 0;
    default:
        break;
    }
    if (!is_input_message(message))
        return DefWindowProcA(window, message, wparam, lparam);
    // Input is swallowed here and not passed on to Windows; the handlers below can rely on a live
    // interface.
    if (!the_interface)
        return 0;
    GInterface& ui = *the_interface;
    int key = static_cast<int>(wparam);
    switch (message) {
    case WM_KEYDOWN:
        OnKeyDown(ui, key);
        return 0;
    case WM_KEYUP:
        OnKeyUp(ui, key);
        return 0;
    case WM_CHAR:
        ui.KeyPressed(TypedCharacterCode(key));
        return 0;
    case WM_LBUTTONDOWN:
        OnButtonDown(ui, LeftDown, lparam);
        return 0;
    case WM_RBUTTONDOWN:
        OnButtonDown(ui, RightDown, lparam);
        return 0;
    case WM_MBUTTONDOWN:
        OnButtonDown(ui, MiddleDown, lparam);
        return 0;
    case WM_LBUTTONUP:
        OnButtonUp(ui, app_state.left_double, LeftUp, LeftDouble, lparam);
        return 0;
    case WM_RBUTTONUP:
        OnButtonUp(ui, app_state.right_double, RightUp, RightDouble, lparam);
        return 0;
    case WM_MBUTTONUP:
        OnButtonUp(ui, app_state.middle_double, MiddleUp, MiddleDouble, lparam);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnDoubleClick(ui, LeftDown, app_state.left_double, lparam);
        return 0;
    case WM_RBUTTONDBLCLK:
        OnDoubleClick(ui, RightDown, app_state.right_double, lparam);
        return 0;
    case WM_MBUTTONDBLCLK:
        OnDoubleClick(ui, MiddleDown, app_state.middle_double, lparam);
        return 0;
    case WM_MOUSEWHEEL:
        OnMouseWheel(ui, wparam);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}
