#include "testsupport/fake_clock.h"

#include "platform/clock.h"

namespace testsupport {

fake_clock::fake_clock(int64_t start_ticks) { set(start_ticks); }

fake_clock::~fake_clock() { platform::test::set_performance_counter(std::nullopt); }

void fake_clock::set(int64_t ticks)
{
    ticks_ = ticks;
    // The smallest count that converts back to ticks: with a frequency of at
    // least 2^20 the rounding up is less than one tick.
    int64_t frequency = 0;
    QueryPerformanceFrequency(&frequency);
    const __int128 scaled = static_cast<__int128>(ticks) * frequency;
    const __int128 one_second = __int128{1} << 20;
    __int128 count = scaled / one_second;
    if (count * one_second < scaled)
        ++count;
    platform::test::set_performance_counter(static_cast<int64_t>(count));
}

void fake_clock::advance(int64_t ticks) { set(ticks_ + ticks); }

} // namespace testsupport
