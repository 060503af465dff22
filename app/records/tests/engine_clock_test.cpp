/*
 * Checks the engine clock's tick arithmetic, its real readings and its frame length. One second is
 * 2^20 ticks and a step is a quarter of that, 0x40000. The conversions are tested as plain
 * functions, while the later tests put a fake clock under now() or fix the frame length through
 * the environment.
 */
#include "app/records/engine_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/backend.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"

namespace {

struct counter_case {
    const char* name;
    int64_t counter;
    int64_t frequency;
    int64_t ticks;
};

TEST(EngineClock, CounterToTicks)
{
    // The expected value is counter * 2^20 / frequency with the fraction dropped. 2,500,000 counts
    // at 10 MHz give 262,144, which is 0x40000, while a single count gives about 0.1 and so 0.
    const counter_case cases[] = {
        {"one second at 10 MHz", 10'000'000, 10'000'000, 1'048'576},
        {"a quarter second is one step", 2'500'000, 10'000'000, 0x40000},
        {"truncated toward zero", 1, 10'000'000, 0},
        {"one count at 2^20 Hz", 1, 1'048'576, 1},
        // counter * 2^20 passes 2^63 here (about ten days at 10 MHz).
        {"no overflow after ten days", 8'796'093'022'209, 10'000'000, 922'337'203'685},
        {"a year at 3 GHz", 94'608'000'000'000'000, 3'000'000'000, 33'067'892'736'000},
    };
    for (const counter_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine_clock::from_counter(c.counter, c.frequency), c.ticks);
    }
}

TEST(EngineClock, Seconds)
{
    EXPECT_DOUBLE_EQ(engine_clock::to_seconds(0x40000), 0.25);
    EXPECT_DOUBLE_EQ(engine_clock::to_seconds(engine_clock::ticks_per_second), 1.0);
}

TEST(EngineClock, RealClockNeverGoesBackFromAnyThread)
{
    // Each thread keeps its own last reading, so the check is that time never falls within a
    // thread; readings of the two threads are not compared.
    auto check = [] {
        int64_t last = engine_clock::now();
        for (int i = 0; i < 10000; ++i) {
            const int64_t t = engine_clock::now();
            EXPECT_GE(t, last);
            last = t;
        }
    };
    std::thread other(check);
    check();
    other.join();
    EXPECT_GT(engine_clock::now(), 0);
}

TEST(EngineClock, FakeClockGivesExactTicks)
{
    testsupport::fake_clock clock;
    EXPECT_EQ(engine_clock::now(), testsupport::fake_clock::default_start);
    for (int64_t step : {1, 3, 0x40000, 104857, 1'048'576}) {
        clock.advance(step);
        EXPECT_EQ(engine_clock::now(), clock.now());
    }
}

TEST(EngineClock, FixedFrameLengthReplacesTheMeasuredOne)
{
    testsupport::fake_clock clock;
    const int64_t start = engine_clock::now();
    clock.advance_ms(40);
    const int64_t end = engine_clock::now();
    {
        testsupport::scoped_env unset("BRX_FRAME_MS", nullptr);
        // The platform settings have to be reloaded after each change of the variable before
        // frame_length() can follow it.
        platform::reload_settings();
        EXPECT_EQ(engine_clock::frame_length(start, end), end - start);
    }
    // A millisecond is 1048.576 ticks, truncated after multiplying: 16 ms gives 16777 and 1 ms
    // gives 1048. None equals the 40 ms the fake clock measured.
    const struct {
        const char* ms;
        int64_t ticks;
    } cases[] = {{"250", engine_clock::step_ticks}, {"1000", engine_clock::ticks_per_second},
                 {"16", 16777}, {"1", 1048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        testsupport::scoped_env fixed("BRX_FRAME_MS", c.ms);
        platform::reload_settings();
        EXPECT_EQ(engine_clock::frame_length(start, end), c.ticks);
        EXPECT_EQ(engine_clock::frame_length(end, end), c.ticks) << "a frame of no wall time";
    }
    // The scoped variable is restored by now, and this reload keeps the last fixed length from
    // reaching later tests.
    platform::reload_settings();
}

} // namespace
