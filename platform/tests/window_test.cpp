#include "platform/window.h"
#include "platform/backend.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32_test.h"
#include "testsupport/messages.h"
#include "testsupport/temp_dir.h"

namespace {

using testsupport::message;

struct received {
    HWND window;
    UINT id;
    WPARAM wparam;
    LPARAM lparam;
    bool operator==(const received&) const = default;
};

std::vector<received> log_of_messages;

LRESULT recording_procedure(HWND window, UINT id, WPARAM wparam, LPARAM lparam)
{
    log_of_messages.push_back({window, id, wparam, lparam});
    if (id == WM_DESTROY)
        DestroyWindow(window); // a second destroy from inside must be refused, not recurse
    return DefWindowProcA(window, id, wparam, lparam);
}

std::vector<UINT> ids(const std::vector<received>& messages)
{
    std::vector<UINT> result;
    for (const received& m : messages)
        result.push_back(m.id);
    return result;
}

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::test::reset();
        log_of_messages.clear();
        WNDCLASSEXA c;
        c.lpfnWndProc = recording_procedure;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "TestClass";
        ASSERT_NE(RegisterClassExA(&c), 0);
    }
    void TearDown() override { platform::test::reset(); }

    HWND create()
    {
        HWND w = CreateWindowExA(0, "testclass", "T", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        log_of_messages.clear();
        return w;
    }
};

TEST_F(Window, ClassesAreFoundWithoutRegardToCaseAndRegisteredOnce)
{
    WNDCLASSEXA found;
    EXPECT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), "TESTCLASS", &found));
    EXPECT_STREQ(found.lpszClassName, "TestClass");
    EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), "Other", &found));
    WNDCLASSEXA again;
    again.lpfnWndProc = recording_procedure;
    again.lpszClassName = "testCLASS";
    EXPECT_EQ(RegisterClassExA(&again), 0);
    EXPECT_EQ(CreateWindowExA(0, "Other", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST_F(Window, DestroySendsDestroyOnceAndDropsEverythingAfter)
{
    HWND w = create();
    ASSERT_TRUE(testsupport::post(w, testsupport::key_down('A')));
    MSG stale;
    ASSERT_TRUE(PeekMessageA(&stale, w, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(testsupport::post(w, testsupport::mouse_move(1, 2)));

    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_EQ(ids(log_of_messages), std::vector<UINT>{WM_DESTROY});
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_TRUE(platform::test::queued_messages().empty());

    log_of_messages.clear();
    EXPECT_FALSE(testsupport::post(w, testsupport::close()));
    EXPECT_EQ(testsupport::send(w, testsupport::close()), 0);
    EXPECT_EQ(DispatchMessageA(&stale), 0);
    EXPECT_TRUE(log_of_messages.empty());
}

TEST_F(Window, CloseThroughTheDefaultProcedureDestroys)
{
    HWND w = create();
    testsupport::post(w, testsupport::close());
    testsupport::pump();
    EXPECT_EQ(ids(log_of_messages), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(Window, ShowMaximisedActivatesTheApplicationAndSizes)
{
    HWND w = create();
    ShowWindow(w, SW_SHOWMAXIMIZED);
    ASSERT_EQ(log_of_messages.size(), 2u);
    EXPECT_EQ(log_of_messages[0], (received{w, WM_ACTIVATEAPP, 1, 0}));
    EXPECT_EQ(log_of_messages[1], (received{w, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1920, 1080)}));
    EXPECT_EQ(GetActiveWindow(), w);

    log_of_messages.clear();
    ShowWindow(w, SW_SHOWMAXIMIZED); // nothing changes, nothing is sent
    EXPECT_TRUE(log_of_messages.empty());

    platform::test::set_client_size(w, 800, 600);
    EXPECT_EQ(log_of_messages.back(), (received{w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600)}));
    RECT r;
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);

    log_of_messages.clear();
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_EQ(ids(log_of_messages), (std::vector<UINT>{WM_ACTIVATEAPP, WM_SIZE}));
    EXPECT_EQ(log_of_messages[0].wparam, 0u);
    EXPECT_EQ(platform::test::show_commands(w),
              (std::vector<int>{SW_SHOWMAXIMIZED, SW_SHOWMAXIMIZED, SW_MINIMIZE}));
}

TEST_F(Window, WindowFilterLeavesOtherMessagesButSeesQuit)
{
    HWND a = create();
    HWND b = create();
    testsupport::post(b, testsupport::key_down('B'));
    testsupport::post(a, testsupport::key_down('A'));
    PostQuitMessage(3);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, WPARAM{'A'});
    ASSERT_TRUE(PeekMessageA(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, a, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, b);
}

TEST_F(Window, MessagesPostedOnAnotherThreadGoToTheOwnersQueue)
{
    HWND w = create();
    std::thread other([w] {
        testsupport::post(w, testsupport::character('x'));
        MSG msg;
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)); // its own queue is empty
    });
    other.join();
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_CHAR);
}

