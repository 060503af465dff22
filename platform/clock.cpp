/*
 * Answers the counter from the steady clock, converted to 10 MHz ticks, or from a fixed value that
 * a test has set; two atomics carry that choice between threads.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace {

constexpr int64_t counter_frequency = 10'000'000;

std::atomic<bool> counter_faked{false};
std::atomic<int64_t> fake_counter{0};

} // namespace

BOOL QueryPerformanceCounter(int64_t* count)
{
    if (counter_faked.load()) {
        *count = fake_counter.load();
        return 1;
    }
    const auto since_zero = std::chrono::steady_clock::now().time_since_epoch();
    *count = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, counter_frequency>>>(
                 since_zero)
                 .count();
    return 1;
}

BOOL QueryPerformanceFrequency(int64_t* frequency)
{
    *frequency = counter_frequency;
    return 1;
}

namespace platform::test {

void set_performance_counter(std::optional<int64_t> value)
{
    if (value) {
        // The value goes in before the flag, so a reader that sees the flag set also sees the new
        // value.
        fake_counter.store(*value);
        counter_faked.store(true);
    } else {
        counter_faked.store(false);
    }
}

} // namespace platform::test
