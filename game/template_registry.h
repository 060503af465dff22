// Placeholder until the template registry is built: lookup by name, ignoring
// case, over templates the registry does not own here.
#pragma once

#include "game/map_object_base.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

class GTemplateRegistry {
public:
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

// The engine's registry, null while none exists.
inline GTemplateRegistry* g_template_registry = nullptr;
