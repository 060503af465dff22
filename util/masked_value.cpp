/*
 * Turns a float's bit pattern into four masked bytes and back; xor with the same mask undoes
 * itself, so both loops must keep the same byte order.
 */
#include "util/masked_value.h"

#include <bit>

namespace {

constexpr uint8_t mask[4] = {0xA7, 0x3C, 0x5E, 0xD1};

} // namespace

void WriteMaskedValue(uint8_t* destination, float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        destination[i] = static_cast<uint8_t>(bits >> (24 - 8 * i)) ^ mask[i];
}

float ReadMaskedInt(const uint8_t* source)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 8) | static_cast<uint8_t>(source[i] ^ mask[i]);
    return std::bit_cast<float>(bits);
}
