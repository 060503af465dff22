/*
 * Keeps named resources in a table, counts their uses and loads or unloads their data to match. A
 * lookup creates an empty entry, the first Acquire loads it unless loading is deferred, and
 * Release merely lowers the count. UpdateLoaded later brings the loaded data in line with the
 * counts. One recursive lock per manager covers the table and the counts, so methods can call each
 * other while holding it.
 */
#include "render/resource_manager.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <ostream>

#include "render/animation.h"
#include "render/bounds_cache.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "util/log.h"
#include "util/pack_manager.h"
#include "util/trace.h"

namespace {

std::string lower_cased(const std::string& name)
{
    // Works on a copy. The cast to unsigned char matters because tolower is undefined for negative
    // values, which a plain char above 127 can be.
    std::string s = name;
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

CResourceManager::CResourceManager(std::string type_name, std::string extension)
    : extension_(std::move(extension)), type_name_(std::move(type_name))
{
}

CResourceManager::~CResourceManager() = default;

// Names differing in case share one entry: "Rock" and "ROCK" both give "rock". The file check
// applies to new entries alone, so an entry made unchecked is later found by the checked lookup
// too.
CResourceManaged* CResourceManager::find_or_create(const std::string& name, bool check_file)
{
    const std::string key = lower_cased(name);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto found = table_.find(key);
    if (found != table_.end())
        return found->second.get();
    if (check_file && !CPackManager::FileExists(key, extension_))
        return nullptr;
    std::unique_ptr<CResourceManaged> resource = create_resource();
    // Numbered after the file check, so a name without a file uses up no serial.
    resource->id = next_id_++;
    resource->name = key;
    return table_.emplace(key, std::move(resource)).first->second.get();
}

CResourceManaged* CResourceManager::FindOrCreate(const std::string& name)
{
    return find_or_create(name, true);
}

CResourceManaged* CResourceManager::FindOrCreateUnchecked(const std::string& name)
{
    return find_or_create(name, false);
}

CResourceManaged* CResourceManager::Get(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    CResourceManaged* resource = FindOrCreate(name);
    // The result of Acquire is dropped: a resource whose load failed is still returned, with its
    // use counted. Null means that there is neither an entry nor a file.
    if (resource)
        Acquire(resource);
    return resource;
}

void CResourceManager::log_load_error(const CResourceManaged& resource)
{
    program_log() << type_name_ << " File Load Error \"" << resource.name << "\"" << std::endl;
}

bool CResourceManager::load(CResourceManaged& resource)
{
    // A damaged file (or pack member) must not end the thread that happened to
    // load it, nor leave half-filled arrays behind: it is a failed load like
    // any other.
    bool loaded = false;
    std::string failure;
    try {
        const std::shared_ptr<stx::abstract_reader> stream = CPackManager::Open(resource.name, extension_);
        if (stream) {
            // Stamped before the data is read, so a failed load leaves the stamp of the file it
            // tried.
            resource.time_stamp = static_cast<uint64_t>(stream->modified_time());
            loaded = resource.load(stream);
        }
    } catch (const stx::abstract_reader::past_end_exception&) {
        failure = "read past the end of the file";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        // An exception thus gives two log lines, this one with the cause and the general one
        // below. A missing file or a load that returns false gives the general one alone.
        program_log() << type_name_ << " Load Error \"" << resource.name << "\" " << failure << std::endl;
        resource.unload();
        loaded = false;
    }
    if (!loaded)
        log_load_error(resource);
    return loaded;
}

bool CResourceManager::Acquire(CResourceManaged* resource)
{
    if (!resource)
        return false;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Loading is tried on the step from 0 to 1. Further uses are just counted, so true here does
    // not prove that the data is present.
    if (resource->uses > 0) {
        ++resource->uses;
        return true;
    }
    resource->uses = 1;
    // While loading is deferred the use is recorded and the file left alone; UpdateLoaded loads it
    // later.
    if (loading_deferred_.load())
        return true;
    if (resource->is_loaded())
        return true;
    // A failed load keeps the use, so the caller still owes a Release.
    return load(*resource);
}

// Counts a use without loading, for resources whose content the caller makes itself. The pointer
// must not be null.
void CResourceManager::add_use(CResourceManaged* resource)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ++resource->uses;
}

void CResourceManager::Release(CResourceManaged* resource)
{
    if (!resource)
        return;
    // Data stays loaded at count 0 until UpdateLoaded runs, so a resource acquired again before
    // then needs no second read.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (resource->uses > 0)
        --resource->uses;
}

void CResourceManager::UpdateLoaded()
{
    stx::trace("render resources", type_name_ + ".UpdateLoaded");
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Ends the deferral: from here on a first Acquire loads at once.
    loading_deferred_.store(false);
    // Unloading comes first, so that unused data is gone before new data is read in.
    for (auto& [name, resource] : table_)
        if (resource->uses == 0 && resource->is_loaded())
            resource->unload();
    // Resources in use whose earlier load failed are tried again on each call.
    for (auto& [name, resource] : table_)
        if (resource->uses > 0 && !resource->is_loaded())
            load(*resource);
}

void CResourceManager::Initialize()
{
    stx::trace("render resources", type_name_ + ".Initialize");
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // Old objects move to retired_ instead of being destroyed, so pointers to them stay valid
        // until Clear. The serial counter is not reset, which keeps new ids distinct from theirs.
        for (auto& [name, resource] : table_)
            retired_.push_back(std::move(resource));
        table_.clear();
        table_.rehash(8);
    }
    after_initialize();
}

