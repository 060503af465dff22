// The gathering step of a view scene's frame: the frame's settings read from
// the local saved data and the engine record, then the scene's visible set,
// its terrain cells' light slots and its batch tables computed for the
// camera of the frame. The set and the batches belong to the scene and keep
// their room from frame to frame, so the gathering allocates nothing once
// they have grown.
//
// Threads: main thread only, on the current scene.
#pragma once

#include "scene/batch_tables.h"
#include "scene/visibility.h"

class GFXMapScene;

struct GFXFrameGathering {
    GFXFrameSettings settings;
    GFXVisibleSet visible;
    GFXORMFrameBatches batches;
    // The transparent pass draws the highlights (not during a cinematic).
    bool highlights = true;
};

// "NormalMapUnits", "PointLights" and "LocalReflections" (each true unless
// stored as false) and the engine's zoomed-out far plane.
GFXFrameSettings ReadFrameSettings();
// The settings read, then the scene's visible set gathered at the fraction.
void GatherFrame(GFXMapScene& scene, float fraction, GFXFrameGathering& frame);
