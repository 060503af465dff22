/*
 * Loads a cursor file through one of two system calls, picked by the extension, and wraps the
 * handle in a shared owner. A failed load gives an empty pointer, not an object.
 */
#include "ui/gui/mouse_cursor.h"

#include "util/path.h"

namespace windows {

std::shared_ptr<mouse_cursor> mouse_cursor::load(const std::string& file_name)
{
    HCURSOR handle = nullptr;
    if (stx::path::extension(file_name) == ".cur")
        handle = LoadCursorFromFileA(file_name.c_str());
    else
        handle = reinterpret_cast<HCURSOR>(
            LoadImageA(nullptr, file_name.c_str(), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_LOADFROMFILE));
    if (!handle)
        return nullptr;
    return std::make_shared<mouse_cursor>(handle);
}

mouse_cursor::~mouse_cursor()
{
    if (handle_)
        DestroyCursor(handle_);
}

} // namespace windows
