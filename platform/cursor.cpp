#include "platform/cursor.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/win32_test.h"

namespace {

struct cursor_table {
    std::mutex mutex;
    std::map<uintptr_t, std::string> files; // loaded cursor -> its file; stock ones map to ""
    uintptr_t next = 0x10000;
    HCURSOR current = nullptr;
    std::vector<HCURSOR> history;
    int display_count = 0;
};

cursor_table& table()
{
    static cursor_table instance;
    return instance;
}

constexpr size_t history_limit = 4096;

HCURSOR stock(const char* name)
{
    // Stock resources keep their number as their handle, above the loaded range's start.
    return reinterpret_cast<HCURSOR>(reinterpret_cast<uintptr_t>(name) | 0x1000000);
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
    t.files[reinterpret_cast<uintptr_t>(cursor)] = "";
    return cursor;
}

HCURSOR LoadCursorFromFileA(const char* file_name)
{
    if (!file_name || !*file_name)
        return nullptr;
    platform::file_status status;
    if (!platform::get_file_status(file_name, status) || status.is_directory || status.size == 0)
        return nullptr;
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t id = t.next++;
    t.files[id] = platform::native_path(file_name);
    return reinterpret_cast<HCURSOR>(id);
}

BOOL DestroyCursor(HCURSOR cursor)
{
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.files.find(reinterpret_cast<uintptr_t>(cursor));
    if (it == t.files.end() || it->second.empty())
        return FALSE; // unknown, or a stock cursor, which is never destroyed
    t.files.erase(it);
    if (t.current == cursor)
        t.current = nullptr;
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    cursor_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    HCURSOR previous = t.current;
    t.current = cursor;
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
    t.files.clear();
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
    auto it = t.files.find(reinterpret_cast<uintptr_t>(cursor));
    return it == t.files.end() ? std::string() : it->second;
}
} // namespace platform::test
