// Counted resource managers: one table of named resources per kind (textures,
// meshes, animations), each resource read from "<name>.<extension>" on its
// first use and unloaded at the end of a frame once nobody uses it.
//
// Contracts:
// - One recursive mutex per manager guards the table, every use count and
//   all loading; no operation holds the locks of two managers.
// - Resources are never moved or removed before Clear, so users may keep the
//   pointers; Acquire and Release of a loaded resource allocate nothing.
// - The deferred-loading flag is set without the lock (the scenario loader
//   does that from its own thread); only UpdateLoaded clears it, locked.
// - A reader that throws inside load is a failed load: the resource is
//   unloaded again, the use stays counted and the next update retries.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/animation.h"
#include "render/mesh.h"
#include "render/resource.h"
#include "render/texture.h"

class CResourceManager {
public:
    CResourceManager(std::string type_name, std::string extension);
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;
    virtual ~CResourceManager();

    // The resource of that name, created when its file exists; no use added.
    CResourceManaged* FindOrCreate(const std::string& name);
    // As FindOrCreate, without asking whether the file exists.
    CResourceManaged* FindOrCreateUnchecked(const std::string& name);
    // FindOrCreate and Acquire; the resource whatever Acquire returned.
    CResourceManaged* Get(const std::string& name);

    // One use more; loads on the first use. False for null or a load that
    // failed just now.
    bool Acquire(CResourceManaged* resource);
    // One use less, never below 0; never unloads.
    void Release(CResourceManaged* resource);
    // Unloads unused resources, loads used ones that are not loaded and ends
    // deferred loading.
    void UpdateLoaded();

    // Set-up and take-down of the renderer.
    void Initialize();
    void Clear();

    // While set, Acquire only counts uses; UpdateLoaded reads the files.
    void SetLoadingDeferred() { loading_deferred_.store(true); }
    bool IsLoadingDeferred() const { return loading_deferred_.load(); }

    const std::string& extension() const { return extension_; }
    const std::string& type_name() const { return type_name_; }
    std::recursive_mutex& lock() { return lock_; }

protected:
    virtual std::unique_ptr<CResourceManaged> create_resource() const = 0;
    virtual void after_initialize() {}
    virtual void after_clear() {}

    // Adds a use without loading anything (for resources made in code).
    void add_use(CResourceManaged* resource);

private:
    CResourceManaged* find_or_create(const std::string& name, bool check_file);
    bool load(CResourceManaged& resource);
    void log_load_error(const CResourceManaged& resource);

    std::string extension_;
    std::string type_name_;
    std::unordered_map<std::string, std::unique_ptr<CResourceManaged>> table_;
    // Resources of a table emptied by Initialize; their pointers stay valid.
    std::vector<std::unique_ptr<CResourceManaged>> retired_;
    std::recursive_mutex lock_;
    int32_t next_id_ = 1;
    std::atomic<bool> loading_deferred_{false};
};

// The same operations typed for one kind of resource.
template <class R>
class CResourceManagerOf : public CResourceManager {
public:
    using CResourceManager::CResourceManager;

    R* FindOrCreate(const std::string& name) { return cast(CResourceManager::FindOrCreate(name)); }
    R* FindOrCreateUnchecked(const std::string& name)
    {
        return cast(CResourceManager::FindOrCreateUnchecked(name));
    }
    R* Get(const std::string& name) { return cast(CResourceManager::Get(name)); }

private:
    static R* cast(CResourceManaged* resource) { return static_cast<R*>(resource); }
};

class TextureManager : public CResourceManagerOf<GTexture> {
public:
    TextureManager();
    // A 2 x 2 texture of one colour (red, green, blue, alpha); one use per call.
    GTexture* CreateSolidColour(const std::string& name, const float colour[4]);

protected:
    std::unique_ptr<CResourceManaged> create_resource() const override;
};

class MeshManager : public CResourceManagerOf<GMesh> {
public:
    MeshManager();
    // A mesh whose arrays the caller fills; one use when it was not loaded.
    GMesh* CreateProcedural(const std::string& name, uint32_t vertex_count, uint32_t triangle_count,
                            bool animated);

protected:
    std::unique_ptr<CResourceManaged> create_resource() const override;
    // The bounds cache file is read at set-up and written at take-down.
    void after_initialize() override;
    void after_clear() override;
};

class AnimationManager : public CResourceManagerOf<GAnimation> {
public:
    AnimationManager();
    // A new two-frame animation of 75 identity bones named "<1000>", "<1001>" ...
    GAnimation* CreateIdentity();

protected:
    std::unique_ptr<CResourceManaged> create_resource() const override;
};
