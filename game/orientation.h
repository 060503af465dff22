// The orientation conversions of every creation function and save writer:
// spin, lean and lean direction to forward and up vectors and back.
#pragma once

// Angles in radians. Forward (cos spin, sin spin, 0) and up (0, 0, 1), both
// leaned by lean about the horizontal axis (-sin d, cos d, 0).
void OrientationFromSpinLean(float spin, float lean, float lean_direction, float forward[3], float up[3]);
// The inverse; non-finite results are the caller's to replace.
void SpinLeanFromOrientation(const float forward[3], const float up[3], float& spin, float& lean,
                             float& lean_direction);
