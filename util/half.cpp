/*
 * Converts floats to half floats and back by shifting the sign, exponent and mantissa fields, with
 * separate paths for NaN, infinity and subnormal values. The two functions share no state.
 */
#include "util/half.h"

#include <bit>
#include <cmath>
#include <limits>

namespace stx::math {

uint16_t float_to_half(float value)
{
    if (std::isnan(value))
        return 0xFFFF;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const float magnitude = std::fabs(value);
    if (magnitude >= 65536.0f)  // infinities included
        return sign | 0x7C00u;
    if (magnitude >= 0x1p-14f) {
        // The bias drops from 127 to 15, hence the 112. The checks above keep the new exponent
        // within 1 to 30: for 1.0 it is 127 - 112 = 15, which gives 0x3C00.
        const uint32_t exponent = (bits >> 23) & 0xFFu;
        const uint32_t mantissa = (bits >> 13) & 0x3FFu;
        return static_cast<uint16_t>(sign | ((exponent - 112u) << 10) | mantissa);
    }
    // Subnormal or zero: the scaling by 2^24 is exact, floor truncates.
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(std::floor(magnitude * 0x1p24f)));
}

float half_to_float(uint16_t half)
{
    const bool negative = (half & 0x8000u) != 0;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    if (exponent == 31) {
        if (mantissa != 0)
            return std::numeric_limits<float>::quiet_NaN();
        return negative ? -std::numeric_limits<float>::infinity()
                        : std::numeric_limits<float>::infinity();
    }
    if (exponent == 0) {
        // A subnormal has no implicit leading 1, so mantissa 1 reads as 2^-24; negating the
        // magnitude keeps the sign of zero.
        const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
        return negative ? -magnitude : magnitude;
    }
    const uint32_t bits = (negative ? 0x80000000u : 0u) | ((exponent + 112u) << 23) | (mantissa << 13);
    return std::bit_cast<float>(bits);
}

} // namespace stx::math
