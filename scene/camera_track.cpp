/*
 * Turns views and control points into timed camera keys and reads the camera back at a given step.
 * SetFromScriptList filters its list and hands it to SetPath, which stores one or two keys
 * directly and smooths three or more into a denser row timed by distance. SetPath then rescales
 * those times to steps, the unit in which Sample takes its t. SetFromView stores a single still
 * key instead.
 */
#include "scene/camera_track.h"

#include "scene/camera.h"
#include "util/vec3.h"

#include <algorithm>
#include <cmath>

namespace {

using vec3::Dot;
using vec3::Normalize;

float Distance(const float a[3], const float b[3])
{
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    return std::sqrt(Dot(d, d));
}

// A step count from a float: nothing below 0 or not a number, the largest
// count past it.
uint32_t CountOf(float steps)
{
    if (!(steps > 0.0f))
        return 0;
    if (steps >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(steps);
}

// The steps of a path of that length at the speed; speed 0 keeps the count.
uint32_t PathCount(float length, float speed, uint32_t count)
{
    // A step is a quarter of the speed's time unit: length 1000 at speed 100 covers 25 a step and
    // takes 40 steps. The added half rounds to the nearest count.
    if (speed > 0.0f)
        return CountOf(length / (speed * 0.25f) + 0.5f);
    // A negative speed is the duration itself: -5 gives 20 steps whatever the length, and SetPath
    // returns 5.
    if (speed < 0.0f)
        return CountOf(0.5f - speed * 4.0f);
    return count;
}

// A unit direction at right angles to a: horizontal, or x when a is vertical.
void Perpendicular(const float a[3], float out[3])
{
    out[0] = a[1];
    out[1] = -a[0];
    out[2] = 0.0f;
    if (!Normalize(out)) {
        out[0] = 1.0f;
        out[1] = out[2] = 0.0f;
    }
}

GCameraKey Midpoint(const GCameraKey& a, const GCameraKey& b)
{
    GCameraKey m;
    for (int i = 0; i < 3; ++i)
        m.Position[i] = (a.Position[i] + b.Position[i]) * 0.5f;
    m.FieldOfView = (a.FieldOfView + b.FieldOfView) * 0.5f;
    const float sum[3] = {a.Direction[0] + b.Direction[0], a.Direction[1] + b.Direction[1],
                          a.Direction[2] + b.Direction[2]};
    if (sum[0] == 0.0f && sum[1] == 0.0f && sum[2] == 0.0f)
        Perpendicular(a.Direction, m.Direction);
    else
        GCameraTrack::SlerpDirection(0.5f, a.Direction, b.Direction, m.Direction);
    return m;
}

// The Catmull-Rom point between p1 and p2 at s.
void Hermite(const float p0[3], const float p1[3], const float p2[3], const float p3[3], float s, float out[3])
{
    // At s = 0 only h1 is 1 and at s = 1 only h3, so the curve meets p1 and p2. The tangents are
    // half the chord between a point's neighbours, so adjoining segments share them.
    const float s2 = s * s, s3 = s2 * s;
    const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f, h2 = s3 - 2.0f * s2 + s, h3 = 3.0f * s2 - 2.0f * s3,
                h4 = s3 - s2;
    for (int i = 0; i < 3; ++i) {
        const float t1 = (p2[i] - p0[i]) * 0.5f, t2 = (p3[i] - p1[i]) * 0.5f;
        out[i] = h1 * p1[i] + h2 * t1 + h3 * p2[i] + h4 * t2;
    }
}

constexpr uint32_t max_substeps = 1u << 16;

// The smoothed keys through the control points, timed by the distance covered.
std::vector<GCameraKey> Smooth(const std::vector<GCameraKey>& keys)
{
    std::vector<GCameraKey> control;
    control.reserve(keys.size() + 1);
    control.push_back(keys.front());
    // Midpoints replace the inner keys: A, B, C become A, AB, BC, C, so the curve rounds B off
    // instead of being drawn to it.
    for (size_t i = 1; i < keys.size(); ++i)
        control.push_back(Midpoint(keys[i - 1], keys[i]));
    control.push_back(keys.back());

    std::vector<GCameraKey> out;
    out.push_back(control.front());
    out.back().Time = 0.0f;
    for (size_t k = 0; k + 1 < control.size(); ++k) {
        const GCameraKey& p1 = control[k];
        const GCameraKey& p2 = control[k + 1];
        const GCameraKey& p0 = k > 0 ? control[k - 1] : p1;
        const GCameraKey& p3 = k + 2 < control.size() ? control[k + 2] : p2;
        // A segment of a script's far-off points gets no more than the cap.
        const uint32_t substeps = std::min(CountOf(std::ceil(Distance(p1.Position, p2.Position) * 0.125f)),
                                           max_substeps);
        const float m = static_cast<float>(substeps);
        // One substep for each started 8 units: a distance of 100 gives 13, and so 12 keys between
        // the two ends.
        for (uint32_t j = 1; j < substeps; ++j) {
            const float s = static_cast<float>(j) / m;
            GCameraKey key;
            Hermite(p0.Position, p1.Position, p2.Position, p3.Position, s, key.Position);
            Hermite(p0.Direction, p1.Direction, p2.Direction, p3.Direction, s, key.Direction);
            if (!Normalize(key.Direction))
                GCameraTrack::SlerpDirection(s, p1.Direction, p2.Direction, key.Direction);
            key.FieldOfView = p1.FieldOfView + (p2.FieldOfView - p1.FieldOfView) * s;
            // Time holds the distance covered so far, summed as straight lines between keys, until
            // SetPath turns it into steps.
            key.Time = out.back().Time + Distance(out.back().Position, key.Position);
            out.push_back(key);
        }
    }
    return out;
}

} // namespace

GCameraTrack::GCameraTrack()
{
    GCameraKey key;
    key.Position[2] = 100.0f;
    const float d = 1.0f / std::sqrt(3.0f);
    key.Direction[0] = d;
    key.Direction[1] = d;
    key.Direction[2] = -d;
    key.FieldOfView = 75.0f;
    Keys.push_back(key);
}

// Follows the same rule as GFXView::UpdateCamera. The two have to agree, or a track made from a
// view would look elsewhere than the view.
void GCameraTrack::ViewDirection(float angle, float pitch, float out[3])
{
    const float a = angle * 0.017453292f, p = pitch * 0.017453292f;
    out[0] = std::cos(a) * std::cos(p);
    out[1] = std::sin(a) * std::cos(p);
    out[2] = std::sin(p);
    Normalize(out);
    for (int i = 0; i < 3; ++i)
        out[i] = -out[i];
}

void GCameraTrack::SetFromView(const GMapView& view, const float ground[3], float field_of_view)
{
    GCameraKey key;
    ViewDirection(view.Angle, view.Pitch, key.Direction);
    for (int i = 0; i < 3; ++i)
        key.Position[i] = ground[i] - view.Hover * key.Direction[i];
    key.FieldOfView = field_of_view;
    key.Time = 0.0f;
    Keys.assign(1, key);
    Step = StepCount = 0;
}

float GCameraTrack::SetPath(float speed, const std::vector<GCameraKey>& keys)
{
    if (keys.empty())
        return 0.0f;
    Name.clear();
    Step = 0;
    if (keys.size() == 1) {
        Keys = keys;
        StepCount = 0;
    } else if (keys.size() == 2) {
        Keys = keys;
        StepCount = PathCount(Distance(keys[0].Position, keys[1].Position), speed, StepCount);
        // A move from the last key of an earlier path must start at 0 too.
        Keys[0].Time = 0.0f;
        Keys[1].Time = static_cast<float>(StepCount);
    } else {
        Keys = Smooth(keys);
        const float length = Keys.back().Time;
        StepCount = PathCount(length, speed, StepCount);
        // A path that goes nowhere keeps its times at 0: it shows its last key.
        if (length > 0.0f) {
            // Time then runs evenly with distance: length 500 in 40 steps gives 0.08, so the key
            // at 250 is reached at step 20.
            const float scale = static_cast<float>(StepCount) / length;
            for (GCameraKey& key : Keys)
                key.Time *= scale;
        }
    }
    return static_cast<float>(StepCount) * 0.25f;
}

float GCameraTrack::SetFromScriptList(float speed, const std::vector<GCameraKey>& listed)
{
    std::vector<GCameraKey> keys;
    keys.reserve(listed.size());
    for (GCameraKey key : listed) {
        if (!(key.FieldOfView > 10.0f))
            key.FieldOfView = 10.0f;
        key.Time = 0.0f;
        if (!keys.empty()) {
            const float* last = keys.back().Position;
            // Compared with the last key kept: A, A, B becomes A, B with the first A's direction
            // and field of view, and two keys at one place become a single still key.
            if (last[0] == key.Position[0] && last[1] == key.Position[1] && last[2] == key.Position[2])
                continue;
        }
        keys.push_back(key);
    }
    return SetPath(speed, keys);
}

GCameraKey GCameraTrack::Sample(float t, size_t& cursor) const
{
    if (Keys.empty())
        return GCameraKey();
    // cursor is the index of the segment's later key, at least 1. The search only goes forward, so
    // calls that share a cursor need times that do not fall.
    for (size_t i = cursor > 0 ? cursor : 1; i < Keys.size(); ++i) {
        const GCameraKey& a = Keys[i - 1];
        const GCameraKey& b = Keys[i];
        // A time exactly on a key belongs to the segment after it. Keys of equal time match
        // nothing, which keeps the divisor below above zero.
        if (!(a.Time <= t && t < b.Time))
            continue;
        cursor = i;
        const float f = (t - a.Time) / (b.Time - a.Time);
        GCameraKey out;
        for (int k = 0; k < 3; ++k)
            out.Position[k] = a.Position[k] + (b.Position[k] - a.Position[k]) * f;
        out.FieldOfView = a.FieldOfView + (b.FieldOfView - a.FieldOfView) * f;
        SlerpDirection(f, a.Direction, b.Direction, out.Direction);
        out.Time = t;
        return out;
    }
    // No segment from the cursor on holds t. A cursor past the end makes later calls return the
    // last key at once.
    cursor = Keys.size();
    return Keys.back();
}

void GCameraTrack::SlerpDirection(float fraction, const float a[3], const float b[3], float out[3])
{
    const float d = Dot(a, b);
    // Within about 5 degrees a normalised straight blend is close to the true turn, and the cross
    // product would be short for an axis.
    if (d >= 0.99609375f) {
        for (int i = 0; i < 3; ++i)
            out[i] = a[i] + (b[i] - a[i]) * fraction;
        if (!Normalize(out))
            for (int i = 0; i < 3; ++i)
                out[i] = a[i];
        return;
    }
    float axis[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    // Opposite directions give no axis. From (1, 0, 0) to (-1, 0, 0) the substitute is (0, -1, 0),
    // and the half-way direction comes out as (0, 0, 1).
    if (!Normalize(axis))
        Perpendicular(a, axis);
    // The quaternion (cos h, sin h . axis) with h half the angle turned.
    const float angle = fraction * std::acos(std::fmax(-1.0f, d));
    const float w = std::cos(angle * 0.5f), s = std::sin(angle * 0.5f);
    const float q[3] = {axis[0] * s, axis[1] * s, axis[2] * s};
    // v' = v + 2w (q x v) + 2 q x (q x v)
    const float c1[3] = {q[1] * a[2] - q[2] * a[1], q[2] * a[0] - q[0] * a[2], q[0] * a[1] - q[1] * a[0]};
    const float c2[3] = {q[1] * c1[2] - q[2] * c1[1], q[2] * c1[0] - q[0] * c1[2], q[0] * c1[1] - q[1] * c1[0]};
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + 2.0f * w * c1[i] + 2.0f * c2[i];
}
