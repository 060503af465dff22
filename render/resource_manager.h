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

class CResourceManaged {
public:
    virtual ~CResourceManaged() = default;
    std::string name;
    int uses = 0;
};

class GTexture : public CResourceManaged {};
class GMesh : public CResourceManaged {};
class GAnimation : public CResourceManaged {};

template <class R>
class CResourceManager {
public:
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
    }
    int updates = 0;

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
        auto entry = std::make_unique<R>();
        entry->name = name;
        return (entries_[name] = std::move(entry)).get();
    }

private:
    std::recursive_mutex mutex_;
    std::map<std::string, std::unique_ptr<R>> entries_;
};

class TextureManager : public CResourceManager<GTexture> {
public:
    GTexture* FindOrCreate(const std::string& name) { return FindOrCreateNamed(name); }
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
    GMesh* FindOrCreateEntry(const std::string& name) { return FindOrCreateNamed(name); }
};

class AnimationManager : public CResourceManager<GAnimation> {
public:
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
