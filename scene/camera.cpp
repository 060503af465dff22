/*
 * Builds one frame's camera, from a strategic view or from two cinematic samples, and tests
 * spheres, boxes and point sets against its frustum. Both sources write the eye, forward
 * direction, field of view and depth range, then call GFXCamera::Update, which derives the axes,
 * projection rows, corner rays and planes in that order. The listener is filled afterwards because
 * it copies the finished axes. The culling tests read the planes of the latest build.
 */
#include "scene/camera.h"

#include "scene/camera_track.h"
#include "scene/map_scene.h"
#include "util/vec3.h"

#include <cmath>

namespace {

using vec3::Cross;
using vec3::Dot;
using vec3::Normalize;

// A horizontal length below this counts as a vertical forward (about 0.006
// degrees off vertical); a pitch of 90 in floats leaves a few 1e-8.
constexpr float vertical_limit = 1e-4f;

// The distance of p from the stored plane is Dot(plane, p) - plane[3]. It is a true length only
// for a unit normal, which TestSphere relies on.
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
    // The bits of i choose the high end for x, y and z: corner 5 is binary 101 and takes hi x, lo
    // y, hi z.
    for (int i = 0; i < 8; ++i) {
        corners[i][0] = (i & 1) ? hi[0] : lo[0];
        corners[i][1] = (i & 2) ? hi[1] : lo[1];
        corners[i][2] = (i & 4) ? hi[2] : lo[2];
    }
}

// The near distance of every frame's camera before the frame narrows it.
constexpr float frame_near = 8.0f;

void Listen(const GFXCamera& camera, const float position[3], GFXListener& listener)
{
    for (int i = 0; i < 3; ++i) {
        listener.position[i] = position[i];
        listener.front[i] = camera.forward[i];
        listener.top[i] = camera.up[i];
    }
}

// A 2-D direction made unit; a zero one leaves the old value.
void GroundDirection(float x, float y, float out[2])
{
    const float l = std::sqrt(x * x + y * y);
    if (!(l > 0.0f))
        return;
    out[0] = x / l;
    out[1] = y / l;
}

float ZoomFactor(const GFXViewSettings& s, float hover)
{
    const float span = s.ViewHoverMax - s.ViewHoverMin;
    // With the default settings a hover of 1000 gives 700 / 2700, about 0.26, so PitchAt returns
    // about 38.9 degrees and FarPlaneAt about 1259.
    return span != 0.0f ? (hover - s.ViewHoverMin) / span : 0.0f;
}

void CopyKey(const GCameraKey& key, float position[3], float direction[3], float& field_of_view)
{
    for (int i = 0; i < 3; ++i) {
        position[i] = key.Position[i];
        direction[i] = key.Direction[i];
    }
    field_of_view = key.FieldOfView;
}

} // namespace

float GFXViewSettings::PitchAt(float hover) const
{
    return ViewZoomedInPitch + ZoomFactor(*this, hover) * (ViewZoomedOutPitch - ViewZoomedInPitch);
}

float GFXViewSettings::FarPlaneAt(float hover) const
{
    return ViewZoomedInFarPlane + ZoomFactor(*this, hover) * (ViewZoomedOutFarPlane - ViewZoomedInFarPlane);
}

void GMapView::Reset(const GFXViewSettings& s)
{
    GroundX = GroundY = 0.0f;
    Hover = s.ViewDefaultHover < s.ViewHoverMin ? s.ViewHoverMin : std::fmin(s.ViewDefaultHover, s.ViewHoverMax);
    // fmod keeps the sign of its input: -90 stays -90 here and becomes 270 in the next step.
    Angle = std::fmod(s.ViewDefaultAngle, 360.0f);
    if (Angle < 0.0f)
        Angle += 360.0f;
    if (!(Angle < 360.0f))
        Angle = 0.0f; // -1e-6 wraps to 360 in floats; not a number stays nothing
    Pitch = s.PitchAt(Hover);
    GroundSet = HoverSet = AngleSet = PitchSet = true;
}

