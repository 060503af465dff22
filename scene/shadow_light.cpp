/*
 * Turns the map's sun into three perpendicular unit axes, then encloses the camera's view in a box
 * along those axes and stores it as matrix rows. Fit projects onto the axes that SetFromMap last
 * stored, so a new sun reaches the rows only with the next Fit. Both tests read nothing but the
 * rows and inverse ranges, so they answer for the box last fitted.
 */
#include "scene/shadow_light.h"

#include "scene/camera.h"
#include "util/vec3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using vec3::Dot;
using vec3::Normalize;

float Row(const float row[4], const float p[3]) { return row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3]; }

constexpr float kHalfPi = 1.5707963f;

} // namespace

void GFXShadowLight::SetFromMap(float shadow_intensity, float max_distance, float angle, float pitch)
{
    sunAngle = angle;
    sunPitch = pitch;
    const float a = angle * 0.017453292f;
    float p = pitch;
    if (!(p >= 0.0f))
        p = 0.0f; // below the horizon (or not a number) counts as on it
    if (p > 180.0f)
        p = 180.0f;
    // From 20 to 160 degrees the elevation is the pitch itself. Outside, the arctangent flattens
    // it: pitch 0 gives 90 - atan(3.5), about 16 degrees, and pitch 180 about 164. The pieces meet
    // at the limits (atan(2.747477) is 70 degrees, so pitch 20 gives 20), so a moving sun does not
    // jump there.
    float e;
    if (p < 20.0f)
        e = kHalfPi - std::atan(3.5f - 0.75252295f * p / 20.0f);
    else if (p > 160.0f)
        e = kHalfPi - std::atan(-2.747477f - 0.75252295f * (p - 160.0f) / 20.0f);
    else
        e = p * 0.017453292f;
    float d[3] = {std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e)};
    Normalize(d);
    for (int i = 0; i < 3; ++i)
        direction[i] = -d[i];
    // The formula of d with the elevation turned back a quarter circle, hence perpendicular to the
    // light and still defined with the sun overhead, where it is (cos a, sin a, 0).
    up[0] = std::cos(a) * std::cos(e - kHalfPi);
    up[1] = std::sin(a) * std::cos(e - kHalfPi);
    up[2] = std::sin(e - kHalfPi);
    side[0] = up[1] * direction[2] - up[2] * direction[1];
    side[1] = up[2] * direction[0] - up[0] * direction[2];
    side[2] = up[0] * direction[1] - up[1] * direction[0];
    Normalize(side);
    intensity = shadow_intensity;
    maxDistance = max_distance > 0.0f ? max_distance : std::numeric_limits<float>::max();
}

