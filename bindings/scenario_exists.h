// Stand-in for the bindings' scenario test until the bindings are built: a
// scenario is a file, folder or pack entry of that name, a saved game a file
// of that name in the user folder.
#pragma once

#include <string>

#include "app/records/engine.h"
#include "platform/file.h"
#include "util/pack_manager.h"

inline bool ScenarioExists(const std::string& name)
{
    if (name.empty())
        return false;
    if (CPackManager::FileExists(name) || CPackManager::DirectoryExists(name))
        return true;
    return platform::exists(engine().user_folder + "\\" + name);
}
