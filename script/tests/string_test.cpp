// Interned strings: the hash, uniqueness, the string table's growth and number formatting.
#include "script/state.h"
#include "script/vm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Checks that equal bytes lead to one LuaString, and that numbers turn into the right text. A
// LuaGlobalState owns the string table, and strings are compared by address, since interning
// promises one object per content. Most tests use a bare global state or none; those that look at
// bucket growth or reserved words open a LuaState. Expected hashes are worked out by hand, while
// concatenation text is compared with what snprintf gives.
TEST(LuaHashString, SmallCases)
{
    struct Case {
        std::string text;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 1u ^ (32u + 'a')},
        {"\xff", 1u ^ (32u + 0xffu)}, // bytes are unsigned
        // "ab": h = 2; i = 2: 2 ^ (64 + 0 + 'b') = 160; i = 1: 160 ^ (5120 + 40 + 'a') = 5161.
        {"ab", 5161},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuaHashString(c.text.c_str()), c.hash) << c.text;
        EXPECT_EQ(LuaHashBytes(c.text.data(), c.text.size()), c.hash) << c.text;
    }
}

TEST(LuaHashString, LongTextsSampleBytesFromTheEnd)
{
    // 64 bytes: step 3, so the bytes at indexes 63, 60, ..., 3 are hashed and 0, 1 and 2 are not.
    std::string a(64, 'q'), b = a, c = a;
    // Index 1 is skipped and index 3 is the last one sampled, so b has to collide with a and c
    // must not.
    b[1] = 'z';
    c[3] = 'z';
    EXPECT_EQ(LuaHashString(a.c_str()), LuaHashString(b.c_str()));
    EXPECT_NE(LuaHashString(a.c_str()), LuaHashString(c.c_str()));

    LuaGlobalState g;
    // With equal hashes only the comparison of the bytes can keep these two apart.
    EXPECT_NE(g.NewString(a), g.NewString(b)) << "same hash, different bytes: different strings";
}

TEST(Interning, SameBytesGiveTheSameString)
{
    LuaGlobalState g;
    LuaString* s = g.NewString("abc");
    EXPECT_EQ(g.NewString("abc"), s);
    EXPECT_EQ(g.InternCString("abc"), s);
    EXPECT_EQ(s->length, 3u);
    EXPECT_EQ(s->hash, LuaHashString("abc"));
    EXPECT_EQ(s->reserved, 0);

    const char with_zero[] = {'a', '\0', 'b'};
    // The length is passed explicitly, because a plain C string would end at the zero and give
    // "a".
    LuaString* z = g.NewString(with_zero, 3);
    EXPECT_NE(z, g.NewString("a")) << "a zero byte does not end a string";
    EXPECT_EQ(z->length, 3u);
    EXPECT_EQ(g.NewString(with_zero, 3), z);
    EXPECT_EQ(g.NewString("", 0), g.InternCString(""));
}

TEST(Interning, ByteCountAndBucketGrowth)
{
    LuaState L;
    L.Open();
    LuaGlobalState& g = *L.g;
    // Add strings until the table holds 32; the 33rd doubles the buckets.
    const uint32_t buckets = g.StringBucketCount();
    int made = 0;
    while (g.StringCount() < buckets) {
        g.NewString("filler" + std::to_string(made++));
        // Holding as many strings as buckets does not yet cause growth; only the next new string
        // does.
        ASSERT_EQ(g.StringBucketCount(), buckets);
    }
    // Measured after the fillers, so the difference below belongs to one string: its 12 bytes and
    // a fixed 28. The larger bucket array does not appear in this count.
    const size_t bytes = g.ByteCount();
    g.NewString("twelve bytes");
    EXPECT_EQ(g.StringBucketCount(), buckets * 2);
    EXPECT_EQ(g.ByteCount(), bytes + 12 + 28);
    // Every string is still found after the move to the new buckets.
    for (int i = 0; i < made; ++i)
        EXPECT_EQ(g.NewString("filler" + std::to_string(i))->length, 6 + std::to_string(i).size());
    // The lookups above must have found existing strings; any that was missed would have been
    // added and raised the count.
    EXPECT_EQ(g.StringCount(), buckets + 1);
}

