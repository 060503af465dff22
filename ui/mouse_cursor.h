// Stand-in for the interface's mouse cursor until the interface is built: a
// loaded window-system cursor.
#pragma once

#include "platform/cursor.h"

namespace windows {

class mouse_cursor {
public:
    explicit mouse_cursor(HCURSOR handle) : handle_(handle) {}
    HCURSOR handle() const { return handle_; }

private:
    HCURSOR handle_;
};

} // namespace windows
