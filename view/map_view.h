// Stand-in for the map view's camera until the map view is built: the
// free-flying flag of a view and the camera track taken from it.
#pragma once

#include <cstdint>
#include <string>

struct GFXMapView;

struct GCameraTrack {
    int keys = 0;
    // The movement: its length and the steps done, and the trigger it enables at the end.
    int32_t Duration = 0;
    int32_t Step = 0;
    std::string TriggerName;
    // The fade: cover flag, colour, counter and signed length in steps
    // (positive fades out towards the colour, negative fades in from it).
    uint8_t Cover = 0;
    float FadeColor[3] = {0.0f, 0.0f, 0.0f};
    int32_t FadeCounter = 0;
    int32_t FadeLength = 0;
    // Replaces the view's camera track by one key taken from the current view.
    static void SetFromView(GFXMapView& view);
};

struct GFXMapView {
    bool free_flying = false;
    GCameraTrack camera_track;
};

inline void GCameraTrack::SetFromView(GFXMapView& view) { view.camera_track.keys = 1; }
