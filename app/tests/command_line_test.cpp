/*
 * Pins how command-line text becomes words, how words become start options, and how a list of
 * arguments joined into text splits back into words. Tables state the splitting rules case by
 * case, then random short texts are compared with a std::regex reference, and words of a megabyte
 * cover the lengths that reference cannot handle. The tests share no fixture or state, so they can
 * run in any order.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace {

using words = std::vector<std::string>;

TEST(SplitCommandLine, TextToWords)
{
    struct Case {
        const char* text;
        words expected;
    };
    // A bare word ending in '=' takes the next word onto its end, quoted or not: -x= followed by
    // "a b" gives -x=a b. A quote also ends a bare word, which is why a"b gives two words.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"-m Foo", {"-m", "Foo"}},
        {"a\tb\r\nc", {"a", "b", "c"}},
        {R"(-m "My Map")", {"-m", "My Map"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"("-m" Foo)", {"-m", "Foo"}},
        {R"(-x= "a b")", {"-x=a b"}},
        {"-m= x", {"-m=x"}},
        {"= x", {"=x"}},
        {"-a= -b= c", {"-a=-b=", "c"}},          // one word is joined, then the join ends
        {R"("x=" y)", {"x=", "y"}},              // a quoted word never starts a join
        {"a=b c", {"a=b", "c"}},
        {R"(-x= "" y)", {"-x=y"}},               // empty quotes make no word
        {R"("")", {}},
        {R"(")", {}},
        {R"(a"b)", {"a", "b"}},
        {R"("a\" b")", {R"(a\" b)"}},            // an escaped quote does not end the text
        {R"("x")", {"x"}},
        {R"(a "b c)", {"a", "b", "c"}},          // an unclosed quote is skipped
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.expected) << c.text;
}

// The words as the pattern they are defined by finds them; usable on short
// texts only (std::regex recurses per character).
words PatternWords(const std::string& text)
{
    // The first branch needs at least one character between the quotes, and the last one must not
    // be a backslash; so "" alone matches nothing, while three quotes in a row give a word that is
    // one quote. The dot stops at \n and \r but [^\\] accepts them, so a line break can be quoted
    // only right before the closing quote.
    static const std::regex pattern(R"re((?:"(.*?[^\\])")|(?:([^\s"]+)))re", std::regex::ECMAScript);
    words result;
    bool joins_next = false;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        bool quoted = (*it)[1].matched && (*it)[1].length() > 0;
        std::string word = quoted ? (*it)[1].str() : (*it)[2].str();
        if (joins_next) {
            // There is a last word to extend, since joins_next turns true only after a push_back.
            result.back() += word;
            joins_next = false;
            // Skips the test for a new join below, so in -a= -b= c the joined -b= does not pull in
            // c.
            continue;
        }
        result.push_back(word);
        joins_next = !quoted && !word.empty() && word.back() == '=';
    }
    return result;
}

TEST(SplitCommandLine, AgreesWithThePatternOnEveryShortText)
{
    const char alphabet[] = {'a', '"', '\\', ' ', '=', '\n', '\r', '\t', 'x'};
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(2101);
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 12, short enough for the recursing pattern.
        std::string text(random() % 13, ' ');
        for (char& c : text)
            c = alphabet[random() % sizeof alphabet];
        ASSERT_EQ(SplitCommandLine(text), PatternWords(text)) << '[' << text << ']';
    }
}

TEST(SplitCommandLine, LongWordsDoNotExhaustTheStack)
{
    // 1 << 20 is 1048576 characters; the quoted case below doubles that and adds a space inside
    // the quotes.
    const std::string long_word(1 << 20, 'a');
    struct Case {
        std::string text;
        words expected;
    };
    const Case cases[] = {
        {long_word, {long_word}},
        {'"' + long_word + " " + long_word + '"', {long_word + " " + long_word}},
        {"-m= " + long_word, {"-m=" + long_word}},
        {'"' + long_word, {long_word}}, // an unclosed quote is skipped
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.expected) << c.text.size();
}

TEST(ParseSwitches, WordsToStartOptions)
{
    struct Case {
        words input;
        bool full_window;
        bool pin;
        bool intro;
        const char* scenario;
    };
    // -m takes the next word even if it looks like a switch, so -m -w leaves full_window false.
    // Names under three characters are ignored and keep an earlier choice: Foo then ab stays Foo.
    // A name gets .vyrscn unless it already ends in .vyrscn or .vyrsav in lower case, and an
    // accepted name turns the intro off, as -nv does.
    const Case cases[] = {
        {{}, false, false, true, ""},
        {{"-w"}, true, false, true, ""},
        {{"-W"}, false, false, true, ""},
        {{"-s"}, false, true, true, ""},
        {{"-nv"}, false, false, false, ""},
        {{"-m", "Foo"}, false, false, false, "Foo.vyrscn"},
        {{"-m", "Lvl123"}, false, false, false, "Lvl123.vyrscn"},
        {{"-m", "abc"}, false, false, false, "abc.vyrscn"},
        {{"-m", "Foo.vyrsav"}, false, false, false, "Foo.vyrsav"},
        {{"-m", "Foo.vyrscn"}, false, false, false, "Foo.vyrscn"},
        {{"-m", "Foo.VYRSCN"}, false, false, false, "Foo.VYRSCN.vyrscn"},
        {{"-m", "My Map"}, false, false, false, "My Map.vyrscn"},
        {{"-m", "ab"}, false, false, true, ""},
        {{"-m"}, false, false, true, ""},
        {{"-m", "-w"}, false, false, true, ""},      // consumed whatever it is
        {{"-m", "-nv", "x"}, false, false, false, "-nv.vyrscn"},
        {{"-m=x"}, false, false, true, ""},
        {{"-m", "Foo", "-m", "Bar"}, false, false, false, "Bar.vyrscn"},
        {{"-m", "Foo", "-m", "ab"}, false, false, false, "Foo.vyrscn"},
        {{"junk", "-x", "-nv", "-w", "-s"}, true, true, false, ""},
    };
    for (const Case& c : cases) {
        start_options o = ParseSwitches(c.input);
        std::string shown = ::testing::PrintToString(c.input);
        EXPECT_EQ(o.full_window, c.full_window) << shown;
        EXPECT_EQ(o.pin_main_thread, c.pin) << shown;
        EXPECT_EQ(o.show_intro, c.intro) << shown;
        EXPECT_EQ(o.start_scenario, c.scenario) << shown;
    }
}

TEST(JoinArguments, ProgramArgumentsSplitBackIntoTheSameWords)
{
    struct Case {
        words arguments;
        words expected;
    };
    // The round trip is not exact: empty arguments vanish, and one ending in '=' swallows its
    // successor. Arguments with blanks or tabs must come back whole, which takes quotes, but -x=
    // must stay bare, because a quoted word starts no join.
    const Case cases[] = {
        {{}, {}},
        {{"-m", "My Map"}, {"-m", "My Map"}},
        {{"a", "", "b"}, {"a", "b"}},
        {{"tab\there"}, {"tab\there"}},
        {{"-x=", "y"}, {"-x=y"}}, // the command line's own join rule
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(JoinArguments(c.arguments)), c.expected)
            << JoinArguments(c.arguments);
}

} // namespace
