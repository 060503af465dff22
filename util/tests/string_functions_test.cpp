/*
 * Checks the plain string helpers for case, replacement, splitting and trimming, mostly through
 * small tables of input and expected output that stress empty text, repeated separators and bytes
 * outside ASCII.
 */
#include "util/string_functions.h"

#include <gtest/gtest.h>

namespace {

using list = std::vector<std::string>;

TEST(StringCase, OnlyAsciiLettersChange)
{
    // 0xE9 and 0xC9 are a lower and upper case pair in Latin-1, so their staying put shows that
    // bytes above 0x7F pass through.
    EXPECT_EQ(stx::to_upper("abc XyZ 09_\xE9"), "ABC XYZ 09_\xE9");
    EXPECT_EQ(stx::to_lower("ABC XyZ 09_\xC9"), "abc xyz 09_\xC9");
}

TEST(StringCase, CapitalizeWords)
{
    // A digit counts as part of a word, so "9lives" and "3rd" keep a small letter after it, while
    // a hyphen, underscore or space starts a new word.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"hello WORLD-again 3RD", "Hello World-Again 3rd"},
        {"", ""},
        {"a", "A"},
        {"  x  yY", "  X  Yy"},
        {"knight_of_the_realm", "Knight_Of_The_Realm"},
        {"9lives", "9lives"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stx::capitalize_words(c.in), c.out) << c.in;
}

TEST(StringReplace, CharAndAll)
{
    EXPECT_EQ(stx::replace_char("a\\b\\c", '\\', '/'), "a/b/c");
    const struct {
        const char* text;
        const char* search;
        const char* replacement;
        const char* out;
    } cases[] = {
        {"aaa", "aa", "b", "ba"},         // no overlap, left to right
        {"abcabc", "bc", "", "aa"},
        {"x", "y", "z", "x"},
        {"aa", "a", "aa", "aaaa"},        // the search goes on after each replacement
        {"", "a", "b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stx::replace_all(c.text, c.search, c.replacement), c.out) << c.text;
}

TEST(StringSplitCommas, EmptyPiecesAreKept)
{
    // The piece count is the number of commas plus one.
    EXPECT_EQ(stx::split_commas("a,,b,"), (list{"a", "", "b", ""}));
    EXPECT_EQ(stx::split_commas(""), (list{""}));
    EXPECT_EQ(stx::split_commas(" a , b"), (list{" a ", " b"}));
}

TEST(StringTrim, BlanksAndControlWhitespace)
{
    EXPECT_EQ(stx::trim(" \tx y \r\n"), "x y");
    EXPECT_EQ(stx::trim(" \t\v\f "), "");
    EXPECT_EQ(stx::trim(""), "");
    EXPECT_EQ(stx::trim("x"), "x");
}

} // namespace
