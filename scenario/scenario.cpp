#include "scenario/scenario.h"

GScenarioHooks& scenario_hooks()
{
    static GScenarioHooks hooks;
    return hooks;
}

void GScenario::Step()
{
    Record("Step");
    ++step_counter;
    if (scenario_hooks().after_step)
        scenario_hooks().after_step(step_counter);
}
