#include "game/template_registry.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

GMapObjectBaseTemplate* GTemplateRegistry::FindByName(const std::string& name) const
{
    auto found = templates_.find(Lower(name));
    return found == templates_.end() ? nullptr : found->second;
}

void GTemplateRegistry::Add(GMapObjectBaseTemplate* t) { templates_[Lower(t->Name)] = t; }
