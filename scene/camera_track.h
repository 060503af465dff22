// A map's cinematic camera track: camera keys laid out in simulation steps,
// the step counter the simulation advances while a cinematic runs, the
// screen fade, and the trigger to wake when the track ends. Plain data of
// the scene library, so that the simulation reaches it without the view;
// the scenes sample it into their camera blend at the swap.
//
// Threads: written by map scripts and advanced by the step, both on the step
// thread; the main thread reads it at the swap, after the step is joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GMapView;

struct GCameraKey {
    float Position[3] = {0.0f, 0.0f, 0.0f};
    float Direction[3] = {1.0f, 0.0f, 0.0f}; // unit
    float FieldOfView = 60.0f;               // degrees
    float Time = 0.0f;                       // steps from the start of the track
};
static_assert(sizeof(GCameraKey) == 32);

struct GCameraTrack {
    std::vector<GCameraKey> Keys; // in time order, never empty
    uint32_t Step = 0;
    uint32_t StepCount = 0; // 0: the track does not move (the last key shows)
    uint8_t FadeHeld = 0;   // the screen is covered by the fade colour
    float FadeColor[3] = {0.0f, 0.0f, 0.0f};
    int32_t FadeStep = 0;
    int32_t FadeLength = 0; // > 0 fading out, < 0 fading in, 0 none
    std::string Name;       // the trigger to wake when the track ends

    // A new map's track: one key above the origin looking down the diagonal.
    GCameraTrack();

    // The unit direction of a view of that angle and pitch (degrees).
    static void ViewDirection(float angle, float pitch, float out[3]);
    // The view as the one key: looking along the view's direction at the
    // ground point (which the map moved onto its terrain) from hover away.
    void SetFromView(const GMapView& view, const float ground[3], float field_of_view);
    // Replaces the track by a path through the keys at a speed in units a
    // second (a negative speed is minus the duration in seconds). Returns
    // the duration in seconds; an empty list changes nothing.
    float SetPath(float speed, const std::vector<GCameraKey>& keys);
    // The keys of a script list's object and field-of-view pairs, in list
    // order: fields of view raised to 10, a key at the previous key's
    // position skipped, then the path at the speed.
    float SetFromScriptList(float speed, const std::vector<GCameraKey>& listed);
    // The camera at time t; the search starts at the key before the cursor
    // and leaves the cursor at the pair it found. The last key when no pair
    // holds t.
    GCameraKey Sample(float t, size_t& cursor) const;
    // From a towards b by the fraction; opposite directions turn about a
    // horizontal axis (about x when a is vertical).
    static void SlerpDirection(float fraction, const float a[3], const float b[3], float out[3]);
};
