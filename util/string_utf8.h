// UTF-8 text counted, indexed, cut and edited by code point. Strings hold
// bytes; a continuation byte is 0x80..0xBF and every other byte starts a code
// point. The decoder is lenient in the engine's own way (no checks for
// overlong forms, surrogates or values past 0x10FFFF) and strict only about
// empty ranges, stray continuation bytes and sequences cut off by the end.
// Positions past the text are clamped to its end. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace stx::string_utf8 {

struct encoding_error : std::exception {
    const char* what() const noexcept override { return "malformed UTF-8"; }
};

constexpr size_t npos = static_cast<size_t>(-1);

inline bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The code point starting at position; throws encoding_error for an empty
// range, a continuation byte in lead position or a sequence cut by the end.
// A sequence interrupted by a non-continuation byte yields the bits so far.
uint32_t decode(const char* position, const char* end);

struct encoded {
    char bytes[4];
    int count;
};
encoded encode(uint32_t code_point);

size_t length(const std::string& text);
// Code points that start within the first byte_count bytes; npos gives npos.
size_t char_index(const std::string& text, size_t byte_count);
// Byte position after n code points from byte_position, then past continuation bytes.
size_t advance(const std::string& text, size_t byte_position, size_t n);

class iterator {
public:
    iterator(const std::string& text, size_t byte_position);

    const char* position() const { return position_; }
    size_t byte_offset() const { return static_cast<size_t>(position_ - text_->data()); }
    uint32_t operator*() const { return decode(position_, text_->data() + text_->size()); }

    iterator& operator++();
    iterator operator+(ptrdiff_t n) const;

    friend bool operator==(const iterator& a, const iterator& b) { return a.position_ == b.position_; }

private:
    const char* position_;
    const std::string* text_;
};

// Signed code points from b to a, positive when a lies after b.
ptrdiff_t distance(const iterator& a, const iterator& b);

uint32_t at(const std::string& text, size_t index);
void append(std::string& text, uint32_t code_point);
void insert(std::string& text, size_t position, uint32_t code_point);
void erase(std::string& text, size_t position, size_t count = npos);
void replace(std::string& text, size_t position, size_t count, uint32_t code_point);
// Bytes of count code points from position into destination, no terminator.
size_t copy(const std::string& text, char* destination, size_t count, size_t position = 0);
std::string substr(const std::string& text, size_t position, size_t count = npos);
void append_substr(std::string& text, const std::string& source, size_t position, size_t count = npos);
// Each 16-bit unit up to count or the first 0 becomes one code point (surrogate
// halves are not joined).
std::string from_utf16(const uint16_t* units, size_t count);

} // namespace stx::string_utf8
