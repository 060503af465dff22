/*
 * Builds window messages as id, wParam and lParam and hands them to the Win32 calls. A posted
 * message waits in the queue until a pump such as pump() takes it, while a sent one goes to the
 * window procedure without queueing. The mouse builders share helpers that choose the id and the
 * button flag.
 */
#include "testsupport/messages.h"

#include "platform/window.h"

namespace testsupport {
namespace {

// The caller passes the three ids of one action, so down, up and double click share this switch.
UINT button_message(mouse_button button, UINT left, UINT right, UINT middle)
{
    switch (button) {
    case mouse_button::left: return left;
    case mouse_button::right: return right;
    default: return middle;
    }
}

// The MK_LBUTTON, MK_RBUTTON and MK_MBUTTON bits of a mouse message's wParam.
WPARAM button_flag(mouse_button button)
{
    switch (button) {
    case mouse_button::left: return 0x0001;
    case mouse_button::right: return 0x0002;
    default: return 0x0010;
    }
}

// Repeat count 1 and the key's state bits, as a keyboard would send them.
LPARAM key_lparam(bool up)
{
    // A release also sets bit 30 (key was down) and bit 31 (going up); a press leaves bit 30
    // clear, so it reads as a first press and not as auto-repeat.
    return up ? static_cast<LPARAM>(0xC0000001u) : static_cast<LPARAM>(1);
}

} // namespace

message key_down(int virtual_key) { return {WM_KEYDOWN, static_cast<WPARAM>(virtual_key), key_lparam(false)}; }
message key_up(int virtual_key) { return {WM_KEYUP, static_cast<WPARAM>(virtual_key), key_lparam(true)}; }
message character(int code) { return {WM_CHAR, static_cast<WPARAM>(code), key_lparam(false)}; }
// x goes in the low word and y in the high word: (3, 2) gives 0x00020003.
message mouse_move(int x, int y) { return {WM_MOUSEMOVE, 0, MAKELPARAM(x, y)}; }

message button_down(mouse_button button, int x, int y)
{
    return {button_message(button, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN),
            button_flag(button), MAKELPARAM(x, y)};
}

message button_up(mouse_button button, int x, int y)
{
    // wParam is 0 because the released button no longer counts as held.
    return {button_message(button, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP), 0, MAKELPARAM(x, y)};
}

message double_click(mouse_button button, int x, int y)
{
    return {button_message(button, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK),
            button_flag(button), MAKELPARAM(x, y)};
}

// The delta sits in the high word of wParam: -120 gives 0xFF880000.
message wheel(int delta) { return {WM_MOUSEWHEEL, MAKEWPARAM(0, delta), 0}; }
message activate_app(bool active) { return {WM_ACTIVATEAPP, active ? WPARAM{1} : WPARAM{0}, 0}; }
message close() { return {WM_CLOSE, 0, 0}; }
message destroy() { return {WM_DESTROY, 0, 0}; }

bool post(HWND window, const message& m)
{
    return PostMessageA(window, m.id, m.wparam, m.lparam) != FALSE;
}

LRESULT send(HWND window, const message& m)
{
    return SendMessageA(window, m.id, m.wparam, m.lparam);
}

void post_all(HWND window, const std::vector<message>& messages)
{
    for (const message& m : messages)
        post(window, m);
}

void send_all(HWND window, const std::vector<message>& messages)
{
    for (const message& m : messages)
        send(window, m);
}

void pump()
{
    MSG msg;
    // The null window takes messages for any window of the thread, and the loop ends without
    // waiting once the queue is empty. Messages that handlers post meanwhile are taken too.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace testsupport
