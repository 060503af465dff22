// A mouse cursor of the window system loaded from a file, destroyed when the
// last shared owner lets it go. The script function "SetMouseCursor" keeps one
// per file name in the engine's cursor map; the window procedure shows the
// current one on every mouse move. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/cursor.h"

namespace windows {

class mouse_cursor {
public:
    // Empty when the file is missing or no readable cursor. A name ending in exactly ".cur"
    // goes through the cursor-file loader, any other (".CUR" too) through the image loader.
    static std::shared_ptr<mouse_cursor> load(const std::string& file_name);

    // Takes the cursor over.
    explicit mouse_cursor(HCURSOR handle) : handle_(handle) {}
    ~mouse_cursor();
    mouse_cursor(const mouse_cursor&) = delete;
    mouse_cursor& operator=(const mouse_cursor&) = delete;

    HCURSOR handle() const { return handle_; }

private:
    HCURSOR handle_;
};

} // namespace windows
