// Stand-in for the scenario loader until the scenario subsystem is built: a
// ".vyrsav" name is looked for under the user folder, any other as a file or
// folder; when it exists an empty scenario of that file name becomes the
// running one, else the loader's not-found line is logged and there is none.
#pragma once

#include <string>

class GScenario;

// Where the loader finds saved games and where a loaded scenario goes; set-up
// installs both before the first load.
struct GScenarioLoaderHooks {
    std::string (*user_folder)() = nullptr;
    void (*make_running)(GScenario* scenario) = nullptr;
};
GScenarioLoaderHooks& scenario_loader_hooks();

void Quendral_LoadScenario(int local_player, int random_seed, const std::string& name,
                           const std::string& loading_ogg);
