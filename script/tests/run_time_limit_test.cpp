// The run-time limit is looked at where control comes back: backward jumps (plain, fused into
// a test, or of a numeric for), calls and tail calls. Every kind of endless loop stops soon
// after the limit with the error on the line of its loop's jump back.
#include "script/tests/conformance_harness.h"

#include <chrono>

namespace conformance {
namespace {

struct Runaway {
    const char* name;
    const char* source;
    int line; // where the error is reported; 0: any line of the loop
};

const Runaway kRunaways[] = {
    {"while_with_a_condition", "local n = 0\nwhile n >= 0 do\n  n = n + 1\nend", 2},
    {"repeat_until", "local n = 0\nrepeat\n  n = n + 1\nuntil n < 0", 4},
    {"numeric_for", "local n = 0\nfor i = 1, 100000000000 do\n  n = n + 1\nend", 2},
    {"for_in_over_an_endless_iterator",
     "local function step(s, c) return c + 1 end\nfor v in step, nil, 0 do\nend", 2},
    {"calls_in_a_loop_without_a_backward_jump_of_its_own",
     "local function f(n) if n > 0 then return f(n - 1) end return 0 end\nwhile true do f(10) end", 0},
};

class RunTimeLimitLoops : public testing::TestWithParam<Runaway> {};

TEST_P(RunTimeLimitLoops, StopSoonAfterTheLimit)
{
    const Runaway& c = GetParam();
    Universe u;
    u.L.time_limit_ms = 50;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(u.Run({"", "", c.source}), 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(50));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    ASSERT_EQ(u.Messages().size(), 1u);
    const std::string expected =
        "Run time limit reached on line " + (c.line != 0 ? std::to_string(c.line) + " " : std::string());
    EXPECT_EQ(u.Messages()[0].rfind(expected, 0), 0u) << u.Messages()[0];
}

INSTANTIATE_TEST_SUITE_P(Loops, RunTimeLimitLoops, testing::ValuesIn(kRunaways),
                         [](const testing::TestParamInfo<Runaway>& info) { return std::string(info.param.name); });

} // namespace
} // namespace conformance
