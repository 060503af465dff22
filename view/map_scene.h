// Stand-in for the render-side scene of a map until the map view is built: it
// records what the frame loop asks of it.
//
// Threads: main thread only.
#pragma once

#include <string>
#include <vector>

class GFXMapScene {
public:
    // Draws one frame at the fraction (0 to 1) between the last two steps.
    void Render(float fraction)
    {
        calls.push_back("Render");
        last_fraction = fraction;
    }
    // Deletes the render twins queued for deletion.
    void FlushPendingDeletes() { calls.push_back("FlushPendingDeletes"); }

    std::vector<std::string> calls;
    float last_fraction = -1.0f;
};
