// Holds the engine clock still for a test and moves it only when told. It
// starts far from 0, as a real machine's clock does, so code that treats 0 as
// "not yet measured" is caught.
#pragma once

#include <cstdint>

namespace testsupport {

class fake_clock {
public:
    static constexpr int64_t default_start = int64_t{0x5A3C} << 20; // ticks, about 6.4 hours

    explicit fake_clock(int64_t start_ticks = default_start);
    ~fake_clock(); // back to the real counter
    fake_clock(const fake_clock&) = delete;
    fake_clock& operator=(const fake_clock&) = delete;

    // engine_clock::now() returns exactly these ticks.
    void set(int64_t ticks);
    void advance(int64_t ticks);
    void advance_ms(int64_t ms) { advance(ms * (int64_t{1} << 20) / 1000); }
    int64_t now() const { return ticks_; }

private:
    int64_t ticks_ = 0;
};

} // namespace testsupport
