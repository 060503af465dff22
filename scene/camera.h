// The frame records of a scene: the camera rebuilt every frame with its
// view-projection and frustum, the strategic view that the player and the
// scripts move, and the blend of two samples of the map's cinematic track.
//
// Planes face inwards: a point p is inside a plane (n, d) when n . p >= d.
// The six planes come in the order left, top, right, bottom, far, near; the
// corner rays and the edge planes in the order top-left, top-right,
// bottom-left, bottom-right.
//
// Threads: the camera, the view and the blend are the main thread's. The
// camera is rebuilt at the start of every frame; the view and the blend
// change at the buffer swap and by interface calls. GMapView is the map's:
// scripts write it on the step thread and the swap reads it after the join.
#pragma once

#include <cstdint>

class GFXMapScene;
struct GCameraTrack;

// The engine settings the views start from (engine setting names).
struct GFXViewSettings {
    float ViewHoverMin = 300.0f;
    float ViewHoverMax = 3000.0f;
    float ViewDefaultHover = 1000.0f;
    float ViewDefaultAngle = 45.0f;
    float ViewZoomedInPitch = 35.0f;
    float ViewZoomedOutPitch = 50.0f;
    float ViewDefaultFov = 60.0f;
    float ViewZoomedInFarPlane = 1000.0f;
    float ViewZoomedOutFarPlane = 2000.0f;

    // The zoom interpolation of a hover between the two ends (not clamped;
    // equal ends give the zoomed-in values).
    float PitchAt(float hover) const;
    float FarPlaneAt(float hover) const;
};

// Where the camera puts the 3-D sound listener.
struct GFXListener {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float front[3] = {1.0f, 0.0f, 0.0f};
    float top[3] = {0.0f, 0.0f, 1.0f};
};

struct GFXCamera {
    enum plane_index { Left = 0, Top, Right, Bottom, Far, Near };
    enum corner_index { TopLeft = 0, TopRight, BottomLeft, BottomRight };

    float eye[3] = {0.0f, 0.0f, 0.0f};
    float forward[3] = {1.0f, 0.0f, 0.0f};
    float side[3] = {0.0f, 1.0f, 0.0f}; // the world direction of screen right
    float up[3] = {0.0f, 0.0f, 1.0f};
    float nearPlane = 8.0f, farPlane = 2000.0f; // distances along forward
    float fieldOfView = 60.0f;                  // vertical, degrees
    float xScale = 1.0f, yScale = 1.0f;
    // Rows x, y, z, w; each row . (p, 1) for a world point p.
    float viewProjection[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float spread = 0.0f; // half-diagonal of the view window at distance 1
    float cornerRays[4][3] = {};
    // Zero planes until the first update: every point, box and sphere of some
    // size is inside.
    float planes[6][4] = {};
    float edgePlanes[4][4] = {};

    // Rebuilds every derived member from eye, forward, near, far and the
    // field of view. A vertical forward keeps the side it had (made
    // horizontal), so that a top-down view turns with its azimuth; a far
    // plane not beyond the near one is taken one unit beyond it.
    void Update(int32_t backbuffer_width, int32_t backbuffer_height);
    // Narrows (or widens) the depth range of a built camera: the depth row of
    // the view-projection and the far and near planes follow; nothing else
    // depends on them. The far plane is guarded as in Update.
    void SetDepthRange(float near_distance, float far_distance);
    // The edge plane of one corner ray between two of the six planes.
    void MakeEdgePlane(int corner, int first_plane, int second_plane);

    // Culling: every test reads the eye and the six planes only.
    bool TestSphere(const float centre[3], float radius) const;
    bool TestBoxCoarse(const float box_min[3], const float box_max[3]) const;
    bool TestBoxAndSphere(const float box_min[3], const float box_max[3], const float centre[3], float radius) const;
    // 0 outside, 1 partly inside, 2 wholly inside.
    int TestBox(const float box_min[3], const float box_max[3], const float centre[3], float radius) const;
    // A convex set of 8 (a transformed box), 6 (a wedge) or 4 (a quad) points.
    bool TestPoints(const float (*points)[3], int count) const;

private:
    // A view-projection row: scale . (axis, offset - axis . eye).
    void Row(float out[4], const float axis[3], float scale, float offset) const;
    bool EyeInBox(const float box_min[3], const float box_max[3]) const;
};

// The map's view mailbox (step thread): scripts raise requests that the next
// swap takes into the scene's view, and read back what the view shows.
struct GMapView {
    float TargetMinX = 0.0f, TargetMinY = 0.0f, TargetMaxX = 0.0f, TargetMaxY = 0.0f;
    float GroundX = 0.0f, GroundY = 0.0f;
    bool GroundSet = false;
    float Hover = 0.0f;
    bool HoverSet = false;
    float Angle = 0.0f;
    bool AngleSet = false;
    float Pitch = 0.0f;
    bool PitchSet = false;

    // The view of a new map: every request raised; the bounds are left.
    void Reset(const GFXViewSettings& settings);
};

// The strategic view (moved by the interface and the map's scripts).
struct GFXView {
    float target[3] = {0.0f, 0.0f, 0.0f};
    float targetMin[2] = {0.0f, 0.0f};
    float targetMax[2] = {1024.0f, 1024.0f};
    float screenUp[2] = {1.0f, 0.0f};
    float screenLeft[2] = {0.0f, 1.0f};
    bool snapped = false; // no snapped target yet: the first update snaps
    float snappedTarget[3] = {0.0f, 0.0f, 0.0f};
    float hover = 512.0f;
    float angle = 90.0f;
    float pitch = 0.0f;
    float farPlane = 0.0f;
    float textObjectRange = 1000000.0f;
    float fogNear = 0.0f, fogFar = 0.0f;
    float fogColor[3] = {0.5f, 0.5f, 0.5f};
    bool moved = true;

    // Outside cinematics, every frame: snaps and clamps a moved target,
    // builds the camera from target, hover, angle and pitch, and gives the
    // listener and the two screen directions. A far plane not beyond the
    // near one shows as far as the zoomed-out setting.
    void UpdateCamera(const GFXMapScene& scene, GFXCamera& camera, int32_t backbuffer_width,
                      int32_t backbuffer_height, GFXListener& listener);
};

// Two samples of the map's camera track with their fade: A at the current
// step, B at the next; the frame interpolates them by its fraction.
struct GFXCameraBlend {
    float positions[2][3] = {};
    float directions[2][3] = {{1, 0, 0}, {1, 0, 0}};
    float fieldOfView[2] = {60.0f, 60.0f};
    float fades[2] = {0.0f, 0.0f};
    float fadeColor[3] = {0.0f, 0.0f, 0.0f};
    float farPlane = 2000.0f;

    // At the swap: A at the track's step, B at the next, or both the last
    // key when the track does not move; the fade amounts at both.
    void Sample(const GCameraTrack& track, float far_plane);
    // Every frame of a cinematic: the camera between A and B at the fraction.
    void Apply(float fraction, GFXCamera& camera, int32_t backbuffer_width, int32_t backbuffer_height,
               GFXListener& listener) const;
    // The opacity of the screen fade at the fraction.
    float FadeAt(float fraction) const { return fades[0] + (fades[1] - fades[0]) * fraction; }
};
