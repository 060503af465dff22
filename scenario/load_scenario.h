// Stand-in for the scenario loader until the scenario subsystem is built: a
// ".vyrsav" name is looked for under the user folder, any other as a file or
// folder; when it exists an empty scenario of that file name becomes the
// running one, else the loader's not-found line is logged and there is none.
#pragma once

#include <ostream>
#include <string>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "platform/file.h"
#include "scenario/scenario.h"
#include "util/log.h"

inline void Quendral_LoadScenario(int local_player, int random_seed, const std::string& name,
                                  const std::string& loading_ogg)
{
    const bool saved = name.size() >= 7 && name.compare(name.size() - 7, 7, ".vyrsav") == 0;
    const std::string where = saved ? engine().user_folder + "\\" + name : name;
    if (name.empty() || !platform::exists(where)) {
        program_log() << "Could not find scenario to load \"" << name << "\"" << std::endl;
        return;
    }
    the_scenario = new GScenario();
    the_scenario->file_name = name;
}
