// Player resources are never held as plain floats, so that a memory scanner
// cannot find them by value: each lies in 4 bytes, most significant byte of
// the float first, every byte xor-ed with a fixed mask byte of its position.
// Masked values stay in memory; they are never stored or sent.
#pragma once

#include <cstdint>

// Writes value into destination[0..3].
void WriteMaskedValue(uint8_t* destination, float value);

// The float stored at source[0..3], bit for bit (NaN payloads and -0.0 included).
float ReadMaskedInt(const uint8_t* source);
