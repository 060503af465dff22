/*
 * Checks the UTF-8 helpers: decoding and encoding single code points, counting and moving by code
 * point, editing strings by code point position, and converting from UTF-16 units. Positions come
 * in two kinds, byte offsets for advance and the iterators and code point indexes for the editing
 * calls, and the sample texts mix one-, two- and three-byte characters so that confusing the two
 * gives a wrong result. The decoding tests also fix how lenient the decoder is with malformed
 * input.
 */
#include "util/string_utf8.h"

#include <gtest/gtest.h>

namespace u8 = stx::string_utf8;

namespace {

// Stands for a thrown encoding_error in the table; no case there expects it as a decoded value.
constexpr uint32_t error = 0xFFFFFFFFu;

// Turns the exception into a value, so that good and bad input share one table. The decoder gets
// the whole string as its range, yet reads one code point: bytes after a finished sequence are
// ignored.
uint32_t decode_all(const std::string& bytes)
{
    try {
        return u8::decode(bytes.data(), bytes.data() + bytes.size());
    } catch (const u8::encoding_error&) {
        return error;
    }
}

TEST(Utf8Decode, Table)
{
    const struct {
        std::string bytes;
        uint32_t expected;
    } cases[] = {
        {"", error},                         // empty range
        {"A", 0x41},
        {"\x7F", 0x7F},
        {"\xC3\xA9", 0xE9},
        {"\xE2\x82\xAC", 0x20AC},
        {"\xF0\x9F\x98\x80", 0x1F600},
        {"\x80", error},                     // continuation byte in lead position
        {"\xBF\x41", error},
        {"\xC3", error},                     // cut off by the end
        {"\xE2\x82", error},
        {"\xE2\x41", 0x02},                  // interrupted: the lead byte's bits so far
        {"\xF0\x9F\x41", 0x1F},
        {"\xC0\x80", 0x00},                  // overlong forms are not checked
        {"\xED\xA0\x80", 0xD800},            // nor surrogates
        {"\xF8\x88\x80\x80\x80", 0x200000},  // five-byte forms follow the same rule
        {"\xFE\x81\x41", 0x01},              // k = 7: no bits from the lead byte
        {std::string("\xFF\x80\x80\x80\x80\x80\x80\x81"), 0x01},
        {std::string("\xFF\x80\x80\x80\x80\x80\x80"), error},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_all(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

TEST(Utf8Decode, StopsAtTheGivenEndNotAtTheStringEnd)
{
    // Both bytes of the character are in memory, but the range ends after the first, so the
    // decoder must test the end pointer before it reads the second.
    const std::string text = "\xC3\xA9";
    EXPECT_THROW(u8::decode(text.data(), text.data() + 1), u8::encoding_error);
}

TEST(Utf8Encode, LengthsAndRoundTrip)
{
    // The pairs sit on both sides of each length change: 0x7F takes one byte and 0x80 two, 0x7FF
    // two and 0x800 three, 0xFFFF three and 0x10000 four.
    const struct {
        uint32_t code_point;
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string out;
        u8::append(out, c.code_point);
        EXPECT_EQ(out, c.bytes) << c.code_point;
        EXPECT_EQ(decode_all(out), c.code_point);
    }
}

TEST(Utf8Count, LengthAndCharIndex)
{
    EXPECT_EQ(u8::length("\xC3\xA9"), 1u);
    // A lead byte without its continuation still counts as one.
    EXPECT_EQ(u8::length("\xC3"), 1u);
    EXPECT_EQ(u8::length("a\xC3\xA9\xE2\x82\xAC!"), 4u);
    EXPECT_EQ(u8::length(""), 0u);

    const std::string text = "a\xC3\xA9z"; // bytes: a, C3, A9, z
    // The result is the number of code points that start before the byte offset. Offset 2 lies
    // inside the two-byte character, whose start at 1 counts already, so 2 and 3 both give 2.
    // Offsets past the end give the full count, but npos comes back as npos.
    const struct {
        size_t bytes;
        size_t code_points;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {99, 3}, {u8::npos, u8::npos}};
    for (const auto& c : cases)
        EXPECT_EQ(u8::char_index(text, c.bytes), c.code_points) << c.bytes;
}

TEST(Utf8Count, AdvanceAndIterators)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xACz"; // starts at bytes 0, 1, 3, 6; end 7
    EXPECT_EQ(u8::advance(text, 0, 0), 0u);
    EXPECT_EQ(u8::advance(text, 0, 2), 3u);
    EXPECT_EQ(u8::advance(text, 1, 1), 3u);
    EXPECT_EQ(u8::advance(text, 2, 0), 3u); // past continuation bytes
    EXPECT_EQ(u8::advance(text, 0, 10), 7u);
    EXPECT_EQ(u8::advance(text, 50, 1), 7u);

    u8::iterator begin(text, 0);
    u8::iterator it = begin;
    ++it;
    EXPECT_EQ(it.byte_offset(), 1u);
    EXPECT_EQ(*it, 0xE9u);
    EXPECT_EQ((begin + 3).byte_offset(), 6u);
    EXPECT_EQ((begin + 9).byte_offset(), 7u);
    EXPECT_EQ((it + 0), it);
    // A negative step leaves the iterator where it is; it does not move back.
    EXPECT_EQ((it + -2), it);
    u8::iterator end(text, text.size());
    ++end;
    EXPECT_EQ(end.byte_offset(), 7u);
    // The sign follows first minus second, the reverse of std::distance.
    EXPECT_EQ(u8::distance(end, begin), 4);
    EXPECT_EQ(u8::distance(begin, end), -4);
    EXPECT_EQ(u8::distance(it, it), 0);
    EXPECT_THROW(*end, u8::encoding_error);
}

TEST(Utf8Edit, ByCodePoint)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xACz"; // a é € z
    EXPECT_EQ(u8::at(text, 2), 0x20ACu);
    EXPECT_THROW(u8::at(text, 4), u8::encoding_error);
    EXPECT_EQ(u8::substr(text, 1, 2), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(u8::substr(text, 2), "\xE2\x82\xACz");
    EXPECT_EQ(u8::substr(text, 3, 100), "z");
    EXPECT_EQ(u8::substr(text, 9, 1), "");

    const struct {
        size_t position;
        size_t count;
        const char* after_erase;
    } erases[] = {
        {1, 1, "a\xE2\x82\xACz"},
        {1, u8::npos, "a"},
        {0, 99, ""},
        {4, 1, "a\xC3\xA9\xE2\x82\xACz"},
        {2, 0, "a\xC3\xA9\xE2\x82\xACz"},
    };
    for (const auto& c : erases) {
        std::string s = text;
        u8::erase(s, c.position, c.count);
        EXPECT_EQ(s, c.after_erase) << c.position << "," << c.count;
    }

    std::string s = text;
    u8::insert(s, 4, 0x21); // at the length: appends
    EXPECT_EQ(s, text + "!");
    u8::insert(s, 0, 0xE9);
    EXPECT_EQ(s, "\xC3\xA9" + text + "!");
    // Code points 1 and 2 are now "a" and the second 0xE9; together they give way to one
    // character.
    u8::replace(s, 1, 2, 0x20AC);
    EXPECT_EQ(s, "\xC3\xA9\xE2\x82\xAC\xE2\x82\xACz!");

    // The zeroed buffer ends the copied text, so the string built from it does not depend on copy
    // adding a terminator.
    char buffer[16] = {};
    // The count comes before the position here, and the result is in bytes: two for 0xE9 plus
    // three for 0x20AC.
    EXPECT_EQ(u8::copy(text, buffer, 2, 1), 5u);
    EXPECT_EQ(std::string(buffer), "\xC3\xA9\xE2\x82\xAC");

    std::string tail = "x";
    u8::append_substr(tail, text, 1, 1);
    EXPECT_EQ(tail, "x\xC3\xA9");
}

TEST(Utf8FromUtf16, EachUnitOnItsOwn)
{
    // The zero unit ends the conversion even though the length given is 6, so 0x42 never reaches
    // the result.
    const uint16_t units[] = {0x41, 0xE9, 0xD83D, 0xDE00, 0x0, 0x42};
    // Surrogate halves are not joined: two three-byte sequences.
    EXPECT_EQ(u8::from_utf16(units, 6), "A\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(u8::from_utf16(units, 2), "A\xC3\xA9");
    EXPECT_EQ(u8::from_utf16(units, 0), "");
}

} // namespace
