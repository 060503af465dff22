// The simulation's fixed step: every rate of the game is per second and every
// step moves the game on by this much.
#pragma once

#include <cmath>
#include <cstdint>

// One step of game time, in seconds.
inline constexpr float step_seconds = 0.25f;
// Steps in one second of game time (exactly 4: a power of two, so seconds
// scaled by it and steps scaled by step_seconds round alike).
inline constexpr float steps_per_second = 1.0f / step_seconds;
// The same in engine-clock ticks (2^-20 s).
inline constexpr int64_t step_ticks = 0x40000;

// One step of an animation's position: it moves on by a step, stops at end,
// else wraps within loop_length (the loops a kind plays times the
// animation's length). A loop length of 0 (an animation played once, or one
// without frames) wraps nothing: the position runs on to the end. True when
// the position wrapped.
inline bool AdvanceAnimation(float& position, float end, float loop_length)
{
    position += step_seconds;
    if (position > end) {
        position = end;
        return false;
    }
    if (loop_length > 0.0f && position >= loop_length) {
        position = std::fmod(position, loop_length);
        return true;
    }
    return false;
}
