#include "bindings/scenario_exists.h"

#include "app/records/engine.h"
#include "platform/file.h"
#include "util/pack_manager.h"

bool ScenarioExists(const std::string& name)
{
    if (name.empty())
        return false;
    if (CPackManager::FileExists(name) || CPackManager::DirectoryExists(name))
        return true;
    return platform::exists(engine().user_folder + "\\" + name);
}
