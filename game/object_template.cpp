/*
 * Implements what the templates share: normalised names, script handles, collision extents,
 * graphics resource uses and hit filters. AcquireResources and ReleaseResources must be called in
 * pairs, as each moves ResourceUsers by one and takes or gives back one use of the meshes,
 * textures and animations. The collision setters write through a GCollisionShape made of
 * references into the template, and they also move a global counter that readers compare to notice
 * a change.
 */
#include "game/object_template.h"

#include "game/map_object_base.h"
#include "game/template_registry.h"
#include "game/unit_object.h"
#include "render/mesh.h"
#include "render/resources.h"
#include "script/handle_names.h"
#include "util/string_functions.h"

#include <algorithm>
#include <atomic>
#include <cmath>

uint32_t HashName(const std::string& name)
{
    // Seeded with the length, then mixed from the last character to the first. For "A", h starts
    // at 1 and becomes 1 ^ (65 + 32 + 0) = 96. The unsigned char cast stops bytes above 127 from
    // being sign-extended, which would change the hash.
    uint32_t h = static_cast<uint32_t>(name.size());
    for (size_t i = name.size(); i-- > 0;) {
        const uint32_t b = static_cast<unsigned char>(name[i]);
        h ^= b + (h << 5) + (h >> 2);
    }
    return h;
}

std::string NormalTemplateName(const std::string& name) { return stx::capitalize_words(name); }

int PushHandleOfType(LuaState* L, const char* type_name, uint64_t payload)
{
    const int tag = LuaFindHandleTag(L, type_name);
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(payload, tag);
    return 1;
}

GMapObjectBaseTemplate::GMapObjectBaseTemplate(const std::string& name) : Name(NormalTemplateName(name)) {}

GMapObjectBaseTemplate::~GMapObjectBaseTemplate() = default;

GUnitObjectTemplate::~GUnitObjectTemplate() = default;

int GUnitObjectTemplate::PushScriptValue(LuaState* L) { return PushHandleOfType(L, "SMObjectTemplate", Serial()); }

GMapObjectBase* GUnitObjectTemplate::NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level,
                                               float hover, const float forward[3], const float up[3], int32_t)
{
    return new GUnitObject(map, this, id, x, y, level, hover, forward, up);
}

float GUnitObjectTemplate::GetRadius() const
{
    // The z scale plays no part: radius 10 with scale (1.5, 2, 9) gives 20. For a box,
    // CollisionRadius holds the half-diagonal-style length computed by SetWidth or SetLength.
    return CollisionRadius * std::max(DefaultScale[0], DefaultScale[1]);
}

namespace {
std::atomic<uint32_t> shape_changes{0};
}

uint32_t CollisionShapeChanges() { return shape_changes.load(std::memory_order_relaxed); }

void GCollisionShape::SetRadius(float radius)
{
    shape_changes.fetch_add(1, std::memory_order_relaxed);
    shape = 1;
    width = length = quick_radius = radius;
}

void GCollisionShape::SetWidth(float w)
{
    shape_changes.fetch_add(1, std::memory_order_relaxed);
    shape = 2;
    width = w;
    // The other extent keeps its earlier value: after SetRadius(4), a width of 3 leaves length 4
    // and gives a quick_radius of 5.
    quick_radius = std::sqrt(width * width + length * length);
}

void GCollisionShape::SetLength(float l)
{
    shape_changes.fetch_add(1, std::memory_order_relaxed);
    shape = 2;
    length = l;
    quick_radius = std::sqrt(width * width + length * length);
}

GCollisionShape GUnitObjectTemplate::Shape()
{
    // The order must match the members of GCollisionShape; three of them are float references, so
    // a swap would still compile.
    return {CollisionShape, CollisionWidth, CollisionLength, CollisionRadius};
}

void GUnitObjectTemplate::SetCollisionRadius(float radius) { Shape().SetRadius(radius); }
void GUnitObjectTemplate::SetCollisionWidth(float width) { Shape().SetWidth(width); }
void GUnitObjectTemplate::SetCollisionLength(float length) { Shape().SetLength(length); }

namespace {

// One use of each resource; the first present entry fixes the default keys.
template <class R>
void AcquireEach(CResourceManager& manager, GResourceMap<R>& resources, int32_t& default_key, int32_t& portrait_key)
{
    for (auto& [key, resource] : resources) {
        manager.Acquire(resource);
        // Map keys run in ascending order and null entries are passed over, so {2: null, 5: mesh}
        // gives 5. A default that is already set leaves both keys alone; otherwise the portrait
        // key is overwritten too.
        if (default_key < 0 && resource) {
            default_key = key;
            portrait_key = key;
        }
    }
}

template <class R>
void ReleaseEach(CResourceManager& manager, GResourceMap<R>& resources)
{
    for (auto& entry : resources)
        manager.Release(entry.second);
}

} // namespace

void GUnitObjectTemplate::AcquireResources()
{
    ++ResourceUsers;
    AcquireEach(render_resources().MeshManager, Meshes, DefaultMesh, PortraitMesh);
    LinkLodChains();
    AcquireEach(render_resources().TextureManager, Textures, DefaultTexture, PortraitTexture);
    AcquireEach(render_resources().AnimationManager, Animations, DefaultAnimation, PortraitAnimation);
}

void GUnitObjectTemplate::LinkLodChains()
{
    for (const lod_link& link : LodLinks) {
        auto finer = Meshes.find(link.mesh);
        auto coarser = Meshes.find(link.lower);
        // Entries that name a missing or null mesh are skipped. Links {0, 1, 50} and {1, 2, 120}
        // chain 0 to 1 to 2, with distance 50 stored on mesh 1 and 120 on mesh 2.
        if (finer == Meshes.end() || coarser == Meshes.end() || !finer->second || !coarser->second)
            continue;
        finer->second->lower_detail = coarser->second;
        coarser->second->higher_detail = finer->second;
        coarser->second->switch_distance = link.distance;
    }
}

void GUnitObjectTemplate::ReleaseResources()
{
    --ResourceUsers;
    ReleaseEach(render_resources().MeshManager, Meshes);
    ReleaseEach(render_resources().TextureManager, Textures);
    ReleaseEach(render_resources().AnimationManager, Animations);
}

bool GObjectFilter::MatchesTemplate(const GMapObjectBaseTemplate* t) const
{
    const bool listed = t && (SubTypes.count(t->SubType) || Names.count(t->Name));
    // A null template counts as unlisted, so include rejects it and exclude accepts it. With both
    // lists empty, include matches nothing and exclude matches everything.
    return Mode == include ? listed : !listed;
}

bool GObjectFilter::Matches(const GMapObjectBase* object) const { return MatchesTemplate(object->Template); }

GProjectileObjectTemplate::GProjectileObjectTemplate(const std::string& name) : GMapObjectBaseTemplate(name)
{
    DoNotShowInEditor = 1;
    // Hittable only among enemies unless a script says otherwise.
    HittableEnemy.Mode = GObjectFilter::exclude;
}

int GProjectileObjectTemplate::PushScriptValue(LuaState* L)
{
    return PushHandleOfType(L, "ProjectileObjectTemplate", Serial());
}

int GTextObjectTemplate::PushScriptValue(LuaState* L)
{
    L->PushNil();
    return 1;
}
