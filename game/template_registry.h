// Stand-in for the template registry until the game objects are built: names
// looked up ignoring case, over templates the stand-in does not own.
#pragma once

#include "game/map_object_base.h"

#include <map>
#include <string>

class GTemplateRegistry {
public:
    void Load() {}

    GMapObjectBaseTemplate* FindByName(const std::string& name) const;
    void Add(GMapObjectBaseTemplate* t);
    // Every template forgets what the ending scenario left in it.
    void ResetScenarioState()
    {
        for (auto& [name, t] : templates_)
            t->ResetScenarioState();
    }

private:
    std::map<std::string, GMapObjectBaseTemplate*> templates_;
};
