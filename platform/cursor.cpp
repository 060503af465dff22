/*
 * Keeps one process-wide table of cursors under a mutex and answers the cursor calls from it. A
 * load reads the whole file, parses it and has the window backend make its own cursor; only then
 * does it take the lock and store the record under a fresh number, which is the handle. SetCursor
 * and DestroyCursor look the handle up and pass the backend's pointer on, and the test functions
 * at the end read the same records. Stock handles are computed from the resource number and have
 * no file, which is how the code tells them from loaded ones.
 */
#include "platform/cursor.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cursor_file.h"
#include "platform/file.h"
#include "platform/sdl_window.h"
#include "platform/win32_test.h"

namespace {

struct loaded_cursor {
    std::string file; // "" for stock cursors
    std::string loader;
    platform::cursor_image image;
    void* backend = nullptr; // the window backend's cursor, if it made one
};

struct cursor_table {
    std::mutex mutex;
    std::map<uintptr_t, loaded_cursor> cursors;
    // Loaded handles count up from here and reset_cursors does not put the counter back, so a
    // handle from before a reset does not come to name a later cursor.
    uintptr_t next = 0x10000;
    HCURSOR current = nullptr;
    std::vector<HCURSOR> history;
    int display_count = 0;
};

// Never destroyed: cursors held by other static objects are destroyed at exit, in any order.
cursor_table& table()
{
    static cursor_table* instance = new cursor_table;
    return *instance;
}

// On reaching this length the history drops its older half, 2048 entries, in one go, so the cost
// of shifting the vector is paid once in 2048 calls rather than on each one.
constexpr size_t history_limit = 4096;

// The number is read out of the pointer itself: resource 5 gives handle 0x1000005, the same one on
// every call.
HCURSOR stock(const char* name)
{
    // Stock resources keep their number as their handle, above the loaded range's start.
    return reinterpret_cast<HCURSOR>(reinterpret_cast<uintptr_t>(name) | 0x1000000);
}

bool read_whole_file(const char* name, std::string& bytes)
{
    platform::file_status status;
    if (!platform::get_file_status(name, status) || status.is_directory)
        return false;
    std::FILE* file = platform::open_file(name, "rb");
    if (!file)
        return false;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    // A zero read means end of file or an error alike; ferror tells them apart, so a half-read
    // file is refused.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Null for a missing name, an unreadable file or a failed parse; nothing is stored until all steps
// have passed. Reading and parsing run outside the lock, so a slow disk does not hold up other
// cursor calls.
HCURSOR load_cursor_file(const char* file_name, const char* loader)
{
    if (!file_name || !*file_name)
        return nullptr;
    std::string bytes;
    if (!read_whole_file(file_name, bytes))
        return nullptr;
    loaded_cursor cursor;
    std::string error;
    if (!platform::parse_cursor_file(bytes, cursor.image, error))
        return nullptr;
    cursor.file = platform::native_path(file_name);
    cursor.loader = loader;
    cursor.backend = platform::detail::backend_create_cursor(cursor.image);
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t id = t.next++;
    t.cursors[id] = std::move(cursor);
    return reinterpret_cast<HCURSOR>(id);
}

} // namespace

HICON LoadIconA(HINSTANCE instance, const char* name)
{
    if (!name || !IS_INTRESOURCE(name))
        return nullptr;
    return stock(name);
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name)
{
    if (!name || !IS_INTRESOURCE(name))
        return nullptr;
    HCURSOR cursor = stock(name);
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // operator[] makes the record on the first call and finds it again later. Its file stays
    // empty, so DestroyCursor refuses it, and its backend stays null, so SetCursor hands the
    // backend null for it.
    t.cursors[reinterpret_cast<uintptr_t>(cursor)].loader = "LoadCursorA";
    return cursor;
}

HCURSOR LoadCursorFromFileA(const char* file_name)
{
    return load_cursor_file(file_name, "LoadCursorFromFileA");
}

HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int width, int height, UINT flags)
{
    // Only what the engine asks for: a cursor file at its own size.
    if (type != IMAGE_CURSOR || !(flags & LR_LOADFROMFILE) || width != 0 || height != 0 || !name ||
        IS_INTRESOURCE(name))
        return nullptr;
    return reinterpret_cast<HANDLE>(load_cursor_file(name, "LoadImageA"));
}

BOOL DestroyCursor(HCURSOR cursor)
{
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.cursors.find(reinterpret_cast<uintptr_t>(cursor));
    if (it == t.cursors.end() || it->second.file.empty())
        return FALSE; // unknown, or a stock cursor, which is never destroyed
    // The backend is switched away before its cursor object is destroyed, and GetCursor does not
    // go on answering a dead handle.
    if (t.current == cursor) {
        t.current = nullptr;
        platform::detail::backend_set_cursor(nullptr);
    }
    platform::detail::backend_destroy_cursor(it->second.backend);
    t.cursors.erase(it);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    HCURSOR previous = t.current;
    t.current = cursor;
    // An unknown handle still becomes current and is returned by the next call; only the backend
    // gets null for it.
    auto it = t.cursors.find(reinterpret_cast<uintptr_t>(cursor));
    platform::detail::backend_set_cursor(it == t.cursors.end() ? nullptr : it->second.backend);
    // Every mouse move sets the cursor: keep only the recent calls for tests.
    if (t.history.size() >= history_limit)
        t.history.erase(t.history.begin(), t.history.begin() + history_limit / 2);
    t.history.push_back(cursor);
    return previous;
}

HCURSOR GetCursor()
{
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.current;
}

int ShowCursor(BOOL show)
{
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.display_count += show ? 1 : -1;
    return t.display_count;
}

namespace platform::detail {
void reset_cursors()
{
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto& [id, cursor] : t.cursors)
        backend_destroy_cursor(cursor.backend);
    t.cursors.clear();
    t.current = nullptr;
    t.history.clear();
    t.display_count = 0;
}
} // namespace platform::detail

namespace platform::test {
std::vector<HCURSOR> cursor_history()
{
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.history;
}

std::string cursor_file(HCURSOR cursor)
{
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.cursors.find(reinterpret_cast<uintptr_t>(cursor));
    return it == t.cursors.end() ? std::string() : it->second.file;
}

bool cursor_record(HCURSOR cursor, cursor_info& info)
{
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.cursors.find(reinterpret_cast<uintptr_t>(cursor));
    if (it == t.cursors.end())
        return false;
    info.loader = it->second.loader;
    info.width = it->second.image.width;
    info.height = it->second.image.height;
    info.hot_x = it->second.image.hot_x;
    info.hot_y = it->second.image.hot_y;
    return true;
}
} // namespace platform::test
