// The one registry of every object template of the program. It is built at
// set-up by running the object scripts under "Resource\Unit\", and deleted and
// built again before every scenario load. Main thread only, while no step runs.
#pragma once

#include "game/object_template.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class GSimHost;
class LuaState;

class GTemplateRegistry {
public:
    // Registers a template made by a script constructor. Two templates of
    // one hash end the program.
    void Add(std::shared_ptr<GMapObjectBaseTemplate> t);
    // The template of that name (any case), or null.
    GMapObjectBaseTemplate* FindByName(const std::string& name) const;
    // The template a search name stands for, or null.
    GMapObjectBaseTemplate* FindBySearchName(const std::string& name) const;
    // Lets searches find the template of name under search_name too.
    void RecordSearchName(const std::string& name, const std::string& search_name);
    // Runs every object script in the host's main state and adds the built-ins.
    void Load(GSimHost& host);
    // Every template starts the next scenario with no instances.
    void ResetScenarioState();

    CLuaObjectRef NameConversion;
    std::shared_ptr<GLightObjectTemplate> PointLight;
    std::shared_ptr<GProjectileObjectTemplate> GenericProjectile;
    std::shared_ptr<GTextObjectTemplate> Text;
    std::map<uint32_t, std::shared_ptr<GMapObjectBaseTemplate>> ByHash;
    std::map<std::string, std::shared_ptr<GMapObjectBaseTemplate>> ByName;
    std::map<std::string, std::shared_ptr<GMapObjectBaseTemplate>> BySearchName;

private:
    void Scan(GSimHost& host, LuaState* L, const std::string& folder, const std::string& prefix);
    void RunScript(GSimHost& host, LuaState* L, const std::string& path, const std::string& suggested_name);
    void AddBuiltIns();
};
