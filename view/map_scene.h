// Stand-in for the render-side scene of a map until the map view is built: it
// names what the frame loop asks of it at the trace point "map scene <buffer>"
// and counts the step's fills and copies.
//
// Threads: main thread only.
#pragma once

#include "game/player.h"
#include "util/trace.h"

#include <string>
#include <vector>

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

    // The step fills the scene of its fill buffer between these two.
    void BeginFill() { ++fills_begun; }
    void EndFill() { ++fills_ended; }
    // At the swap: the map-level render state from the map and the map's other scene.
    void CopyFromMap(const class GAIMap& map, const GFXMapScene* other) { ++copies; }

    // Which of its map's two scene buffers this is; it names the trace point.
    int buffer = 0;
    // Shown while the scenario is paused or waits for a turn.
    bool paused = false;
    GSelectionDrawInfo selection_draw;
    int fills_begun = 0;
    int fills_ended = 0;
    int copies = 0;
    float last_fraction = -1.0f;

private:
    void Trace(const char* call) const { stx::trace("map scene " + std::to_string(buffer), call); }
};
