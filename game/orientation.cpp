/*
 * Converts between angles and a forward and up pair by turning both about one horizontal axis. The
 * inverse must read the lean from up first, because it undoes that lean on forward before it can
 * read the spin.
 */
#include "game/orientation.h"

#include <cmath>

namespace {

constexpr float full_turn = 6.2831855f;

// Rodrigues' rotation of v about the unit axis.
void RotateAboutAxis(const float axis[3], float angle, float v[3])
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float dot = axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2];
    const float cross[3] = {axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2],
                            axis[0] * v[1] - axis[1] * v[0]};
    for (int i = 0; i < 3; ++i)
        v[i] = v[i] * c + cross[i] * s + axis[i] * dot * (1.0f - c);
}

} // namespace

void OrientationFromSpinLean(float spin, float lean, float lean_direction, float forward[3], float up[3])
{
    forward[0] = std::cos(spin);
    forward[1] = std::sin(spin);
    forward[2] = 0.0f;
    up[0] = up[1] = 0.0f;
    up[2] = 1.0f;
    if (lean == 0.0f)
        return;
    const float axis[3] = {-std::sin(lean_direction), std::cos(lean_direction), 0.0f};
    RotateAboutAxis(axis, lean, forward);
    RotateAboutAxis(axis, lean, up);
}

void SpinLeanFromOrientation(const float forward[3], const float up[3], float& spin, float& lean,
                             float& lean_direction)
{
    lean = std::acos(up[2]);
    lean_direction = 0.0f;
    // At about one degree or less the horizontal part of up is too short for a steady direction,
    // and exactly upright the division would be 0 / 0, so the direction stays 0.
    if (lean > 0.017453292f) {
        lean_direction = std::acos(up[0] / std::sqrt(up[0] * up[0] + up[1] * up[1]));
        // acos covers only half a turn and the sign of y picks the half: up leaning towards -y
        // gives pi/2, then 3pi/2.
        if (up[1] < 0.0f)
            lean_direction = full_turn - lean_direction;
    }
    float f[3] = {forward[0], forward[1], forward[2]};
    const float axis[3] = {-std::sin(lean_direction), std::cos(lean_direction), 0.0f};
    RotateAboutAxis(axis, -lean, f);
    spin = std::acos(f[0]);
    if (f[1] < 0.0f)
        spin = full_turn - spin;
}