TEST(Interning, FreshUniverseHasTheReservedWordsNumbered)
{
    LuaState L;
    L.Open();
    // The order is part of the check: a word's number is its index here plus one, from 1 for "and"
    // to 23 for "while", and 0 marks a word that is not reserved. Inserting a word shifts all the
    // numbers after it.
    const char* words[] = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                           "function", "if", "in", "local", "var", "keep", "nil", "not",
                           "or", "repeat", "return", "then", "true", "until", "while"};
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(L.g->ReservedWord(i + 1), L.g->InternCString(words[i]));
        EXPECT_EQ(L.g->ReservedWord(i + 1)->reserved, i + 1) << words[i];
    }
    EXPECT_EQ(L.g->InternCString("andy")->reserved, 0);
}

TEST(NumberToString, FormatsWithFiveSignificantDigits)
{
    struct Case {
        float x;
        const char* text;
    };
    // 1234567 is rounded to five digits, and 100000 has six, so it turns to exponent form; 0.0001
    // is still written out.
    const Case cases[] = {
        {1234567.0f, "1.2346e+06"}, {0.5f, "0.5"}, {3.0f, "3"}, {-2.25f, "-2.25"}, {100000.0f, "1e+05"},
        {0.0001f, "0.0001"},
    };
    LuaGlobalState g;
    for (const Case& c : cases) {
        LuaValue slot = LuaValue::Number(c.x);
        EXPECT_STREQ(g.NumberToString(&slot), c.text);
        ASSERT_EQ(slot.tag, LUA_TSTRING);
        EXPECT_EQ(slot.s, g.InternCString(c.text)) << "the slot now holds the interned String";
    }
}

// Concatenation text: "%g" below 100000, "%.0f" from there up, whatever shortcut makes it.
std::string PrintfConcatText(float x)
{
    char text[64];
    const double d = x;
    // NaN fails the comparison and takes "%.0f", whereas every negative value is below 100000 and
    // takes "%g": 1000000 gives "1000000" but -1000000 gives "-1e+06".
    std::snprintf(text, sizeof text, x < 100000.0f ? "%g" : "%.0f", d);
    return text;
}

std::string ConcatText(float x)
{
    char text[64];
    const int n = LuaFormatConcatNumber(x, text, sizeof text);
    // The returned length must agree with the terminating zero, as a caller may rely on either.
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(text)) << x;
    return text;
}

TEST(ConcatNumberText, MatchesPrintfFormatting)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Gathers values around the points where the form changes: 100000, the six-digit limit of "%g"
    // at -1000000, 2^24, where floats stop holding every integer, and 2^64, with one float just
    // below it and one on it.
    const float special[] = {0.0f,       -0.0f,       1.0f,        -1.0f,       99999.0f,    99999.5f,
                             100000.0f,  100000.5f,   -99999.0f,   -100000.0f,  999999.0f,   -999999.0f,
                             -1000000.0f, 1000000.0f, 16777216.0f, 16777217.0f, 1.8446743e19f, 1.8446744e19f,
                             1e20f,      -1e20f,      3.4028235e38f, 0.1f,      -0.5f,       1e-40f,
                             inf,        -inf,        std::nanf("")};
    for (const float x : special)
        EXPECT_EQ(ConcatText(x), PrintfConcatText(x)) << x;
    // Covers every integer across the changes at 100000 and -1000000; all are below 2^24, so the
    // cast is exact. ASSERT stops at the first mismatch instead of reporting thousands.
    for (int n = -1100000; n <= 1100000; ++n)
        ASSERT_EQ(ConcatText(static_cast<float>(n)), PrintfConcatText(static_cast<float>(n))) << n;
    // Every kind of float: random bit patterns, and random integers of every size.
    std::mt19937 random(16);
    // The generator has a fixed seed, so a failure comes back with the same values on the next
    // run.
    for (int j = 0; j < 200000; ++j) {
        const uint32_t bits = static_cast<uint32_t>(random());
        float x;
        std::memcpy(&x, &bits, sizeof x);
        ASSERT_EQ(ConcatText(x), PrintfConcatText(x)) << bits;
        // A 24-bit integer fits a float exactly. The exponent runs from -10 to 59, giving whole
        // numbers from 0 to nearly 2^83, and trunc drops the fraction that negative exponents
        // leave.
        const float integral = std::trunc(std::ldexp(static_cast<float>(random() & 0xFFFFFF), j % 70 - 10));
        ASSERT_EQ(ConcatText(integral), PrintfConcatText(integral)) << integral;
        ASSERT_EQ(ConcatText(-integral), PrintfConcatText(-integral)) << -integral;
    }
}

} // namespace