TEST_F(Window, TranslateMakesCharactersAsAUsLayoutDoes)
{
    struct Case {
        std::vector<int> held;
        int key;
        int expected; // 0: no character
    };
    const Case cases[] = {
        {{}, 'A', 'a'},
        {{VK_SHIFT}, 'A', 'A'},
        {{VK_CONTROL}, 'C', 3},
        {{}, '5', '5'},
        {{VK_SHIFT}, '5', '%'},
        {{VK_CONTROL}, '5', 0},
        {{}, VK_SPACE, ' '},
        {{}, VK_RETURN, '\r'},
        {{}, VK_BACK, '\b'},
        {{}, VK_ESCAPE, 27},
        {{VK_SHIFT}, VK_OEM_2, '?'},
        {{}, VK_NUMPAD0 + 7, '7'},
        {{}, VK_F1, 0},
        {{}, VK_LEFT, 0},
        {{}, VK_SHIFT, 0},
    };
    for (const Case& c : cases) {
        platform::test::reset();
        WNDCLASSEXA wc;
        wc.lpfnWndProc = recording_procedure;
        wc.lpszClassName = "TestClass";
        RegisterClassExA(&wc);
        HWND w = create();
        for (int key : c.held)
            testsupport::post(w, testsupport::key_down(key));
        testsupport::post(w, testsupport::key_down(c.key));
        testsupport::post(w, testsupport::key_up(c.key));
        testsupport::pump();
        std::vector<received> chars;
        for (const received& m : log_of_messages)
            if (m.id == WM_CHAR)
                chars.push_back(m);
        if (c.expected == 0) {
            EXPECT_TRUE(chars.empty()) << "key " << c.key;
        } else {
            ASSERT_EQ(chars.size(), 1u) << "key " << c.key;
            EXPECT_EQ(chars[0].wparam, static_cast<WPARAM>(c.expected)) << "key " << c.key;
            // The character comes right after its key-down, before the key-up.
            EXPECT_EQ(log_of_messages[log_of_messages.size() - 2].id, WM_CHAR);
        }
    }
}

TEST_F(Window, KeyStateFollowsTheMessagesTaken)
{
    HWND w = create();
    testsupport::post(w, testsupport::key_down(VK_SHIFT));
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0); // still queued
    testsupport::pump();
    EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
    testsupport::send(w, testsupport::key_up(VK_SHIFT));
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(100000), 0);
}

TEST_F(Window, ParametersKeepSignedCoordinatesAndWheelDelta)
{
    message move = testsupport::mouse_move(-5, 70);
    EXPECT_EQ(GET_X_LPARAM(move.lparam), -5);
    EXPECT_EQ(GET_Y_LPARAM(move.lparam), 70);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(testsupport::wheel(-240).wparam), -240);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(testsupport::wheel(120).wparam), 120);
}

class QuitAfterFrames : public Window {
protected:
    testsupport::scoped_env frames{"BRX_QUIT_AFTER_FRAMES", "3"};
};

TEST_F(QuitAfterFrames, TheThirdPassOfTheThreadPumpDeliversClose)
{
    platform::test::reset(); // reads the setting
    WNDCLASSEXA wc;
    wc.lpfnWndProc = recording_procedure;
    wc.lpszClassName = "TestClass";
    RegisterClassExA(&wc);
    HWND w = create();
    MSG msg;
    // A pump filtered to the window is not a frame.
    EXPECT_FALSE(PeekMessageA(&msg, w, 0, 0, PM_REMOVE));
    // A thread without a window does not count either.
    std::thread([] {
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    }).join();
    testsupport::pump();
    testsupport::post(w, testsupport::key_down('Q'));
    testsupport::pump();
    EXPECT_EQ(platform::test::frames_counted(), 2);
    EXPECT_TRUE(IsWindow(w));
    testsupport::pump();
    EXPECT_EQ(platform::test::frames_counted(), 3);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(ids(log_of_messages), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_CLOSE, WM_DESTROY}));
}

TEST(LayerSettings, EnvironmentTextsToSettings)
{
    using platform::backend_kind;
    struct Case {
        const char* platform;
        const char* frames;
        int expected_frames;
        backend_kind expected_backend = backend_kind::headless;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0}, {"headless", "3", 3}, {"window", "1", 1, backend_kind::window},
        {"sdl", "0", 0},       {nullptr, "-2", 0},  {nullptr, "3x", 0},
        {nullptr, "", 0},      {nullptr, "99999999999", 0},
    };
    for (const Case& c : cases) {
        platform::layer_settings s = platform::parse_settings(c.platform, c.frames);
        EXPECT_EQ(s.backend, c.expected_backend) << (c.platform ? c.platform : "(unset)");
        EXPECT_EQ(s.quit_after_frames, c.expected_frames) << (c.frames ? c.frames : "(unset)");
    }
}

} // namespace
