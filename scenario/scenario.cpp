#include "scenario/scenario.h"

#include "view/map_scene.h"
#include "view/map_view.h"

GScenarioHooks& scenario_hooks()
{
    static GScenarioHooks hooks;
    return hooks;
}

GScenario::GScenario() : view_(std::make_unique<GFXMapView>()) {}

GScenario::~GScenario() { JoinStepThread(); }

void GScenario::FlushPendingDeletes()
{
    for (const auto& map : maps)
        if (GFXMapScene* scene = map->scenes[current_scene])
            scene->FlushPendingDeletes();
}

void GScenario::StartStep()
{
    step_thread = std::thread([this] { Step(); });
}

std::vector<const float*> GScenario::PlayerColors() const
{
    std::vector<const float*> colours(player_slots, nullptr);
    for (int player = 0; player < player_slots; ++player)
        if (players[player])
            colours[player] = players[player]->Color;
    return colours;
}

void GScenario::Step()
{
    Record("Step");
    ++step_counter;
    if (scenario_hooks().after_step)
        scenario_hooks().after_step(step_counter);
}
