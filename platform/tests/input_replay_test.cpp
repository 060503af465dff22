// The replay of timed window events: the file's lines become the messages a
// person's mouse and keyboard would post, and the thread-wide pump posts each
// in the pass of its frame.
#include "platform/input_replay.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/backend.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "testsupport/messages.h"
#include "testsupport/temp_dir.h"

namespace {

using testsupport::message;
using testsupport::mouse_button;

// Mouse messages by their point, key messages by their key or character.
bool same(const platform::replay_event& e, const message& m)
{
    // The identifier is compared first because it decides which half of the event counts.
    if (e.message != m.id)
        return false;
    // Only wparam matters for keys and characters. A difference in lparam does not fail the
    // comparison.
    if (m.id == WM_KEYDOWN || m.id == WM_KEYUP || m.id == WM_CHAR)
        return e.wparam == m.wparam;
    // Everything else is compared by its point, focus messages included. The macros sign-extend
    // each 16-bit half, so -20 comes back as -20 and not 65516. The wparam of a mouse message is
    // not looked at.
    return GET_X_LPARAM(e.lparam) == GET_X_LPARAM(m.lparam) && GET_Y_LPARAM(e.lparam) == GET_Y_LPARAM(m.lparam);
}

TEST(InputReplayFile, EveryKindOfLineBecomesTheMessageWindowsWouldPost)
{
    struct row {
        const char* line;
        message expected;
    };
    const row rows[] = {
        {"1 move 10 -20", testsupport::mouse_move(10, -20)},
        {"1 down left 3 4", testsupport::button_down(mouse_button::left, 3, 4)},
        {"1 up right 3 4", testsupport::button_up(mouse_button::right, 3, 4)},
        {"1 dblclick middle 0 0", testsupport::double_click(mouse_button::middle, 0, 0)},
        {"1 down middle 7 8", testsupport::button_down(mouse_button::middle, 7, 8)},
        {"1 keydown 27", {WM_KEYDOWN, 27}},
        {"1 keyup 112", {WM_KEYUP, 112}},
        {"1 char 228", {WM_CHAR, 228}},
        {"1 focus lost", {WM_KILLFOCUS}},
        {"1 focus gained", {WM_SETFOCUS}},
    };
    for (const row& r : rows) {
        // Each line is parsed by itself, so a line that yields no event or two is caught before
        // events[0] is read.
        const auto events = platform::parse_input_replay(r.line, "t");
        ASSERT_EQ(events.size(), 1u) << r.line;
        EXPECT_EQ(events[0].frame, 1);
        EXPECT_TRUE(same(events[0], r.expected)) << r.line;
    }
    // The wheel stands outside the table because its delta is in the high word of wparam, which
    // same() ignores for mouse messages. -240 is two notches of 120 towards the user.
    const auto wheel = platform::parse_input_replay("2 wheel -240 5 6", "t");
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].message, static_cast<UINT>(WM_MOUSEWHEEL));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wparam), -240);
}

TEST(InputReplayFile, BadLinesAreSkippedAndFramesKeepTheFileOrderWithinAFrame)
{
    // Four lines survive: the two moves of frame 3 and the two keys of frame 1. Sorting by frame
    // puts the keys first although they come late in the text.
    const char* text = "# a comment\n"
                       "\n"
                       "3 move 1 1   # after the event\n"
                       "0 move 1 1\n"          // frames start at 1
                       "2 move 1\n"            // a coordinate missing
                       "2 down thumb 1 1\n"    // no such button
                       "2 hover 1 1\n"         // no such event
                       "2 keydown 300\n"       // not a virtual key
                       "2 move 99999 1\n"      // beyond 16 bits
                       "2 char x\n"
                       "2 focus away\n"
                       "2 focus lost now\n"
                       "1 keydown 65\n"
                       "3 move 2 2\n"
                       "1 keyup 65\n";
    const auto events = platform::parse_input_replay(text, "t");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].frame, 1);
    EXPECT_EQ(events[0].message, static_cast<UINT>(WM_KEYDOWN));
    // The key release is the last line of the text, yet it follows its key press directly, ahead
    // of both moves of frame 3.
    EXPECT_EQ(events[1].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(events[2].frame, 3);
    // The two moves share a frame and an identifier, so x tells which came first in the file: 1,
    // then 2.
    EXPECT_EQ(GET_X_LPARAM(events[2].lparam), 1);
    EXPECT_EQ(GET_X_LPARAM(events[3].lparam), 2);
}

TEST(InputReplayFile, ShotFramesAreAscendingOnceEachAndBadOnesLeftOut)
{
    // The x is no number, 0 and -1 lie below the first frame, and the second 5 is a duplicate,
    // which leaves 2, 3 and 5 in rising order.
    EXPECT_EQ(platform::parse_frame_list("S", "5,2,x,5,0,-1,3"), (std::vector<int>{2, 3, 5}));
    EXPECT_TRUE(platform::parse_frame_list("S", nullptr).empty());
    EXPECT_TRUE(platform::parse_frame_list("S", "").empty());
}

// A window procedure is a plain function with no pointer to a test's locals, so the messages are
// gathered here.
std::vector<testsupport::message> received;

LRESULT recording_procedure(HWND window, UINT id, WPARAM wparam, LPARAM lparam)
{
    // Recorded before the default handling, so messages that DefWindowProcA sends in turn come
    // after the one that caused them.
    received.push_back({id, wparam, lparam});
    return DefWindowProcA(window, id, wparam, lparam);
}

TEST(InputReplayPump, EachPassPostsTheEventsOfItsFrameBehindWhatIsQueued)
{
    testsupport::temp_dir folder;
    // Frame 2 has no event, which must show as an empty pass, and frame 9 lies beyond the three
    // passes, so its move must not turn up.
    folder.write("input.txt", "1 move 5 6\n3 down left 5 6\n3 up left 5 6\n9 move 0 0\n");
    const std::string file = folder.file("input.txt");
    // Locals are destroyed in reverse order, so the path text and the folder outlast this entry.
    testsupport::scoped_env replay{"BRX_INPUT_REPLAY", file.c_str()};
    platform::test::reset();
    received.clear();
    WNDCLASSEXA c;
    c.lpfnWndProc = recording_procedure;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "ReplayClass";
    ASSERT_NE(RegisterClassExA(&c), 0);
    HWND w = CreateWindowExA(0, "ReplayClass", "T", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Creating a window already sends messages to its procedure. They are discarded so that the
    // first pass starts from nothing.
    received.clear();
    // Queued by hand before the first pass, so that pass must deliver this move as well as the one
    // of frame 1.
    testsupport::post(w, testsupport::mouse_move(1, 1));
    std::vector<std::vector<UINT>> per_pass;
    for (int pass = 1; pass <= 3; ++pass) {
        testsupport::pump();
        std::vector<UINT> ids;
        // Other window messages may reach the procedure as well. Only the kinds named in the
        // replay file are kept.
        for (const message& m : received)
            if (m.id == WM_MOUSEMOVE || m.id == WM_LBUTTONDOWN || m.id == WM_LBUTTONUP)
                ids.push_back(m.id);
        per_pass.push_back(ids);
        // Without this the next pass would count these messages again.
        received.clear();
    }
    // Pass 1 has the queued move and the replayed one, pass 2 nothing, and pass 3 the press before
    // the release, as in the file.
    EXPECT_EQ(per_pass, (std::vector<std::vector<UINT>>{{WM_MOUSEMOVE, WM_MOUSEMOVE}, {}, {WM_LBUTTONDOWN, WM_LBUTTONUP}}));
    platform::test::reset();
}

} // namespace
