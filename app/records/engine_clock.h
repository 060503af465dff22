// The engine's one time base: ticks of 2^-20 s counted from the zero of the
// performance counter, so only differences between time points mean anything.
//
// Threads: any; the counter frequency is read once, on first use.
//
// Repeatable runs: with the platform setting BRX_FRAME_MS every frame lasts
// exactly that long, whatever the wall clock says (frame_length).
#pragma once

#include <cstdint>

struct engine_clock {
    using rep = int64_t;
    using duration = int64_t;   // ticks
    using time_point = int64_t; // ticks since the counter's zero

    static constexpr int64_t ticks_per_second = int64_t{1} << 20;
    static constexpr int64_t step_ticks = int64_t{1} << 18; // one 250 ms simulation step

    static time_point now();

    // counter * 2^20 / frequency without overflow, truncated toward zero.
    static time_point from_counter(int64_t counter, int64_t frequency);

    // The length of the frame from start to end: end - start, or the fixed
    // frame length of the platform settings when one is set.
    static duration frame_length(time_point start, time_point end);
    // ms * 2^20 / 1000, truncated toward zero.
    static constexpr duration from_ms(int64_t ms) { return ms * ticks_per_second / 1000; }

    static double to_seconds(duration ticks) { return static_cast<double>(ticks) * 9.5367431640625e-7; }
};
