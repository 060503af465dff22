// The camera tracks that the simulation step advances and scripts set: the
// free-flying flag of a view, the camera track taken from it, and the track's
// step counter, fade and trigger name. A stand-in for the cinematic tracks of
// the map view until they are built; it is plain data of the scene library so
// that the simulation reaches it without the view.
#pragma once

#include <cstdint>
#include <string>

struct GFXMapView;

struct GCameraTrack {
    int keys = 0;
    uint32_t Step = 0;
    uint32_t StepCount = 0; // 0: the track does not move
    uint8_t FadeHeld = 0;   // the screen is covered by the fade colour
    int32_t FadeStep = 0;
    int32_t FadeLength = 0; // > 0 fading out, < 0 fading in, 0 none
    std::string Name;       // the trigger to enable when the track ends
    float FadeColor[3] = {0.0f, 0.0f, 0.0f}; // set by the map's fades
    // Replaces the view's camera track by one key taken from the current view.
    static void SetFromView(GFXMapView& view);
};

struct GFXMapView {
    bool free_flying = false;
    GCameraTrack camera_track;
};

inline void GCameraTrack::SetFromView(GFXMapView& view) { view.camera_track.keys = 1; }
