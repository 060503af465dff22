/*
 * Turns code point positions into byte offsets and then uses std::string's own operations on those
 * bytes. byte_offset_of() finds where an index starts, advance() finds where a run of code points
 * ends, and byte_range() joins the two for erase, copy and substr. encode() supplies the bytes
 * that append and insert store, and decode() reads them back for at() and the iterator. An index
 * lookup scans from the start of the text, so stepping an iterator is cheaper than calling at() in
 * a loop.
 */
#include "util/string_utf8.h"

namespace stx::string_utf8 {
namespace {

// Counts the set bits from the top down: 0xE2 is 1110 0010 and gives 3, the length its sequence
// should have. The k < 8 bound ends the count for 0xFF.
int leading_ones(unsigned char byte)
{
    int k = 0;
    while (k < 8 && (byte & (0x80u >> k)))
        ++k;
    return k;
}

// Byte offset of the start byte of the code point with the given index (the
// end when past it); code points are counted as in length().
size_t byte_offset_of(const std::string& text, size_t index)
{
    size_t seen = 0;
    for (size_t p = 0; p < text.size(); ++p) {
        if (is_continuation(static_cast<unsigned char>(text[p])))
            continue;
        if (seen == index)
            return p;
        ++seen;
    }
    return text.size();
}

// Byte range [first, last) of count code points from position.
void byte_range(const std::string& text, size_t position, size_t count, size_t& first, size_t& last)
{
    first = byte_offset_of(text, position);
    // A count of 0 gives last == first, because first already lies on a start byte or at the end.
    last = count == npos ? text.size() : advance(text, first, count);
}

} // namespace

uint32_t decode(const char* position, const char* end)
{
    if (position >= end)
        throw encoding_error();
    const auto lead = static_cast<unsigned char>(*position);
    if (lead < 0x80)
        return lead;
    const int k = leading_ones(lead);
    if (k == 1)
        throw encoding_error();
    // A lead byte with k ones keeps its low 7 - k bits. For E2 82 AC that is 0xE2 & 0x0F = 2, and
    // the loop makes it 0x82 and then 0x20AC. Without the k < 7 test, 0xFF would shift by a
    // negative amount.
    uint32_t value = k < 7 ? (lead & ((1u << (7 - k)) - 1)) : 0;
    for (int i = 1; i < k; ++i) {
        if (position + i >= end)
            throw encoding_error();
        const auto byte = static_cast<unsigned char>(position[i]);
        if (!is_continuation(byte))
            return value;
        value = (value << 6) | (byte & 0x3Fu);
    }
    return value;
}

encoded encode(uint32_t code_point)
{
    encoded out{};
    auto byte = [](uint32_t bits) { return static_cast<char>(bits); };
    if (code_point < 0x80) {
        out.bytes[0] = byte(code_point);
        out.count = 1;
    } else if (code_point < 0x800) {
        // 0xE9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
        out.bytes[0] = byte(0xC0 | (code_point >> 6));
        out.bytes[1] = byte(0x80 | (code_point & 0x3F));
        out.count = 2;
    } else if (code_point < 0x10000) {
        out.bytes[0] = byte(0xE0 | (code_point >> 12));
        out.bytes[1] = byte(0x80 | ((code_point >> 6) & 0x3F));
        out.bytes[2] = byte(0x80 | (code_point & 0x3F));
        out.count = 3;
    } else {
        // Values past 0x10FFFF keep their low 21 bits.
        out.bytes[0] = byte(0xF0 | ((code_point >> 18) & 0x07));
        out.bytes[1] = byte(0x80 | ((code_point >> 12) & 0x3F));
        out.bytes[2] = byte(0x80 | ((code_point >> 6) & 0x3F));
        out.bytes[3] = byte(0x80 | (code_point & 0x3F));
        out.count = 4;
    }
    return out;
}

size_t length(const std::string& text)
{
    size_t count = 0;
    for (char c : text)
        if (!is_continuation(static_cast<unsigned char>(c)))
            ++count;
    return count;
}

size_t char_index(const std::string& text, size_t byte_count)
{
    // Passing npos through lets a failed std::string::find stay recognisable after the conversion.
    if (byte_count == npos)
        return npos;
    if (byte_count > text.size())
        byte_count = text.size();
    return length(text.substr(0, byte_count));
}

size_t advance(const std::string& text, size_t byte_position, size_t n)
{
    size_t p = byte_position < text.size() ? byte_position : text.size();
    auto skip_continuation = [&] {
        while (p < text.size() && is_continuation(static_cast<unsigned char>(text[p])))
            ++p;
    };
    for (size_t i = 0; i < n && p < text.size(); ++i) {
        ++p;
        skip_continuation();
    }
    // Matters when n is 0 and the start lies inside a sequence. From byte 1 of E2 82 AC, both n =
    // 0 and n = 1 end at byte 3.
    skip_continuation();
    return p;
}

// Keeps a pointer into the text's buffer and the address of the string, so the string must outlive
// the iterator, and an edit that reallocates the buffer leaves position_ dangling.
iterator::iterator(const std::string& text, size_t byte_position)
    : position_(text.data() + (byte_position < text.size() ? byte_position : text.size())), text_(&text)
{
}

iterator& iterator::operator++()
{
    position_ = text_->data() + advance(*text_, byte_offset(), 1);
    return *this;
}

iterator iterator::operator+(ptrdiff_t n) const
{
    iterator moved = *this;
    // Zero and negative steps leave the copy where it is; there is no backward movement.
    if (n > 0)
        moved.position_ = text_->data() + advance(*text_, byte_offset(), static_cast<size_t>(n));
    return moved;
}

// Counts start bytes between the lower and the higher pointer and then applies the sign. Both
// iterators must belong to the same string, since the raw pointers are compared.
ptrdiff_t distance(const iterator& a, const iterator& b)
{
    const char* from = a.position() < b.position() ? a.position() : b.position();
    const char* to = a.position() < b.position() ? b.position() : a.position();
    ptrdiff_t count = 0;
    for (const char* p = from; p < to; ++p)
        if (!is_continuation(static_cast<unsigned char>(*p)))
            ++count;
    return a.position() < b.position() ? -count : count;
}

uint32_t at(const std::string& text, size_t index)
{
    const size_t offset = byte_offset_of(text, index);
    // An index past the last code point gives an empty range, so decode() throws encoding_error.
    return decode(text.data() + offset, text.data() + text.size());
}

void append(std::string& text, uint32_t code_point)
{
    const encoded e = encode(code_point);
    text.append(e.bytes, static_cast<size_t>(e.count));
}

void insert(std::string& text, size_t position, uint32_t code_point)
{
    const encoded e = encode(code_point);
    text.insert(byte_offset_of(text, position), e.bytes, static_cast<size_t>(e.count));
}

void erase(std::string& text, size_t position, size_t count)
{
    size_t first = 0, last = 0;
    byte_range(text, position, count, first, last);
    text.erase(first, last - first);
}

void replace(std::string& text, size_t position, size_t count, uint32_t code_point)
{
    // The erase leaves position naming the same gap, so the insert lands where the removed code
    // points were. A count of 0 makes this a plain insert.
    erase(text, position, count);
    insert(text, position, code_point);
}

size_t copy(const std::string& text, char* destination, size_t count, size_t position)
{
    size_t first = 0, last = 0;
    byte_range(text, position, count, first, last);
    // Returns bytes, not code points; the destination needs room for up to four bytes per
    // well-formed code point.
    return text.copy(destination, last - first, first);
}

std::string substr(const std::string& text, size_t position, size_t count)
{
    size_t first = 0, last = 0;
    byte_range(text, position, count, first, last);
    return text.substr(first, last - first);
}

void append_substr(std::string& text, const std::string& source, size_t position, size_t count)
{
    // substr() finishes its own copy first, so source may be the same string as text.
    text += substr(source, position, count);
}

std::string from_utf16(const uint16_t* units, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count && units[i] != 0; ++i)
        append(text, units[i]);
    return text;
}

} // namespace stx::string_utf8
