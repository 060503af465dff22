#include "platform/backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "testsupport/temp_dir.h"

namespace {

TEST(StepSettings, EnvironmentTextsToSettings)
{
    const struct {
        const char* frame_ms;
        const char* trace_steps;
        int expected_ms;
        bool expected_trace;
    } cases[] = {
        {nullptr, nullptr, 0, false}, {"250", "1", 250, true}, {"16", "0", 16, false},
        {"0", "", 0, false},          {"-250", "yes", 0, false}, {"250ms", "true", 0, false},
        {"", "01", 0, false},         {"2147483648", " 1", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.frame_ms ? c.frame_ms : "(unset)") << " / "
                                        << (c.trace_steps ? c.trace_steps : "(unset)"));
        platform::layer_settings s;
        s.frame_ms = 99;
        s.trace_steps = true;
        platform::parse_step_settings(s, c.frame_ms, c.trace_steps);
        EXPECT_EQ(s.frame_ms, c.expected_ms);
        EXPECT_EQ(s.trace_steps, c.expected_trace);
    }
}

TEST(StepSettings, ReadFromTheEnvironmentWithTheOtherLayerSettings)
{
    {
        testsupport::scoped_env frame("BRX_FRAME_MS", "250");
        testsupport::scoped_env trace("BRX_TRACE_STEPS", "1");
        testsupport::scoped_env quit("BRX_QUIT_AFTER_FRAMES", "7");
        platform::reload_settings();
        EXPECT_EQ(platform::settings().frame_ms, 250);
        EXPECT_TRUE(platform::settings().trace_steps);
        EXPECT_EQ(platform::settings().quit_after_frames, 7);
    }
    testsupport::scoped_env no_frame("BRX_FRAME_MS", nullptr);
    testsupport::scoped_env no_trace("BRX_TRACE_STEPS", nullptr);
    platform::reload_settings();
    EXPECT_EQ(platform::settings().frame_ms, 0);
    EXPECT_FALSE(platform::settings().trace_steps);
}

TEST(StepSettings, TheDumpStepIsAnyStepCount)
{
    const std::pair<const char*, int64_t> cases[] = {
        {nullptr, -1}, {"", -1},         {"0", 0},         {"2", 2},     {"4294967295", 4294967295},
        {"4294967296", -1}, {"-1", -1},  {"-0", -1},       {"2x", -1},   {" 2", -1},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text ? text : "(unset)");
        EXPECT_EQ(platform::parse_dump_step(text), expected);
    }
    {
        testsupport::scoped_env dump("BRX_GAME_DUMP_AT_STEP", "3");
        platform::reload_settings();
        EXPECT_EQ(platform::settings().game_dump_at_step, 3);
    }
    testsupport::scoped_env no_dump("BRX_GAME_DUMP_AT_STEP", nullptr);
    platform::reload_settings();
    EXPECT_EQ(platform::settings().game_dump_at_step, -1);
}

TEST(StepSettings, TheRunLengthAndSaveStepsAreWholeStepCounts)
{
    const struct {
        const char* quit;
        const char* save;
        int64_t expected_quit;
        int64_t expected_save;
        int stderr_lines;
    } cases[] = {
        {nullptr, nullptr, -1, -1, 0}, {"400", "200", 400, 200, 0}, {"0", "0", 0, 0, 0},
        {"4294967295", "", 4294967295, -1, 0}, {"400.5", nullptr, -1, -1, 1}, {"ten", "2e2", -1, -1, 2},
        {"-1", "+3", -1, -1, 2}, {"4294967296", " 7", -1, -1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.quit ? c.quit : "(unset)") << " / " << (c.save ? c.save : "(unset)"));
        testsupport::scoped_env quit("BRX_QUIT_AFTER_STEPS", c.quit);
        testsupport::scoped_env save("BRX_SAVE_AT_STEP", c.save);
        testing::internal::CaptureStderr();
        platform::reload_settings();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(platform::settings().quit_after_steps, c.expected_quit);
        EXPECT_EQ(platform::settings().save_at_step, c.expected_save);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.stderr_lines) << err;
        if (c.stderr_lines == 1) {
            EXPECT_EQ(err, std::string("BRX_QUIT_AFTER_STEPS=") + c.quit + " is not a step count; ignored\n");
        }
    }
    platform::reload_settings();
}

// The desync step is read on its own, under its own name, so that a bad value
// cannot move the run length or the save step.
TEST(StepSettings, TheDesyncStepIsAWholeStepCountOfItsOwn)
{
    const struct {
        const char* text;
        int64_t expected;
        const char* stderr_text;
    } cases[] = {
        {nullptr, -1, ""}, {"150", 150, ""}, {"0", 0, ""},
        {"1e2", -1, "BRX_DESYNC_AT_STEP=1e2 is not a step count; ignored\n"},
    };
    testsupport::scoped_env quit("BRX_QUIT_AFTER_STEPS", "400");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        testsupport::scoped_env desync("BRX_DESYNC_AT_STEP", c.text);
        testing::internal::CaptureStderr();
        platform::reload_settings();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
        EXPECT_EQ(platform::settings().desync_at_step, c.expected);
        EXPECT_EQ(platform::settings().quit_after_steps, 400);
    }
    platform::reload_settings();
}

} // namespace
