// Window messages for tests, built as Windows would build them, and the two ways
// of delivering them: posted to the queue (the engine's pumps pick them up) or
// sent straight to the window procedure.
#pragma once

#include <vector>

#include "platform/win32_types.h"

namespace testsupport {

struct message {
    UINT id;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
};

message key_down(int virtual_key);
message key_up(int virtual_key);
message character(int code);
message mouse_move(int x, int y);
enum class mouse_button { left, right, middle };
message button_down(mouse_button button, int x, int y);
message button_up(mouse_button button, int x, int y);
message double_click(mouse_button button, int x, int y);
// delta: 120 per notch, negative towards the user.
message wheel(int delta);
message activate_app(bool active);
message close();
message destroy();

bool post(HWND window, const message& m);
LRESULT send(HWND window, const message& m);
void post_all(HWND window, const std::vector<message>& messages);
void send_all(HWND window, const std::vector<message>& messages);

// Takes every queued message of the calling thread, translating and
// dispatching each, the way the engine's pumps do.
void pump();

} // namespace testsupport
