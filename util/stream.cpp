/*
 * Decodes variable-length integers and drains streams through the reader's virtual read, whose
 * exceptions pass to the caller.
 */
#include "util/stream.h"

#include <algorithm>

namespace stx {

uint32_t abstract_reader::read_varint(abstract_reader& reader)
{
    uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
        // Shifts run 0, 7, 14, 21, 28, so a sixth byte is refused unread.
        if (shift >= 32)
            throw past_end_exception{};
        uint8_t b = 0;
        reader.read(&b, 1);
        value |= static_cast<uint32_t>(b >> 1) << shift;
        if ((b & 1) == 0)
            return value;
    }
}

void read_whole(abstract_reader& stream, std::string& text)
{
    constexpr uint32_t piece = 1u << 20;
    text.clear();
    const int32_t position = stream.tell();
    uint32_t left = stream.size() - static_cast<uint32_t>(std::max(position, 0));
    // The subtraction above wraps when the position is past the end; this discards that result.
    if (position < 0 || static_cast<uint32_t>(position) > stream.size())
        left = 0;
    while (left > 0) {
        const uint32_t n = std::min(left, piece);
        const size_t old = text.size();
        text.resize(old + n);
        stream.read(text.data() + old, n);
        left -= n;
    }
}

} // namespace stx
