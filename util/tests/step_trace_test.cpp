/*
 * Checks that step trace lines reach the program log only while BRX_TRACE_STEPS is on. The test
 * logs into a temporary application data folder, switches the variable through scoped overrides,
 * reloads the settings after each switch so that the change takes effect, and then reads the log
 * file back.
 */
#include "util/step_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"

namespace {

std::vector<std::string> StepLines()
{
    std::vector<std::string> steps;
    for (const std::string& line : testsupport::log_lines(program_log().file_path()))
        if (line.rfind("Step ", 0) == 0)
            steps.push_back(line);
    return steps;
}

TEST(StepTrace, OneLinePerStepOnlyWhenTheSettingIsOn)
{
    testsupport::use_temporary_appdata();
    program_log();
    {
        testsupport::scoped_env off("BRX_TRACE_STEPS", nullptr);
        platform::reload_settings();
        LogStepTrace(0, 2815275555u);
    }
    EXPECT_TRUE(StepLines().empty());
    {
        testsupport::scoped_env on("BRX_TRACE_STEPS", "1");
        platform::reload_settings();
        LogStepTrace(0, 2815275555u);
        LogStepTrace(1, 1776949193u);
        // The largest 32-bit step number shows that steps print as unsigned: 4294967295, not -1.
        LogStepTrace(4294967295u, 0);
    }
    platform::reload_settings();
    EXPECT_EQ(StepLines(), (std::vector<std::string>{"Step 0 hash 2815275555", "Step 1 hash 1776949193",
                                                     "Step 4294967295 hash 0"}));
}

} // namespace
