// A packed array of bits: bit i is bit (i mod 8), counted from the least
// significant, of byte i / 8. bytes holds bit_count / 8 rounded up bytes.
// Users resize, fill and index it themselves.
#pragma once

#include <cstdint>
#include <vector>

namespace stx {

struct bit_array {
    std::vector<uint8_t> bytes;
    uint32_t bit_count = 0;

    bit_array() = default;
};

} // namespace stx
