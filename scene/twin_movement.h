// The movements a twin interpolates between two steps: straight, straight
// with a turn, a ballistic arc, and following a parent twin (optionally one
// bone of its animation). A twin holds at most one; the setters on
// GFXMapObjectBase reuse the one it has when the exact class matches.
//
// Open cases, decided here:
// - Opposite forwards (a half turn): the turn axis of a × b is zero, so the
//   turn goes about the vertical (or, for vertical forwards, about x).
// - A shot with zero horizontal velocity (straight up or down) has no side
//   axis of its own: it takes (0, 1, 0), so its frame stays finite.
// - A child's forward parallel to its up gives no side axis either: the
//   side becomes (0, 1, 0) the same way.
//
// Threads: setters on the step thread for the buffer it fills; Interpolate
// on the main thread for the buffer it draws.
#pragma once

#include "scene/render_twin.h"

#include <cstdint>

class GFXMapObjectMovement_Strait : public GFXMapObjectMovement {
public:
    void Interpolate(float fraction, const float scale[3], float world[3][4], float& alpha) const override;
    void ExtendBounds(GFXListBounds& bounds, const float world[3][4], const float scale[3], const float box_min[3],
                      const float box_max[3]) const override;

    float from[3] = {0.0f, 0.0f, 0.0f};
    float to[3] = {0.0f, 0.0f, 0.0f};
};

class GFXMapObjectMovement_StraitAndTurning : public GFXMapObjectMovement_Strait {
public:
    void Interpolate(float fraction, const float scale[3], float world[3][4], float& alpha) const override;

    float fromForward[3] = {1.0f, 0.0f, 0.0f};
    float toForward[3] = {1.0f, 0.0f, 0.0f};
};

class GFXMapObjectMovement_Arc : public GFXMapObjectMovement {
public:
    void Interpolate(float fraction, const float scale[3], float world[3][4], float& alpha) const override;
    void ExtendBounds(GFXListBounds& bounds, const float world[3][4], const float scale[3], const float box_min[3],
                      const float box_max[3]) const override;
    // Position and frame at `steps` since launch (the flight clamped to its impact).
    void Place(float steps, const float scale[3], float world[3][4]) const;

    float velocity[3] = {0.0f, 0.0f, 0.0f}; // units per second
    float launch[3] = {0.0f, 0.0f, 0.0f};
    float gravity = 0.0f; // units per second squared
    int32_t stepsFlown = 0;
    float flightSteps = 1000000.0f; // steps until impact; 1000000 while unknown
};

class GFXMapObjectMovement_Child : public GFXMapObjectMovement {
public:
    void Interpolate(float fraction, const float scale[3], float world[3][4], float& alpha) const override;
    void ExtendBounds(GFXListBounds& bounds, const float world[3][4], const float scale[3], const float box_min[3],
                      const float box_max[3]) const override;

    float offset[3] = {0.0f, 0.0f, 0.0f};
    float forward[3] = {1.0f, 0.0f, 0.0f};
    float up[3] = {0.0f, 0.0f, 1.0f};
    GFXMapObjectBase* parent = nullptr; // the parent's twin of the same buffer
    int32_t bone = 0;                   // in the parent's animation; 0: none
};

// The direction from a to b (unit vectors) at fraction t: blended and
// normalised when nearly equal, else turned about a x b.
void GFXInterpolateDirection(const float a[3], const float b[3], float t, float out[3]);
