/*
 * Steps line_stepper along lines and compares position, major axis, direction and t with
 * hand-worked values. The stepper moves one unit at a time along the longer axis and derives the
 * other coordinate from the distance covered. The tests also cover a line of no length, ends at
 * the limits of int, and step_two against pairs of single steps.
 */
#include "util/line_stepper.h"

#include <gtest/gtest.h>

namespace {

using stx::math::line_stepper;

struct stepper_case {
    const char* what;
    int x0, y0, x1, y1;
    bool x_major;
    int direction;
    int steps;  // single steps taken
    int x, y;   // point after them
    float t;
};

TEST(line_stepper, walks_along_the_major_axis)
{
    // The minor offset is steps * minor / major, cut toward zero: leftward, 5 steps give -15 / 10,
    // so y is -1. Equal lengths count as y-major, and t is the signed distance covered over the
    // signed major delta.
    const stepper_case cases[] = {
        {"shallow line", 0, 0, 10, 3, true, 1, 5, 5, 1, 0.5f},
        {"shallow line to its end", 0, 0, 10, 3, true, 1, 10, 10, 3, 1.0f},
        {"diagonal steps along y", 0, 0, 3, -3, false, -1, 1, 1, -1, 1.0f / 3.0f},
        {"steep line", 1, 1, 3, 9, false, 1, 4, 2, 5, 0.5f},
        {"leftward line truncates toward zero", 0, 0, -10, -3, true, -1, 5, -5, -1, 0.5f},
        {"vertical line", 4, 7, 4, 3, false, -1, 2, 4, 5, 0.5f},
        {"point moves y downward", 2, 2, 2, 2, false, -1, 1, 2, 1, -1.0f},
        {"no step stays at the start", 3, 4, 9, 5, true, 1, 0, 3, 4, 0.0f},
    };
    for (const auto& c : cases) {
        line_stepper s(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(s.x_major, c.x_major) << c.what;
        EXPECT_EQ(s.direction, c.direction) << c.what;
        for (int i = 0; i < c.steps; ++i)
            s.step();
        EXPECT_EQ(s.x, c.x) << c.what;
        EXPECT_EQ(s.y, c.y) << c.what;
        EXPECT_FLOAT_EQ(s.t, c.t) << c.what;
    }
}

TEST(line_stepper, zero_length_line_has_unit_major_delta)
{
    line_stepper s(2, 2, 2, 2);
    EXPECT_EQ(s.dx, 0);
    // A dy of 1 instead of 0 keeps the division by the major delta defined.
    EXPECT_EQ(s.dy, 1);
    EXPECT_EQ(s.t, 0.0f);
}

// Cell coordinates come from content: ends far apart must not overflow the
// walk's arithmetic (differences beyond int, products beyond 64 bits).
TEST(line_stepper, ends_across_the_int_range_walk_exactly)
{
    struct far_case {
        const char* what;
        int x0, y0, x1, y1;
        int steps;
        int x, y;
    };
    // In the first case two steps give 2 * (2^32 - 3) / (2^32 - 1), just below 2, so y advances by
    // 1; rounding instead of truncating would give 2.
    const far_case cases[] = {
        {"whole range along x", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX - 2, 2, INT32_MIN + 2, INT32_MIN + 1},
        {"whole range along y", 0, -2000000000, 1, 2000000000, 4, 0, -1999999996},
        {"long shallow line", 0, 0, 2000000000, 1999999999, 3, 3, 2},
    };
    for (const auto& c : cases) {
        line_stepper s(c.x0, c.y0, c.x1, c.y1);
        for (int i = 0; i < c.steps; ++i)
            s.step();
        EXPECT_EQ(s.x, c.x) << c.what;
        EXPECT_EQ(s.y, c.y) << c.what;
    }
    line_stepper far(0, 0, 2000000000, 1999999999);
    for (int i = 0; i < 1000; ++i)
        far.step_two();
    EXPECT_EQ(far.x, 2000);
    EXPECT_EQ(far.y, 1999) << "the minor axis follows 1999999999 / 2000000000 exactly";
}

TEST(line_stepper, step_two_matches_two_single_steps)
{
    line_stepper one(0, 0, 7, 19);
    line_stepper two(0, 0, 7, 19);
    for (int i = 0; i < 12; ++i) {
        one.step();
        one.step();
        two.step_two();
        EXPECT_EQ(two.x, one.x) << i;
        EXPECT_EQ(two.y, one.y) << i;
        EXPECT_EQ(two.t, one.t) << i;
    }
    // 24 steps over a major length of 19 give t = 24 / 19, about 1.26.
    EXPECT_GT(two.t, 1.0f) << "the stepper walks past the end point";
}

} // namespace
