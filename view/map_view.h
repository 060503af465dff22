// Stand-in for the map view's camera until the map view is built: the
// free-flying flag of a view and the camera track taken from it.
#pragma once

struct GFXMapView;

struct GCameraTrack {
    int keys = 0;
    // Replaces the view's camera track by one key taken from the current view.
    static void SetFromView(GFXMapView& view);
};

struct GFXMapView {
    bool free_flying = false;
    GCameraTrack camera_track;
};

inline void GCameraTrack::SetFromView(GFXMapView& view) { view.camera_track.keys = 1; }
