// Stand-in for the scenario loader until the scenario subsystem is built: no
// scenario can be found yet, so every request ends with the loader's
// not-found line and no scenario.
#pragma once

#include <ostream>
#include <string>

#include "util/log.h"

inline void Quendral_LoadScenario(int local_player, int random_seed, const std::string& name,
                                  const std::string& loading_ogg)
{
    program_log() << "Could not find scenario to load \"" << name << "\"" << std::endl;
}
