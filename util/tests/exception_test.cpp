/*
 * Raises the library's exceptions and checks what a handler sees: the concrete type, the text
 * built with <<, and the fields kept beside that text. The first tests take one class each; the
 * last runs a table of failing calls through a single std::exception handler.
 */
#include "util/exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "util/memfile.h"
#include "util/stream.h"
#include "util/string_utf8.h"

namespace {

TEST(StreamException, InsertionsBuildTheMessageAndKeepTheConcreteType)
{
    try {
        // A throw uses the static type of its operand, so the << chain must return the concrete
        // class, not a base, for the handler below to match. 0x80000000 must also print as
        // unsigned 2147483648, not as a negative number.
        throw stx::critical_exception() << "value " << -5 << " " << uint32_t{0x80000000u} << " "
                                        << std::string("end");
    } catch (const stx::critical_exception& e) {
        EXPECT_STREQ(e.what(), "value -5 2147483648 end");
        return;
    }
    FAIL() << "not caught as critical_exception";
}

TEST(StreamException, CopyKeepsTheMessage)
{
    stx::lout_exception original;
    original << "first";
    stx::lout_exception copy(original);
    // Appending after the copy shows that the two objects do not share one text buffer.
    original << " more";
    EXPECT_STREQ(copy.what(), "first");
    EXPECT_STREQ(stx::lout_exception().what(), "");
}

TEST(ParsingException, PositionLivesInFieldsNotInTheText)
{
    stx::parsing_exception e(12, 3, "Scenario.xml");
    e << "unexpected " << '<';
    stx::parsing_exception copy(e);
    EXPECT_STREQ(copy.what(), "unexpected <");
    EXPECT_EQ(copy.line(), 12);
    EXPECT_EQ(copy.column(), 3);
    EXPECT_EQ(copy.source(), "Scenario.xml");
}

TEST(FileNotFoundException, WhatIsTheNameAsGiven)
{
    stx::file_not_found_exception e("Art\\Fonts\\Missing.dxfont");
    EXPECT_STREQ(e.what(), "Art\\Fonts\\Missing.dxfont");
}

TEST(CastException, HasNoMessageOfItsOwn)
{
    stx::cast_exception e;
    EXPECT_STREQ(e.what(), std::exception().what());
}

// Loaders end a damaged file with one catch of std::exception: every failure
// the library raises must reach it, with a text for the error line.
TEST(ExceptionFamily, EveryFailureIsAStdExceptionWithAText)
{
    const struct {
        const char* name;
        std::function<void()> raise;
        // False where the text is the standard library's own, whose wording is up to the
        // implementation.
        bool has_text;
    } cases[] = {
        {"past_end", [] {
             const char bytes[2] = {1, 2};
             auto reader = stx::memfile::open_reader(bytes, 2);
             char out[4];
             reader->read(out, 4);
         }, true},
        {"encoding_error", [] {
             // 0x80 is a UTF-8 continuation byte with no lead byte before it, so it cannot be
             // decoded.
             const char lone[] = "\x80";
             stx::string_utf8::decode(lone, lone + 1);
         }, true},
        {"lout", [] { throw stx::lout_exception() << "no log"; }, true},
        {"critical", [] { throw stx::critical_exception() << "bad"; }, true},
        {"parsing", [] { throw stx::parsing_exception(1, 1, "x") << "bad"; }, true},
        {"file_not_found", [] { throw stx::file_not_found_exception("a.dxfont"); }, true},
        {"cast", [] { throw stx::cast_exception(); }, false},
    };
    for (const auto& c : cases) {
        // Stays false when some other type is thrown: the catch-all swallows it, so the case is
        // reported by name and the loop goes on.
        bool caught = false;
        try {
            c.raise();
        } catch (const std::exception& e) {
            caught = true;
            if (c.has_text)
                EXPECT_STRNE(e.what(), "") << c.name;
        } catch (...) {
        }
        EXPECT_TRUE(caught) << c.name << " is not a std::exception";
    }
}

} // namespace
