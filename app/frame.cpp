// The frame functions as far as the engine's parts stand: the step clock,
// scenario requests, rendering and presenting join them as they are built.
#include "app/frame.h"

#include <mutex>

#include "app/engine.h"
#include "platform/steam.h"

void Quendral_FrameBegin()
{
    cengine& e = engine();
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    e.random_map_request.clear();
}

void Quendral_FrameStepAndRender()
{
    SteamAPI_RunCallbacks();
}

void Quendral_FrameEnd()
{
}
