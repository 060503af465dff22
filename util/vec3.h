// Three-float vectors as plain arrays: the few operations the scene, the
// camera, the picks and the projectiles share.
#pragma once

#include <cmath>

namespace vec3 {

inline float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline float Length(const float v[3]) { return std::sqrt(Dot(v, v)); }

// out may be a or b.
inline void Cross(const float a[3], const float b[3], float out[3])
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Unit length; false, and v left as it is, when it has no length (or is not a number).
inline bool Normalize(float v[3])
{
    const float l = Length(v);
    if (!(l > 0.0f))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
    return true;
}

} // namespace vec3
