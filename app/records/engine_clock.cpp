/*
 * Turns performance counter readings into ticks: now() passes the raw count and the cached
 * frequency to from_counter, while frame_length works on ticks already converted.
 */
#include "app/records/engine_clock.h"

#include "platform/backend.h"
#include "platform/clock.h"

namespace {

int64_t counter_frequency()
{
    static const int64_t frequency = [] {
        int64_t f = 0;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    return frequency;
}

} // namespace

engine_clock::time_point engine_clock::from_counter(int64_t counter, int64_t frequency)
{
    // The product needs up to 84 bits.
    const __int128 scaled = static_cast<__int128>(counter) * ticks_per_second;
    // Dividing last keeps the fraction: 15,000,000 counts at 10,000,000 per second give 1,572,864
    // ticks, or 1.5 s.
    return static_cast<time_point>(scaled / frequency);
}

engine_clock::time_point engine_clock::now()
{
    const int64_t frequency = counter_frequency();
    int64_t counter = 0;
    QueryPerformanceCounter(&counter);
    return from_counter(counter, frequency);
}

engine_clock::duration engine_clock::frame_length(time_point start, time_point end)
{
    const int frame_ms = platform::settings().frame_ms;
    // Zero or less selects the measured length.
    return frame_ms > 0 ? from_ms(frame_ms) : end - start;
}