void CResourceManager::Clear()
{
    stx::trace("render resources", type_name_ + ".Clear");
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        table_.clear();
        // Destroys the retired objects as well; every pointer this manager has handed out is
        // dangling afterwards.
        retired_.clear();
    }
    after_clear();
}

TextureManager::TextureManager() : CResourceManagerOf<GTexture>("Texture", "dds") {}

std::unique_ptr<CResourceManaged> TextureManager::create_resource() const
{
    return std::make_unique<GTexture>();
}

GTexture* TextureManager::CreateSolidColour(const std::string& name, const float colour[4])
{
    std::lock_guard<std::recursive_mutex> hold(lock());
    GTexture* texture = FindOrCreateUnchecked(name);
    // The use keeps UpdateLoaded from unloading the colour. Each call adds one, and a texture that
    // is already loaded keeps the colour it has.
    add_use(texture);
    if (!texture->is_loaded())
        texture->MakeSolidColour(colour);
    return texture;
}

MeshManager::MeshManager() : CResourceManagerOf<GMesh>("Mesh", "vym") {}

std::unique_ptr<CResourceManaged> MeshManager::create_resource() const
{
    return std::make_unique<GMesh>();
}

GMesh* MeshManager::CreateProcedural(const std::string& name, uint32_t vertex_count,
                                     uint32_t triangle_count, bool animated)
{
    // Held from lookup to shaping, so no other thread can get the mesh from the manager before it
    // has its shape.
    std::lock_guard<std::recursive_mutex> hold(lock());
    GMesh* mesh = FindOrCreateUnchecked(name);
    if (mesh->is_loaded())
        return mesh;
    add_use(mesh);
    mesh->Shape(vertex_count, triangle_count, animated);
    return mesh;
}

void MeshManager::after_initialize()
{
    // Paired with the write in after_clear: the bounds cache is read once the table is emptied and
    // written back once the resources are destroyed.
    GraphicsBoundsCache::Read();
}

void MeshManager::after_clear()
{
    GraphicsBoundsCache::Write();
}

AnimationManager::AnimationManager() : CResourceManagerOf<GAnimation>("Animation", "vya") {}

std::unique_ptr<CResourceManaged> AnimationManager::create_resource() const
{
    return std::make_unique<GAnimation>();
}

GAnimation* AnimationManager::CreateIdentity()
{
    // Atomic because the number is taken before the lock. Calls get "<1000>", "<1001>" and so on,
    // so each makes a new entry rather than sharing one.
    static std::atomic<int> counter{1000};
    char name[24];
    std::snprintf(name, sizeof name, "<%i>", counter.fetch_add(1));
    std::lock_guard<std::recursive_mutex> hold(lock());
    GAnimation* animation = FindOrCreateUnchecked(name);
    add_use(animation);
    animation->MakeIdentity(75);
    return animation;
}