void GFXView::UpdateCamera(const GFXMapScene& scene, GFXCamera& camera, int32_t backbuffer_width,
                           int32_t backbuffer_height, GFXListener& listener)
{
    const float a = angle * 0.017453292f, p = pitch * 0.017453292f;
    // The angles give the direction from target to eye, and the negation below makes it the
    // viewing direction: angle 90 and pitch 0 end as (0, -1, 0).
    float forward[3] = {std::cos(a) * std::cos(p), std::sin(a) * std::cos(p), std::sin(p)};
    Normalize(forward);
    for (float& v : forward)
        v = -v;
    // Straight down or up the camera keeps this side: the azimuth still turns the screen.
    camera.side[0] = std::sin(a);
    // Must be written before Update, which reads the old side when forward is vertical. Otherwise
    // Update derives the same one itself: at angle 90 and pitch 0 both are (1, 0, 0).
    camera.side[1] = -std::cos(a);
    camera.side[2] = 0.0f;

    // A change of hover, angle or pitch alone casts no new ray, so the view turns and zooms about
    // a fixed ground point.
    if (!snapped || target[0] != snappedTarget[0] || target[1] != snappedTarget[1] ||
        target[2] != snappedTarget[2]) {
        float hit[3];
        scene.RayHitTerrain(target, forward, hit);
        target[0] = targetMin[0] > hit[0] ? targetMin[0] : std::fmin(targetMax[0], hit[0]);
        target[1] = targetMin[1] > hit[1] ? targetMin[1] : std::fmin(targetMax[1], hit[1]);
        target[2] = hit[2];
        for (int i = 0; i < 3; ++i)
            snappedTarget[i] = target[i];
        snapped = true;
    }

    const float before[3] = {camera.eye[0], camera.eye[1], camera.eye[2]};
    for (int i = 0; i < 3; ++i) {
        camera.forward[i] = forward[i];
        // hover is measured along the view line, not straight up: at pitch 45 a hover of 1000 puts
        // the eye about 707 above the target.
        camera.eye[i] = target[i] - hover * forward[i];
    }
    camera.fieldOfView = scene.view_settings.ViewDefaultFov;
    camera.nearPlane = frame_near;
    camera.farPlane = farPlane > frame_near ? farPlane : scene.view_settings.ViewZoomedOutFarPlane;
    camera.Update(backbuffer_width, backbuffer_height);
    moved = camera.eye[0] != before[0] || camera.eye[1] != before[1] || camera.eye[2] != before[2];

    float heard[3];
    for (int i = 0; i < 3; ++i)
        heard[i] = target[i] - 64.0f * forward[i];
    Listen(camera, heard, listener);
    GroundDirection(camera.up[0], camera.up[1], screenUp);
    GroundDirection(-camera.side[0], -camera.side[1], screenLeft);
}

void GFXCameraBlend::Sample(const GCameraTrack& track, float far_plane)
{
    farPlane = far_plane;
    if (!track.Keys.empty()) {
        // At the last step, Step + 1 equals StepCount, where SetPath puts the time of the last
        // key, so B ends on that key.
        if (track.StepCount != 0 && track.Step < track.StepCount && track.Keys.size() > 1) {
            size_t cursor = 0;
            const GCameraKey a = track.Sample(static_cast<float>(track.Step), cursor);
            // B is later than A, so the shared cursor lets this search resume at A's segment.
            const GCameraKey b = track.Sample(static_cast<float>(track.Step) + 1.0f, cursor);
            CopyKey(a, positions[0], directions[0], fieldOfView[0]);
            CopyKey(b, positions[1], directions[1], fieldOfView[1]);
        } else {
            // A one-key track shows its key, a still one its last key: the same key.
            CopyKey(track.Keys.back(), positions[0], directions[0], fieldOfView[0]);
            CopyKey(track.Keys.back(), positions[1], directions[1], fieldOfView[1]);
        }
    }
    for (int i = 0; i < 3; ++i)
        fadeColor[i] = track.FadeColor[i];

    // The sign of the length gives the direction of the fade: at step 2, length 8 goes from 0.25
    // to 0.375 and length -8 from 0.75 to 0.625. B of one step equals A of the next, so the fade
    // stays continuous.
    const int32_t length = track.FadeLength, step = track.FadeStep;
    const float l = static_cast<float>(length), e = static_cast<float>(step);
    if (track.FadeHeld) {
        fades[0] = fades[1] = 1.0f;
    } else if (length > 0) {
        if (step < length) {
            fades[0] = e / l;
            fades[1] = (e + 1.0f) / l;
        } else {
            fades[0] = fades[1] = 1.0f;
        }
    } else if (length < 0) {
        if (int64_t{step} >= -int64_t{length}) {
            fades[0] = fades[1] = 0.0f;
        } else {
            fades[0] = e / l + 1.0f;
            fades[1] = (e + 1.0f) / l + 1.0f;
        }
    } else {
        fades[0] = fades[1] = 0.0f;
    }
}

void GFXCameraBlend::Apply(float fraction, GFXCamera& camera, int32_t backbuffer_width, int32_t backbuffer_height,
                           GFXListener& listener) const
{
    float direction[3];
    for (int i = 0; i < 3; ++i) {
        camera.eye[i] = positions[0][i] + (positions[1][i] - positions[0][i]) * fraction;
        direction[i] = directions[0][i] + (directions[1][i] - directions[0][i]) * fraction;
    }
    // Equal directions pass through unchanged, so rounding in Normalize cannot disturb a still
    // camera.
    const bool same = directions[0][0] == directions[1][0] && directions[0][1] == directions[1][1] &&
                      directions[0][2] == directions[1][2];
    if (!same) {
        Normalize(direction);
        if (Dot(direction, direction) == 0.0f) // opposite samples half way
            for (int i = 0; i < 3; ++i)
                direction[i] = directions[0][i];
    }
    for (int i = 0; i < 3; ++i)
        camera.forward[i] = direction[i];
    camera.fieldOfView = fieldOfView[0] + (fieldOfView[1] - fieldOfView[0]) * fraction;
    camera.nearPlane = frame_near;
    camera.farPlane = farPlane;
    camera.Update(backbuffer_width, backbuffer_height);
    Listen(camera, camera.eye, listener);
}

