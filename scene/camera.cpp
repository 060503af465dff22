#include "scene/camera.h"

#include <cmath>

namespace {

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const float a[3], const float b[3], float out[3])
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Leaves a zero vector as it is.
void Normalize(float v[3])
{
    const float l = std::sqrt(Dot(v, v));
    if (l > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
}

// A horizontal length below this counts as a vertical forward (about 0.006
// degrees off vertical); a pitch of 90 in floats leaves a few 1e-8.
constexpr float vertical_limit = 1e-4f;

void SetPlane(float plane[4], const float normal[3], const float point[3])
{
    for (int i = 0; i < 3; ++i)
        plane[i] = normal[i];
    plane[3] = Dot(normal, point);
}

// How many of the points lie outside the plane.
int CountOutside(const float plane[4], const float (*points)[3], int count)
{
    int k = 0;
    for (int i = 0; i < count; ++i)
        if (plane[3] > Dot(plane, points[i]))
            ++k;
    return k;
}

void BoxCorners(const float lo[3], const float hi[3], float corners[8][3])
{
    for (int i = 0; i < 8; ++i) {
        corners[i][0] = (i & 1) ? hi[0] : lo[0];
        corners[i][1] = (i & 2) ? hi[1] : lo[1];
        corners[i][2] = (i & 4) ? hi[2] : lo[2];
    }
}

} // namespace

void GFXCamera::Update(int32_t backbuffer_width, int32_t backbuffer_height)
{
    const float half = fieldOfView * 0.017453292f * 0.5f;
    yScale = std::cos(half) / std::sin(half);
    // No back buffer yet: square pixels of a square window.
    const float aspect = backbuffer_width > 0 && backbuffer_height > 0
                             ? static_cast<float>(backbuffer_height) / static_cast<float>(backbuffer_width)
                             : 1.0f;
    xScale = aspect * yScale;
    if (!(farPlane > nearPlane))
        farPlane = nearPlane + 1.0f; // also a far plane that is not a number

    float s[3] = {-forward[1], forward[0], 0.0f};
    if (std::sqrt(s[0] * s[0] + s[1] * s[1]) < vertical_limit) {
        s[0] = side[0];
        s[1] = side[1];
        if (std::sqrt(s[0] * s[0] + s[1] * s[1]) < vertical_limit) {
            s[0] = 0.0f;
            s[1] = 1.0f;
        }
    }
    Normalize(s);
    for (int i = 0; i < 3; ++i)
        side[i] = s[i];
    Cross(forward, side, up);
    Normalize(up);

    auto row = [&](float out[4], const float axis[3], float scale, float offset) {
        for (int i = 0; i < 3; ++i)
            out[i] = scale * axis[i];
        out[3] = scale * (offset - Dot(axis, eye));
    };
    row(viewProjection[0], side, 2.0f * xScale, 0.0f);
    row(viewProjection[1], up, 2.0f * yScale, 0.0f);
    row(viewProjection[2], forward, farPlane / (farPlane - nearPlane), -nearPlane);
    row(viewProjection[3], forward, 1.0f, 0.0f);

    const float a = 0.5f / xScale, b = 0.5f / yScale;
    {
        float d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = b * up[i] - a * side[i];
        spread = std::sqrt(Dot(d, d));
    }
    const float signs[4][2] = {{1, -1}, {1, 1}, {-1, -1}, {-1, 1}}; // up, side
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 3; ++i)
            cornerRays[c][i] = forward[i] + signs[c][0] * b * up[i] + signs[c][1] * a * side[i];
        Normalize(cornerRays[c]);
    }

    const int pairs[4][2] = {
        {TopLeft, BottomLeft}, {TopRight, TopLeft}, {BottomRight, TopRight}, {BottomLeft, BottomRight}};
    for (int p = Left; p <= Bottom; ++p) {
        float n[3];
        Cross(cornerRays[pairs[p][0]], cornerRays[pairs[p][1]], n);
        Normalize(n);
        SetPlane(planes[p], n, eye);
    }
    float point[3], normal[3];
    for (int i = 0; i < 3; ++i) {
        point[i] = eye[i] + farPlane * forward[i];
        normal[i] = -forward[i];
    }
    SetPlane(planes[Far], normal, point);
    for (int i = 0; i < 3; ++i)
        point[i] = eye[i] + nearPlane * forward[i];
    SetPlane(planes[Near], forward, point);

    MakeEdgePlane(TopLeft, Top, Left);
    MakeEdgePlane(TopRight, Top, Right);
    MakeEdgePlane(BottomLeft, Bottom, Left);
    MakeEdgePlane(BottomRight, Bottom, Right);
}

void GFXCamera::MakeEdgePlane(int corner, int first_plane, int second_plane)
{
    static const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float* out = edgePlanes[corner];
    for (int k = 0; k < 3; ++k) {
        float n[3];
        Cross(axes[k], cornerRays[corner], n);
        Normalize(n);
        if (Dot(n, forward) < 0.0f)
            for (float& v : n)
                v = -v;
        const bool last = k == 2;
        if (last || (Dot(n, planes[first_plane]) >= 0.0f && Dot(n, planes[second_plane]) >= 0.0f)) {
            SetPlane(out, n, eye);
            return;
        }
    }
}

bool GFXCamera::EyeInBox(const float lo[3], const float hi[3]) const
{
    for (int i = 0; i < 3; ++i)
        if (!(lo[i] <= eye[i] && eye[i] < hi[i]))
            return false;
    return true;
}

bool GFXCamera::TestSphere(const float centre[3], float radius) const
{
    for (const auto& p : planes)
        if (!(Dot(p, centre) - p[3] > -radius))
            return false;
    return true;
}

bool GFXCamera::TestBoxCoarse(const float box_min[3], const float box_max[3]) const
{
    if (EyeInBox(box_min, box_max))
        return true;
    float corners[8][3];
    BoxCorners(box_min, box_max, corners);
    return TestPoints(corners, 8);
}

bool GFXCamera::TestBoxAndSphere(const float box_min[3], const float box_max[3], const float centre[3],
                                 float radius) const
{
    if (EyeInBox(box_min, box_max))
        return true;
    if (!TestSphere(centre, radius))
        return false;
    float corners[8][3];
    BoxCorners(box_min, box_max, corners);
    return TestPoints(corners, 8);
}

int GFXCamera::TestBox(const float box_min[3], const float box_max[3], const float centre[3], float radius) const
{
    if (EyeInBox(box_min, box_max))
        return 1;
    if (!TestSphere(centre, radius))
        return 0;
    float corners[8][3];
    BoxCorners(box_min, box_max, corners);
    static const int order[6] = {Left, Right, Top, Bottom, Near, Far};
    int sum = 0;
    for (int p : order) {
        const int score = 8 - 2 * CountOutside(planes[p], corners, 8);
        if (score == -8)
            return 0;
        sum += score;
    }
    return sum == 48 ? 2 : 1;
}

bool GFXCamera::TestPoints(const float (*points)[3], int count) const
{
    for (const auto& p : planes)
        if (count > 0 && CountOutside(p, points, count) == count)
            return false;
    return true;
}
