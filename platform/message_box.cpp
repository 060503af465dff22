/*
 * Stands in for a dialog by logging it and appending it to a process-wide list, which tests read
 * and reset; a mutex guards the list because boxes may come from several threads.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/win32_test.h"

namespace {

std::mutex boxes_mutex;
std::vector<platform::test::message_box_record> boxes;

} // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    // Null strings become empty ones, since std::string cannot be built from null.
    platform::test::message_box_record box{owner, text ? text : "", caption ? caption : "", type};
    std::fprintf(stderr, "[message box] %s: %s\n", box.caption.c_str(), box.text.c_str());
    std::lock_guard<std::mutex> lock(boxes_mutex);
    boxes.push_back(std::move(box));
    return IDOK;
}

namespace platform::detail {
void reset_message_boxes()
{
    std::lock_guard<std::mutex> lock(boxes_mutex);
    boxes.clear();
}
} // namespace platform::detail

namespace platform::test {
// Returns a copy, so the caller can read it after the lock is released.
std::vector<message_box_record> message_boxes()
{
    std::lock_guard<std::mutex> lock(boxes_mutex);
    return boxes;
}
} // namespace platform::test