void GFXCamera::Update(int32_t backbuffer_width, int32_t backbuffer_height)
{
    const float half = fieldOfView * 0.017453292f * 0.5f;
    yScale = std::cos(half) / std::sin(half);
    // No back buffer yet: square pixels of a square window.
    const float aspect = backbuffer_width > 0 && backbuffer_height > 0
                             ? static_cast<float>(backbuffer_height) / static_cast<float>(backbuffer_width)
                             : 1.0f;
    xScale = aspect * yScale;
    // Forward turned a quarter turn in the ground plane, which keeps side horizontal and the
    // picture free of roll. A nearly vertical forward leaves too little length to normalise, hence
    // the fallbacks.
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

    Row(viewProjection[0], side, 2.0f * xScale, 0.0f);
    Row(viewProjection[1], up, 2.0f * yScale, 0.0f);
    Row(viewProjection[3], forward, 1.0f, 0.0f);

    // Half the width and height of the window at depth 1. The 0.5 pairs with the 2 in the rows
    // above, so a corner ray projects to 1 or -1: at 60 degrees b is about 0.289, and 3.464 times
    // that is 1.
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

    // One pair each for Left, Top, Right and Bottom, in enum order. The order within a pair turns
    // the normal inwards: with forward x, side y and up z, the left one is (2ab, 2b, 0) before
    // scaling, which points right.
    const int pairs[4][2] = {
        {TopLeft, BottomLeft}, {TopRight, TopLeft}, {BottomRight, TopRight}, {BottomLeft, BottomRight}};
    for (int p = Left; p <= Bottom; ++p) {
        float n[3];
        Cross(cornerRays[pairs[p][0]], cornerRays[pairs[p][1]], n);
        Normalize(n);
        SetPlane(planes[p], n, eye);
    }
    SetDepthRange(nearPlane, farPlane);

    MakeEdgePlane(TopLeft, Top, Left);
    MakeEdgePlane(TopRight, Top, Right);
    MakeEdgePlane(BottomLeft, Bottom, Left);
    MakeEdgePlane(BottomRight, Bottom, Right);
}

void GFXCamera::Row(float out[4], const float axis[3], float scale, float offset) const
{
    for (int i = 0; i < 3; ++i)
        out[i] = scale * axis[i];
    out[3] = scale * (offset - Dot(axis, eye));
}

void GFXCamera::SetDepthRange(float near_distance, float far_distance)
{
    nearPlane = near_distance;
    farPlane = far_distance > near_distance ? far_distance : near_distance + 1.0f; // also not a number
    // Division by w, the depth along forward, then gives 0 at the near plane and 1 at the far one:
    // for 8 and 2000, a point at depth 2000 has z = 2000 / 1992 * 1992 = 2000.
    Row(viewProjection[2], forward, farPlane / (farPlane - nearPlane), -nearPlane);
    float point[3], normal[3];
    for (int i = 0; i < 3; ++i) {
        point[i] = eye[i] + farPlane * forward[i];
        normal[i] = -forward[i];
    }
    SetPlane(planes[Far], normal, point);
    for (int i = 0; i < 3; ++i)
        point[i] = eye[i] + nearPlane * forward[i];
    SetPlane(planes[Near], forward, point);
}

// Looks for a plane that contains the corner ray and runs parallel to a world axis. Axes are tried
// in the order x, y, z; the first whose normal leans inwards with both neighbouring planes wins,
// and z is taken untested.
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
    // The comparison is strict, so a sphere that only touches a plane from outside is rejected.
    for (const auto& p : planes)
        if (!(Dot(p, centre) - p[3] > -radius))
            return false;
    return true;
}

bool GFXCamera::TestBoxCoarse(const float box_min[3], const float box_max[3]) const
{
    // A small box around the eye can lie wholly before the near plane, which would reject it
    // without this test.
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
    // The cheaper test goes first and spares the corners. The sphere has to enclose the box, or a
    // box in view could be dropped.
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
        // The score runs from 8, no corner outside, to -8, all outside; 48 needs a full score from
        // all six planes. One corner outside one plane gives 46, so 1.
        const int score = 8 - 2 * CountOutside(planes[p], corners, 8);
        if (score == -8)
            return 0;
        sum += score;
    }
    return sum == 48 ? 2 : 1;
}

bool GFXCamera::TestPoints(const float (*points)[3], int count) const
{
    // Rejects only when a single plane has all the points outside it, so a set near a frustum
    // corner can pass though none of it is in view. An empty set passes.
    for (const auto& p : planes)
        if (count > 0 && CountOutside(p, points, count) == count)
            return false;
    return true;
}