void GFXShadowLight::Fit(const GFXCamera& camera, float low, float high)
{
    const float s = std::min(maxDistance, camera.farPlane);
    const float* eye = camera.eye;
    float corners[8][3]; // four near, then four far
    for (int c = 0; c < 4; ++c) {
        const float* ray = camera.cornerRays[c];
        const float along = Dot(camera.forward, ray);
        // Dividing by along places the corners at a depth along forward, not at a distance along
        // the ray: with along 0.5 and s 400 the ray runs 800 units.
        const float scale_near = along != 0.0f ? camera.nearPlane / along : 0.0f;
        const float scale_far = along != 0.0f ? s / along : 0.0f;
        for (int i = 0; i < 3; ++i) {
            corners[c][i] = eye[i] + ray[i] * scale_near;
            corners[4 + c][i] = eye[i] + ray[i] * scale_far;
        }
    }
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::numeric_limits<float>::max();
        hi[i] = -std::numeric_limits<float>::max();
    }
    auto add = [&](const float p[3]) {
        const float q[3] = {Dot(side, p), Dot(up, p), Dot(direction, p)};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], q[i]);
            hi[i] = std::max(hi[i], q[i]);
        }
    };
    // Along the line from the eye through the corner onto the plane z = h.
    auto onto_plane = [&](const float p[3], float h, float out[3]) {
        const float dz = p[2] - eye[2];
        const float t = dz != 0.0f ? (h - eye[2]) / dz : 1.0f;
        for (int i = 0; i < 3; ++i)
            out[i] = eye[i] + (p[i] - eye[i]) * t;
    };
    for (const auto& corner : corners) {
        float p[3] = {corner[0], corner[1], corner[2]};
        if (p[2] < low)
            onto_plane(corner, low, p);
        else if (p[2] > high)
            onto_plane(corner, high, p);
        add(p);
    }
    bool all_below = true, all_above = true;
    for (int c = 4; c < 8; ++c) {
        all_below = all_below && corners[c][2] < low;
        all_above = all_above && corners[c][2] > high;
    }
    // Moving a far corner along its view ray also brings it nearer the eye. Sliding it along the
    // camera's up vector keeps its depth, so the box also covers ground at the full shadow
    // distance. With low 0, up[2] 0.5 and a corner at z -100, t is 200.
    if (!all_below && !all_above)
        for (int c = 4; c < 8; ++c) {
            const float h = corners[c][2] < low ? low : corners[c][2] > high ? high : corners[c][2];
            if (h == corners[c][2])
                continue;
            // Along the camera's up vector onto the plane.
            const float t = camera.up[2] != 0.0f ? (h - corners[c][2]) / camera.up[2] : 0.0f;
            const float p[3] = {corners[c][0] + camera.up[0] * t, corners[c][1] + camera.up[1] * t, h};
            add(p);
        }
    const float near_z = lo[2] - 32.0f, far_z = hi[2] + 32.0f;
    const float w = hi[0] - lo[0], h = hi[1] - lo[1], d = far_z - near_z;
    // A box without extent gets a zero scale instead of a division by zero.
    const float iw = w > 0.0f ? 1.0f / w : 0.0f, ih = h > 0.0f ? 1.0f / h : 0.0f, id = d > 0.0f ? 1.0f / d : 0.0f;
    for (int i = 0; i < 3; ++i) {
        textureRows[0][i] = side[i] * iw;
        textureRows[1][i] = up[i] * ih;
        textureRows[2][i] = direction[i] * id;
    }
    // The offsets map lo to 0 and hi to 1: for -50 to 150, iw is 0.005 and the offset 0.25.
    textureRows[0][3] = -lo[0] * iw;
    textureRows[1][3] = -lo[1] * ih;
    textureRows[2][3] = -near_z * id;
    for (int c = 0; c < 4; ++c) {
        clipRows[0][c] = textureRows[0][c] * 2.0f;
        clipRows[1][c] = textureRows[1][c] * -2.0f;
        clipRows[2][c] = textureRows[2][c];
    }
    // Must follow the loop, which overwrites the fourth column. Texture 0 to 1 becomes clip -1 to
    // 1 across and, flipped, 1 to -1 in height; depth stays 0 to 1.
    clipRows[0][3] -= 1.0f;
    clipRows[1][3] += 1.0f;
    inverseRanges[0] = iw;
    inverseRanges[1] = ih;
    inverseRanges[2] = id;
}

bool GFXShadowLight::TestSphere(const float centre[3], float radius) const
{
    for (int axis = 0; axis < 3; ++axis) {
        const float t = Row(textureRows[axis], centre);
        const float r = radius * inverseRanges[axis];
        if (!(t + r >= 0.0f && t - r <= 1.0f))
            return false;
    }
    return true;
}

// May accept a shape that misses the box: one point beyond the left side and another beyond the
// right reject nothing. Casters are thus kept rather than lost.
bool GFXShadowLight::TestPoints(const float (*points)[3], int count) const
{
    if (count <= 0)
        return false;
    for (int axis = 0; axis < 2; ++axis) {
        bool all_low = true, all_high = true;
        for (int i = 0; i < count; ++i) {
            const float t = Row(textureRows[axis], points[i]);
            all_low = all_low && t < 0.0f;
            all_high = all_high && t > 1.0f;
        }
        if (all_low || all_high)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (!(Row(textureRows[2], points[i]) > 1.0f))
            return true;
    return false;
}
