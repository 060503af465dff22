/*
 * Checks two ways to narrow a number: numeric_cast throws when the value does not fit, while
 * truncate_clamped drops the fraction and pins the result to the nearer end of the target range.
 */
#include "util/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(NumericCast, KeepsValuesThatFitAndThrowsOtherwise)
{
    EXPECT_EQ(stx::numeric_cast<uint8_t>(255), 255);
    EXPECT_EQ(stx::numeric_cast<uint16_t>(size_t{65535}), 65535);
    EXPECT_EQ(stx::numeric_cast<int8_t>(-128), -128);
    // The unary plus turns each lambda into a plain function pointer. Without it the closures have
    // different types and the braced list has no common element type.
    for (auto fails : {+[] { stx::numeric_cast<uint8_t>(256); },
                       +[] { stx::numeric_cast<uint8_t>(-1); },
                       +[] { stx::numeric_cast<uint16_t>(size_t{65536}); },
                       +[] { stx::numeric_cast<int32_t>(uint32_t{0x80000000}); }}) {
        // EXPECT_THROW alone would check only the type; the catch also pins the message.
        try {
            fails();
            ADD_FAILURE() << "no overflow";
        } catch (const std::overflow_error& e) {
            EXPECT_STREQ(e.what(), "numeric_cast");
        }
    }
}

TEST(TruncateClamped, AnyNumberGivesAnIntegerOfTheRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int32_t expected;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {97.9, 97},
        {-1.5, -1},
        {2147483647.0, INT32_MAX},
        {2147483648.0, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-2147483649.5, INT32_MIN},
        {1e30, INT32_MAX},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(stx::truncate_clamped<int32_t>(c.value), c.expected);
    }
    // INT64_MAX is about 9.22e18, so 9.3e18 lies just beyond either end.
    EXPECT_EQ(stx::truncate_clamped<int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(stx::truncate_clamped<int64_t>(-9.3e18), INT64_MIN);
    EXPECT_EQ(stx::truncate_clamped<uint8_t>(-3.0), 0);
    EXPECT_EQ(stx::truncate_clamped<uint8_t>(300.0), 255);
}

} // namespace
