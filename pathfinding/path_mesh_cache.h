// Stand-in for the path finder's walk-mesh cache until path finding is built:
// the twelve numbers of each created walk mesh, by name.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>

class gpath_mesh_cache {
public:
    using numbers = std::array<float, 12>;

    static void create(const std::string& name, const numbers& values)
    {
        std::lock_guard<std::mutex> lock(mutex());
        meshes()[name] = values;
    }
    static bool find(const std::string& name, numbers& out)
    {
        std::lock_guard<std::mutex> lock(mutex());
        auto found = meshes().find(name);
        if (found == meshes().end())
            return false;
        out = found->second;
        return true;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::map<std::string, numbers>& meshes()
    {
        static std::map<std::string, numbers> m;
        return m;
    }
};
