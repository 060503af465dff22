// Stand-in for the renderer's counted resource managers until the renderer is
// built: named entries found or created by name when their file exists, with
// use counts under the manager's lock. Nothing is loaded; the real renderer
// replaces this header.
#pragma once

#include "util/pack_manager.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CResourceManaged {
public:
    virtual ~CResourceManaged() = default;
    std::string name;
    int uses = 0;
};

class GTexture : public CResourceManaged {};
class GMesh : public CResourceManaged {};
class GAnimation : public CResourceManaged {};

// What the stand-ins of the renderer's managers, bounds cache and font manager
// were asked to do, in order ("Texture.Initialize", "BoundsCache.Write" ...).
inline std::vector<std::string>& renderer_stand_in_calls()
{
    static std::vector<std::string> calls;
    return calls;
}

template <class R>
class CResourceManager {
public:
    explicit CResourceManager(const char* type_name) : type_name(type_name) {}

    // Empties the name table.
    void Initialize()
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        forget_all();
        renderer_stand_in_calls().push_back(std::string(type_name) + ".Initialize");
    }
    // Forgets every resource. The stand-in keeps the objects, so that callers
    // still holding a pointer after take-down read a live object.
    void Clear()
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        forget_all();
        renderer_stand_in_calls().push_back(std::string(type_name) + ".Clear");
    }

    // One more use; false when the resource cannot be loaded (never here).
    bool Acquire(R* resource)
    {
        if (!resource)
            return false;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        ++resource->uses;
        return true;
    }
    // One use less, never below 0; null is ignored.
    void Release(R* resource)
    {
        if (!resource)
            return;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (resource->uses > 0)
            --resource->uses;
    }

    // Loads resources with users and unloads the others (nothing to load here).
    void UpdateLoaded()
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        ++updates;
        renderer_stand_in_calls().push_back(std::string(type_name) + ".UpdateLoaded");
    }
    int updates = 0;
    const char* type_name;

protected:
    // The entry of that name, created when absent and the file exists.
    R* FindOrCreateNamed(const std::string& name)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto found = entries_.find(name);
        if (found != entries_.end())
            return found->second.get();
        if (name.empty() || !CPackManager::FileExists(name))
            return nullptr;
        return CreateNamed(name);
    }
    // The entry of that name, made whether or not a file exists.
    R* CreateNamed(const std::string& name)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::unique_ptr<R>& entry = entries_[name];
        if (!entry) {
            entry = std::make_unique<R>();
            entry->name = name;
        }
        return entry.get();
    }

private:
    void forget_all()
    {
        for (auto& [name, entry] : entries_)
            retired_.push_back(std::move(entry));
        entries_.clear();
    }

    std::recursive_mutex mutex_;
    std::map<std::string, std::unique_ptr<R>> entries_;
    std::vector<std::unique_ptr<R>> retired_;
};

class TextureManager : public CResourceManager<GTexture> {
public:
    TextureManager() : CResourceManager("Texture") {}
    GTexture* FindOrCreate(const std::string& name) { return FindOrCreateNamed(name); }
    // A texture of one colour that no file backs, with one use held.
    GTexture* CreateSolidColour(const std::string& name, const float rgba[4])
    {
        GTexture* t = CreateNamed(name);
        Acquire(t);
        return t;
    }
    // Finds or creates the entry and acquires it; null when the file does not exist.
    GTexture* Get(const std::string& name)
    {
        GTexture* t = FindOrCreate(name);
        Acquire(t);
        return t;
    }
};

class MeshManager : public CResourceManager<GMesh> {
public:
    MeshManager() : CResourceManager("Mesh") {}
    GMesh* FindOrCreateEntry(const std::string& name) { return FindOrCreateNamed(name); }
};

class AnimationManager : public CResourceManager<GAnimation> {
public:
    AnimationManager() : CResourceManager("Animation") {}
    GAnimation* FindOrCreateEntry(const std::string& name) { return FindOrCreateNamed(name); }
};

// The renderer's managers.
inline TextureManager& texture_manager()
{
    static TextureManager manager;
    return manager;
}
inline MeshManager& mesh_manager()
{
    static MeshManager manager;
    return manager;
}
inline AnimationManager& animation_manager()
{
    static AnimationManager manager;
    return manager;
}
