// Stand-in for the template registry until the game objects are built: names
// looked up ignoring case, over templates the stand-in does not own.
#pragma once

#include "game/map_object_base.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

class GTemplateRegistry {
public:
    void Load() {}

    GMapObjectBaseTemplate* FindByName(const std::string& name) const
    {
        auto found = templates_.find(Lower(name));
        return found == templates_.end() ? nullptr : found->second;
    }
    void Add(GMapObjectBaseTemplate* t) { templates_[Lower(t->Name)] = t; }

private:
    static std::string Lower(std::string s)
    {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    }
    std::map<std::string, GMapObjectBaseTemplate*> templates_;
};
