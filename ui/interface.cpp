#include "ui/interface.h"

#include "app/records/engine.h"

void GInterface::Update(uint32_t step_counter, bool cinematic, int state)
{
    Trace("Update(" + std::to_string(step_counter) + ")");
    if (pending_scenario_.empty())
        return;
    cscenario_request& request = engine().scenario_request;
    const std::string ogg = request.loading_ogg;
    request.clear();
    request.name = pending_scenario_;
    request.loading_ogg = ogg;
    pending_scenario_.clear();
}
