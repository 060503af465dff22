#include "scenario/load_scenario.h"

#include "platform/file.h"
#include "scenario/scenario.h"
#include "util/log.h"

#include <ostream>

GScenarioLoaderHooks& scenario_loader_hooks()
{
    static GScenarioLoaderHooks hooks;
    return hooks;
}

void Quendral_LoadScenario(int local_player, int random_seed, const std::string& name,
                           const std::string& loading_ogg)
{
    const GScenarioLoaderHooks& hooks = scenario_loader_hooks();
    const bool saved = name.size() >= 7 && name.compare(name.size() - 7, 7, ".vyrsav") == 0;
    const std::string folder = hooks.user_folder ? hooks.user_folder() : std::string();
    const std::string where = saved ? folder + "\\" + name : name;
    if (name.empty() || !platform::exists(where)) {
        program_log() << "Could not find scenario to load \"" << name << "\"" << std::endl;
        return;
    }
    auto* scenario = new GScenario(local_player, static_cast<uint32_t>(random_seed));
    scenario->file_name = name;
    scenario->SetMapGlobals();
    if (hooks.make_running)
        hooks.make_running(scenario);
    else
        delete scenario;
}
