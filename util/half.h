// Conversions between 32-bit floats and 16-bit half floats (IEEE 754
// binary16: sign bit 15, exponent bits 10-14 with bias 15, mantissa 0-9).
// Float to half truncates the mantissa; it never rounds.
#pragma once

#include <cstdint>

namespace stx::math {

uint16_t float_to_half(float value);
float half_to_float(uint16_t half);

} // namespace stx::math
