/*
 * Holds the one generator, built on first use, and maps its raw outputs evenly onto a range of
 * integers.
 */
#include "script/engine/script_random.h"

std::mt19937& ScriptRandomEngine()
{
    static std::mt19937 engine(5489u);
    return engine;
}

void ScriptRandomSeed(std::uint32_t seed)
{
    ScriptRandomEngine().seed(seed);
}

std::int64_t ScriptRandomUniform(std::mt19937& engine, std::int64_t lo, std::int64_t hi)
{
    // n counts the values of the range modulo 2^32: 0 stands for all 2^32.
    const std::uint32_t n = static_cast<std::uint32_t>(hi - lo + 1);
    if (n == 1)
        return lo;
    if (n == 0)
        return lo + static_cast<std::uint32_t>(engine());
    const std::uint32_t max = 0xFFFFFFFFu;
    std::uint32_t e = static_cast<std::uint32_t>(engine());
    // False when n divides 2^32, so 32 takes any output; for 6, outputs from 4294967292 up are
    // drawn again.
    if (max % n != n - 1) {
        while (e / n >= max / n)
            e = static_cast<std::uint32_t>(engine());
    }
    return lo + static_cast<std::int64_t>(e % n);
}
