// The whole entry routine in this process: switches, window, set-up, frames
// until the platform layer closes the window, shut-down.
#include "app/win_main.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "platform/backend.h"
#include "platform/d3d11_test.h"
#include "platform/steam.h"
#include "platform/win32.h"
#include "platform/win32_test.h"
#include "testsupport/engine/engine_globals.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"

namespace {

// True when every wanted line appears in lines, in that order; the set-up and
// shut-down sequences log more between them.
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    // The search resumes just past each match, so a line wanted twice must be logged twice, and a
    // line found too early does not count.
    auto at = lines.begin();
    for (const std::string& line : wanted) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end())
            return false;
        ++at;
    }
    return true;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Runs the entry routine inside the test process, where engine globals, the platform layer's
// records and the log outlive a single run. The globals are reset on both sides of a test, but
// each test calls platform::test::reset() itself before run(), because that call reads the frame
// limit from the environment.
class Entry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first so that the user folder is already a temporary one when the log is asked
        // for.
        testsupport::use_temporary_appdata();
        program_log();
        testsupport::reset_engine_globals();
    }
    void TearDown() override
    {
        testsupport::reset_engine_globals();
    }

    // The log lines this run added.
    std::vector<std::string> run(const char* command_line)
    {
        // The log is shared by the runs in this process, so the lines already there are counted
        // first and cut off the result; this relies on the log only growing.
        size_t before = testsupport::log_lines(program_log().file_path()).size();
        exit_code = QuendralMain(GetModuleHandleA(nullptr), command_line);
        std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
        return std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end());
    }

    // As a member it is set before SetUp and stays for the whole test; without a limit the frame
    // loop would not end by itself.
    testsupport::scoped_env frames{"BRX_QUIT_AFTER_FRAMES", "3"};
    // Starts at a value that no test expects, so a status that was never stored cannot pass for
    // success.
    int exit_code = -1;
};

TEST_F(Entry, RunsThreeFramesAndShutsDown)
{
    platform::test::reset(); // takes the frame limit
    std::vector<std::string> lines = run("");
    EXPECT_EQ(exit_code, 0);
    // Read after the run, since the count depends on the machine and the expected log line is
    // built from it.
    int processors = engine().processor_count;
    EXPECT_GE(processors, 1);
    std::vector<std::string> expected = {
        "Quendral_SetUp",
        "Quendral Setting Up 0,0",
        "Found " + std::to_string(processors) + " Proccessors",
        "Interface Created",
        "Interface First Render",
        "Message Thread joined",
        "Quendral SetUp Complete",
    };
    ASSERT_FALSE(lines.empty());
    // in_order would accept other lines ahead of this one, so the first line is checked
    // separately.
    EXPECT_EQ(lines.front(), "Quendral_SetUp");
    EXPECT_TRUE(in_order(lines, expected)) << joined(lines);
    EXPECT_EQ(platform::test::frames_counted(), 3);
    EXPECT_TRUE(platform::test::windows().empty());
    platform::test::steam_record steam = platform::test::steam();
    EXPECT_EQ(steam.init_calls, 1);
    // One callback run for each of the three frames.
    EXPECT_EQ(steam.callback_runs, 3);
    EXPECT_EQ(steam.shutdown_calls, 1);
    EXPECT_EQ(the_interface, nullptr);
    EXPECT_EQ(the_chat_queue, nullptr);
    EXPECT_EQ(the_template_registry, nullptr);
    EXPECT_EQ(engine().user_folder, stx::user_folder_path());
    // Without -s no thread may be pinned.
    EXPECT_TRUE(platform::test::thread_affinity_calls().empty());
}

TEST_F(Entry, SwitchesReachSetUp)
{
    platform::test::reset();
    std::vector<std::string> lines = run("-w -s -m \"My Map\" -nv");
    EXPECT_EQ(exit_code, 1) << "a run that ends by itself and whose scenario did not load failed";
    EXPECT_TRUE(in_order(lines, {"Quendral Setting Up 0,1", "Quendral SetUp Complete",
                                 "Could not find scenario to load \"My Map.vyrscn\""}))
        << joined(lines);
    EXPECT_EQ(engine().current_scenario, "My Map.vyrscn");
    // The request is emptied even though the load failed, while current_scenario keeps the name
    // that was asked for.
    EXPECT_EQ(engine().scenario_request.name, "");
    EXPECT_TRUE(app_state.full_window);
    auto affinity = platform::test::thread_affinity_calls();
    ASSERT_EQ(affinity.size(), 1u);
    // Mask 1 has only the lowest bit set, which allows the first processor alone.
    EXPECT_EQ(affinity[0].mask, 1u);
    EXPECT_EQ(affinity[0].thread, GetCurrentThread());
    // Undo the pinning for the tests that follow in this process.
    DWORD_PTR all = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &all, &system);
    SetThreadAffinityMask(GetCurrentThread(), all);
}

// A critical exception out of set-up: logged as ever, and a run that ends by
// itself fails with one line naming it; an interactive run still exits 0.
TEST_F(Entry, ACriticalExceptionFailsARunThatEndsByItself)
{
    const struct {
        const char* frames; // BRX_QUIT_AFTER_FRAMES; null: interactive
        int status;
    } cases[] = {{"3", 1}, {nullptr, 0}};
    for (const auto& c : cases) {
        // Overrides the fixture's limit of 3 for this case and has to precede the reset, which
        // takes the limit.
        testsupport::scoped_env limit("BRX_QUIT_AFTER_FRAMES", c.frames);
        platform::test::reset();
        platform::test::fail_call("D3D11CreateDevice", E_FAIL, 2);
        testing::internal::CaptureStderr();
        std::vector<std::string> lines = run("-nv");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(exit_code, c.status) << (c.frames ? c.frames : "interactive");
        // The number is E_FAIL, 0x80004005, printed as an unsigned decimal.
        EXPECT_TRUE(in_order(lines, {"Quendral_SetUp", "critical_exception: failed to create device 2147500037"}))
            << joined(lines);
        // Compares two truths: the line must be on stderr when the status is non-zero and must be
        // absent when it is 0.
        EXPECT_EQ(err.find("brx: critical_exception: failed to create device") != std::string::npos, c.status != 0)
            << err;
        // SetUp runs once per test, not per case, so the second run needs its globals reset here.
        testsupport::reset_engine_globals();
    }
}

TEST_F(Entry, QuitBeforeTheLoopSkipsTheFrames)
{
    platform::test::reset();
    // Posted after the reset and before the run, so the quit is already waiting when set-up
    // begins.
    PostQuitMessage(0); // seen by the first pump
    std::vector<std::string> lines = run("");
    EXPECT_EQ(exit_code, 0);
    // Callbacks run once a frame, so zero shows that no frame was played, yet the shut-down count
    // below must still be one.
    EXPECT_EQ(platform::test::steam().callback_runs, 0);
    EXPECT_EQ(platform::test::steam().shutdown_calls, 1);
    EXPECT_EQ(lines.front(), "Quendral_SetUp");
}

} // namespace
