/*
 * Checks the conversion between 32-bit floats and 16-bit halves in both directions. Tables fix
 * chosen values of each class, from zeros and subnormals to infinities and NaN, and a final loop
 * sends each finite half to float and back. Narrowing cuts off extra bits instead of rounding, and
 * values from 65536 upwards become infinity.
 */
#include "util/half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using stx::math::float_to_half;
using stx::math::half_to_float;

// One row serves either direction: value is the input when narrowing and the expected result when
// widening.
struct to_half_case {
    const char* what;
    float value;
    uint16_t half;
};

TEST(half_float, float_to_half_truncates_and_saturates)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Halves near 1 are 2^-10 apart. In the "mantissa truncated" row 1 + 2^-10 + 2^-11 lies midway
    // between two of them and drops to 0x3C01.
    const to_half_case cases[] = {
        {"one", 1.0f, 0x3C00},
        {"minus two", -2.0f, 0xC000},
        {"largest half", 65504.0f, 0x7BFF},
        {"above largest half is truncated, not rounded", 65535.99f, 0x7BFF},
        {"mantissa truncated", 1.0f + 0x1p-10f + 0x1p-11f, 0x3C01},
        {"65536 overflows", 65536.0f, 0x7C00},
        {"70000 overflows", 70000.0f, 0x7C00},
        {"minus 70000 overflows", -70000.0f, 0xFC00},
        {"plus infinity", inf, 0x7C00},
        {"minus infinity", -inf, 0xFC00},
        {"plus zero", 0.0f, 0x0000},
        {"minus zero", -0.0f, 0x8000},
        {"smallest normal", 0x1p-14f, 0x0400},
        {"subnormal", 0x1p-20f, 0x0010},
        {"subnormal truncated", 0x1p-20f + 0x1p-25f, 0x0010},
        {"negative subnormal", -0x1p-24f, 0x8001},
        {"below smallest subnormal", 0x1p-30f, 0x0000},
        {"negative below smallest subnormal", -0x1p-30f, 0x8000},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 0xFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(float_to_half(c.value), c.half) << c.what;
}

TEST(half_float, half_to_float_of_every_class)
{
    const float inf = std::numeric_limits<float>::infinity();
    const to_half_case cases[] = {
        {"one", 1.0f, 0x3C00},
        {"minus two", -2.0f, 0xC000},
        {"largest", 65504.0f, 0x7BFF},
        {"smallest normal", 0x1p-14f, 0x0400},
        {"largest subnormal", 1023.0f * 0x1p-24f, 0x03FF},
        {"smallest subnormal", 0x1p-24f, 0x0001},
        {"negative subnormal", -0x1p-24f, 0x8001},
        {"plus infinity", inf, 0x7C00},
        {"minus infinity", -inf, 0xFC00},
        {"zero", 0.0f, 0x0000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(half_to_float(c.half), c.value) << c.what;
    // Minus zero compares equal to plus zero, so the sign has to be tested by itself.
    EXPECT_TRUE(std::signbit(half_to_float(0x8000)));

    // NaN is unequal even to itself, so it cannot be a row in the table. Whatever its sign or
    // payload, it narrows to the single pattern 0xFFFF.
    for (uint16_t nan : {uint16_t{0xFFFF}, uint16_t{0x7C01}, uint16_t{0x7E00}, uint16_t{0xFE00}}) {
        EXPECT_TRUE(std::isnan(half_to_float(nan))) << nan;
        EXPECT_EQ(float_to_half(half_to_float(nan)), 0xFFFF) << nan;
    }
}

TEST(half_float, every_finite_half_survives_a_round_trip)
{
    // The counter is wider than a half; a uint16_t would wrap from 0xFFFF to 0 and the loop would
    // not end.
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        // Exponent 31 marks infinities and NaNs. They are left out because different NaNs collapse
        // into one pattern and would not come back unchanged.
        if (((h >> 10) & 0x1F) == 31)
            continue;
        EXPECT_EQ(float_to_half(half_to_float(static_cast<uint16_t>(h))), h) << std::hex << h;
    }
}

} // namespace
