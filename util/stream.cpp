#include "util/stream.h"

namespace stx {

uint32_t abstract_reader::read_varint(abstract_reader& reader)
{
    uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
        if (shift >= 32)
            throw past_end_exception{};
        uint8_t b = 0;
        reader.read(&b, 1);
        value |= static_cast<uint32_t>(b >> 1) << shift;
        if ((b & 1) == 0)
            return value;
    }
}

} // namespace stx
