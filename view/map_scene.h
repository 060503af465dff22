// Stand-in for the render-side scene of a map until the map view is built: it
// names what the frame loop asks of it at the trace point "map scene <buffer>".
//
// Threads: main thread only.
#pragma once

#include "util/trace.h"

#include <cstdint>
#include <string>
#include <vector>

class GMapObjectBaseTemplate;

// A marker that the step did not draw; the interface's sorted circle search reads them.
struct GFXUndrawnMarker {
    uint32_t id = 0;
    const GMapObjectBaseTemplate* object_template = nullptr;
    float x = 0.0f;
    float y = 0.0f;
};

class GFXMapScene {
public:
    // Draws one frame at the fraction (0 to 1) between the last two steps.
    void Render(float fraction)
    {
        Trace("Render");
        last_fraction = fraction;
    }
    // Deletes the render twins queued for deletion.
    void FlushPendingDeletes() { Trace("FlushPendingDeletes"); }

    // Which of its map's two scene buffers this is; it names the trace point.
    int buffer = 0;
    float last_fraction = -1.0f;
    // Emptied by the step's object update before the markers add themselves.
    std::vector<GFXUndrawnMarker> undrawn_markers;

private:
    void Trace(const char* call) const { stx::trace("map scene " + std::to_string(buffer), call); }
};
