// The script random engine: one 32-bit Mersenne Twister shared by the main
// script state's Random, Random32 and RollDice, seeded with 5489 at start and
// re-seeded by each new scenario. Every peer of a match must draw the same
// sequence, so integers come from our own uniform rule, never from a standard
// distribution whose results differ between library versions.
//
// Threads: the engine is used only by whichever thread owns the main script
// state (step thread during a step, main thread between steps); it is not
// locked.
#pragma once

#include <cstdint>
#include <random>

// The engine's one random engine (an engine singleton like the log).
std::mt19937& ScriptRandomEngine();

// Re-seeds the engine (start-up value 5489; a scenario passes its seed).
void ScriptRandomSeed(std::uint32_t seed);

// Uniform integer in lo..hi from the engine. A one-value range draws nothing;
// the full 2^32 range uses one raw output; otherwise outputs are drawn until
// one falls below the largest whole multiple of the range.
std::int64_t ScriptRandomUniform(std::mt19937& engine, std::int64_t lo, std::int64_t hi);
