/*
 * Throws different exceptions inside RunGuarded and checks what is left behind: its return value,
 * the last line of the program log, the main window, the quit flag and the recorded message boxes.
 * The fixture gives each test a new window, a fresh app_state and an empty message box record.
 */
#include "app/guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/records/app_state.h"
#include "app/main_window.h"
#include "platform/file.h"
#include "platform/win32.h"
#include "platform/win32_test.h"
#include "testsupport/program_log.h"
#include "util/exception.h"
#include "util/log.h"

namespace {

const char* const blocked_text =
    "Brakkenholt was blocked from running, likely by anti-virus software. Please add BRX.exe to "
    "the safe list, or temporary disable your antivirus program. Visit our Steam forums for "
    "additional help";

class Guard : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        program_log();
        platform::test::reset();
        // Reset before the window is created, since the tests read the new window's handle from
        // app_state.main_window.
        app_state = capp_state{};
        CreateMainWindow(GetModuleHandleA(nullptr));
    }
    void TearDown() override
    {
        app_state = capp_state{};
        platform::test::reset();
    }

    std::string last_log_line()
    {
        // A log without lines gives an empty string, because back() on an empty vector is
        // undefined.
        std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
        return lines.empty() ? std::string() : lines.back();
    }
};

TEST_F(Guard, CriticalExceptionIsLoggedAndTheWindowStays)
{
    // The streamed parts join into one message, so "device lost " and -5 are logged as "device
    // lost -5" after the exception's kind.
    EXPECT_FALSE(RunGuarded([] { throw stx::critical_exception() << "device lost " << -5; }));
    EXPECT_EQ(last_log_line(), "critical_exception: device lost -5");
    EXPECT_TRUE(platform::test::message_boxes().empty());
    EXPECT_TRUE(IsWindow(app_state.main_window));
    EXPECT_FALSE(app_state.quit);
}

TEST_F(Guard, LogFailureDestroysTheWindowAndShowsTheMessageBox)
{
    // Copied first, so that the later check asks about this window whatever its destruction does
    // to app_state.
    HWND window = app_state.main_window;
    EXPECT_FALSE(RunGuarded([] { throw stx::lout_exception() << "error opening log file for endl"; }));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(app_state.quit); // WM_DESTROY went through the window procedure
    auto boxes = platform::test::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, blocked_text);
    EXPECT_EQ(boxes[0].caption, "Anti-virus Issue");
    EXPECT_EQ(boxes[0].type, MB_OK);
}

TEST_F(Guard, OtherExceptionsPassAndNormalEndsReportSuccess)
{
    // A type the guard does not handle reaches the caller, so there is no return value to check.
    EXPECT_THROW(RunGuarded([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_TRUE(RunGuarded([] {}));
    EXPECT_TRUE(platform::test::message_boxes().empty());
}

// A critical failure while the log cannot be written must not escape the
// guard: it ends in the message box as any log failure does.
TEST_F(Guard, CriticalExceptionWhileTheLogIsBlockedEndsInTheMessageBox)
{
    std::filesystem::path log_file = platform::native_path(program_log().file_path());
    std::filesystem::path folder = log_file.parent_path();
    std::filesystem::path moved = folder.string() + ".moved";
    std::filesystem::rename(folder, moved);
    { std::ofstream blocker(folder); } // a file where the folder was: no log can open
    bool ended = RunGuarded([] { throw stx::critical_exception() << "boom"; });
    // The blocking file must go before the folder can take its name back. Both steps precede the
    // checks, as a failing ASSERT leaves the test at once and would skip them.
    std::filesystem::remove(folder);
    std::filesystem::rename(moved, folder);
    EXPECT_FALSE(ended);
    ASSERT_EQ(platform::test::message_boxes().size(), 1u);
    EXPECT_EQ(platform::test::message_boxes()[0].caption, "Anti-virus Issue");
}

} // namespace
