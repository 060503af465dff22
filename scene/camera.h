// The frame records of a scene: the camera rebuilt every frame with its
// view-projection and frustum, the strategic view that the player and the
// scripts move, and the blend of two samples of the map's cinematic track.
//
// Planes face inwards: a point p is inside a plane (n, d) when n . p >= d.
// The six planes come in the order left, top, right, bottom, far, near; the
// corner rays and the edge planes in the order top-left, top-right,
// bottom-left, bottom-right.
//
// Threads: main thread only. The camera is rebuilt at the start of every
// frame; the view and the blend change at the buffer swap and by interface
// calls, never while a step could read them.
#pragma once

#include <cstdint>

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
    // Zero planes until the first update: everything is inside.
    float planes[6][4] = {};
    float edgePlanes[4][4] = {};

    // Rebuilds every derived member from eye, forward, near, far and the
    // field of view. A vertical forward keeps the side it had (made
    // horizontal), so that a top-down view turns with its azimuth; a far
    // plane not beyond the near one is taken one unit beyond it.
    void Update(int32_t backbuffer_width, int32_t backbuffer_height);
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
    bool EyeInBox(const float box_min[3], const float box_max[3]) const;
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
    uint32_t step = 0;
};
