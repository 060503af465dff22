#include "util/exception.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(StreamException, InsertionsBuildTheMessageAndKeepTheConcreteType)
{
    try {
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

} // namespace
