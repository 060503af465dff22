// Spin, lean and lean direction to forward and up vectors and back.
#include "game/orientation.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Turns each set of angles into vectors and back. Up to small rounding the same angles must
// return.
TEST(Orientation, SpinAndLeanRoundTrip)
{
    const float pi = 3.1415927f;
    const std::array<float, 3> cases[] = {
        {0, 0, 0}, {pi / 2, 0, 0}, {1.0f, 0.3f, 0.5f}, {4.0f, 0.2f, 5.0f}, {2.5f, 0.7f, 3.5f}};
    for (const auto& [spin, lean, direction] : cases) {
        float forward[3], up[3], s, l, d;
        OrientationFromSpinLean(spin, lean, direction, forward, up);
        SpinLeanFromOrientation(forward, up, s, l, d);
        EXPECT_NEAR(s, spin, 1e-4) << spin;
        EXPECT_NEAR(l, lean, 1e-4) << spin;
        // Without lean there is no direction to recover from the vectors, so 0 is expected
        // whatever went in.
        EXPECT_NEAR(d, lean > 0 ? direction : 0.0f, 1e-4) << spin;
    }
    float forward[3], up[3];
    // A quarter turn of spin takes forward from +x to +y.
    OrientationFromSpinLean(pi / 2, 0, 0, forward, up);
    EXPECT_NEAR(forward[0], 0.0f, 1e-6);
    EXPECT_NEAR(forward[1], 1.0f, 1e-6);
    EXPECT_EQ(up[2], 1.0f);
    const float upright[3] = {0, 0, 1}, east[3] = {1, 0, 0};
    float s, l, d;
    // Vectors given directly, with no rounding from a first conversion, must give exactly zero.
    SpinLeanFromOrientation(east, upright, s, l, d);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(d, 0.0f);
}

} // namespace
