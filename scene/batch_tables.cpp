/*
 * Collects the frame's twins into lists and sorts them so that entries sharing a draw lie side by
 * side. A model add copies the twin's textures, mesh and animation into an entry, stamps it with a
 * running number and files it under one of eight groups and four passes. Settle then sorts the
 * entries, and for particles, shadow casters and fog of war also drops repeats. Reset must come
 * before the adds, since it sets the normal-mapping flag that grouping depends on, and Settle
 * after them, before the lists are read.
 */
#include "scene/batch_tables.h"

#include "render/animation.h"
#include "render/mesh.h"
#include "render/resource.h"
#include "render/texture.h"
#include "scene/effect_twins.h"
#include "scene/render_twin.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace {

// Resources by their serial and twins by their object's ids, never by
// address: the draw order, and with blending the pixels, must not change from
// run to run. Ties keep to the order the gathers gave, which std::sort turns
// into the same result every run.
template <class R>
int32_t S(const R* r)
{
    return resource_serial(r);
}

auto TwinKey(const GFXMapObjectBase* t) { return std::make_pair(t->id, t->subId); }

// The running number comes last and differs between any two entries of a list, so no keys tie and
// the unstable std::sort has only one possible result.
auto DrawKey(const GFXORMBatchEntry& e)
{
    return std::make_tuple(S(e.base), S(e.mask), S(e.overlay), S(e.normal), S(e.mesh), S(e.animation), e.order);
}

// A function object rather than a function, so that the sorts inline it.
constexpr auto InDrawOrder = [](const GFXORMBatchEntry& a, const GFXORMBatchEntry& b) {
    return DrawKey(a) < DrawKey(b);
};

// Drops the later copies of each item from a list sorted so that copies lie in
// one run of equal keys; runs are short (one object's twins), so each item is
// looked for only among the kept items of its run.
template <class T, class SameRun, class SameItem>
void DropRepeats(std::vector<T>& list, SameRun same_run, SameItem same_item)
{
    // kept is where the next survivor goes, run the first survivor of the current key. For keys A
    // A A B with items x y x z, the third finds x at slot 0 and is dropped; B moves run to 2 and z
    // lands there. kept never passes i, so no unread item is overwritten.
    size_t kept = 0, run = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (kept > 0 && !same_run(list[run], list[i]))
            run = kept;
        bool repeat = false;
        for (size_t j = run; j < kept && !repeat; ++j)
            repeat = same_item(list[j], list[i]);
        if (!repeat)
            list[kept++] = list[i];
    }
    list.resize(kept);
}

// Sets of twins under their keys: sorted by the keys, then by object, each twin once.
template <class Key>
void SettleSet(std::vector<GFXORMBatchEntry>& list, Key key)
{
    // The twin's ids bring copies of one twin together, and the running number puts the earliest
    // first, which is the one kept. Addresses are compared only for sameness, which has no effect
    // on the order.
    auto full = [&](const GFXORMBatchEntry& e) { return std::make_tuple(key(e), TwinKey(e.twin)); };
    std::sort(list.begin(), list.end(), [&](const GFXORMBatchEntry& a, const GFXORMBatchEntry& b) {
        return std::make_tuple(full(a), a.order) < std::make_tuple(full(b), b.order);
    });
    DropRepeats(
        list, [&](const GFXORMBatchEntry& a, const GFXORMBatchEntry& b) { return full(a) == full(b); },
        [](const GFXORMBatchEntry& a, const GFXORMBatchEntry& b) { return a.twin == b.twin; });
}

GAnimation* AnimationOf(GFXModeledObject* twin)
{
    // The cast rests on IsAnimated being true only for kinds derived from GFXModeledObject_Ani.
    return twin->IsAnimated() ? static_cast<GFXModeledObject_Ani*>(twin)->animation : nullptr;
}

} // namespace

bool SameBatch(const GFXORMBatchEntry& a, const GFXORMBatchEntry& b)
{
    return a.base == b.base && a.mask == b.mask && a.overlay == b.overlay && a.normal == b.normal &&
           a.mesh == b.mesh && a.animation == b.animation;
}

const char* GFXORMGroupCode(int group)
{
    // Indexed as GroupOf counts: mask adds 1, overlay 2, normal 4, so group 5 = 1 + 4 is "YNY". A
    // group out of range gives an empty string, not null.
    static const char* const codes[gfx_orm_groups] = {"NNN", "YNN", "NYN", "YYN", "NNY", "YNY", "NYY", "YYY"};
    return group >= 0 && group < gfx_orm_groups ? codes[group] : "";
}

void GFXORMBatchTable::Reset(bool normal_mapping)
{
    for (auto& group : groups)
        for (auto& list : group)
            list.clear();
    staticHighlights.clear();
    animatedHighlights.clear();
    particles.clear();
    sphereIcons.clear();
    texts.clear();
    normalMapping = normal_mapping;
    next_ = 0;
}

int GFXORMBatchTable::GroupOf(const GFXModeledObject& twin, bool masked) const
{
    // A normal texture counts only while normal mapping is on: a masked twin with overlay and
    // normal textures goes to 1 + 2 + 4 = 7, or to 3 with it off. The mask part follows the twin's
    // kind, even if its mask texture is null.
    const bool normal = twin.normalTexture && normalMapping;
    const bool overlay = twin.overlayTexture != nullptr;
    return (masked ? 1 : 0) + (overlay ? 2 : 0) + (normal ? 4 : 0);
}

bool GFXORMBatchTable::Opaque(const GFXModeledObject& twin)
{
    return twin.alpha >= 1.0f && twin.alphaRate == 0.0f; // both false for NaN
}

void GFXORMBatchTable::Add(GFXModeledObject* twin, bool masked, bool animated, GTexture* mask_texture,
                           GAnimation* animation)
{
    const int group = GroupOf(*twin, masked);
    const bool opaque = Opaque(*twin);
    const GFXORMPass pass = animated ? (opaque ? GFXORMPass::AnimatedOpaque : GFXORMPass::AnimatedTransparent)
                                     : (opaque ? GFXORMPass::StaticOpaque : GFXORMPass::StaticTransparent);
    GFXORMBatchEntry e;
    e.base = twin->baseTexture;
    e.mask = masked ? mask_texture : nullptr;
    // Textures the group does not use stay null; with normal mapping off, twins that differ only
    // in their normal texture thus share a batch.
    e.overlay = (group & 2) ? twin->overlayTexture : nullptr;
    e.normal = (group & 4) ? twin->normalTexture : nullptr;
    e.mesh = twin->mesh;
    e.animation = animated ? animation : nullptr;
    e.twin = twin;
    e.order = next_++;
    groups[group][static_cast<int>(pass)].push_back(e);
}

void GFXORMBatchTable::AddStatic(GFXModeledObject* twin) { Add(twin, false, false, nullptr, nullptr); }
void GFXORMBatchTable::AddAnimated(GFXModeledObject_Ani* twin) { Add(twin, false, true, nullptr, twin->animation); }
void GFXORMBatchTable::AddStaticMasked(GFXModeledObject_Mask* twin)
{
    Add(twin, true, false, twin->maskTexture, nullptr);
}
void GFXORMBatchTable::AddAnimatedMasked(GFXModeledObject_Ani_Mask* twin)
{
    Add(twin, true, true, twin->maskTexture, twin->animation);
}

void GFXORMBatchTable::AddHighlight(GFXModeledObject* twin)
{
    // Mask, overlay and normal stay null, so highlights batch by base, mesh and animation alone.
    GFXORMBatchEntry e;
    e.base = twin->baseTexture;
    e.mesh = twin->mesh;
    e.animation = AnimationOf(twin);
    e.twin = twin;
    e.order = next_++;
    (twin->IsAnimated() ? animatedHighlights : staticHighlights).push_back(e);
}

void GFXORMBatchTable::Settle()
{
    for (auto& group : groups)
        for (auto& list : group)
            std::sort(list.begin(), list.end(), InDrawOrder);
    std::sort(staticHighlights.begin(), staticHighlights.end(), InDrawOrder);
    std::sort(animatedHighlights.begin(), animatedHighlights.end(), InDrawOrder);
    // Particles are bare pointers without a running number, so the texture's serial and the
    // emitter's ids make up the whole key. Sphere icons and texts are not sorted here and keep the
    // order they were added in.
    auto particle_key = [](const GFXParticleEffectBase* p) { return std::make_tuple(S(p->texture), TwinKey(p)); };
    std::sort(particles.begin(), particles.end(), [&](const GFXParticleEffectBase* a, const GFXParticleEffectBase* b) {
        return particle_key(a) < particle_key(b);
    });
    DropRepeats(
        particles,
        [&](const GFXParticleEffectBase* a, const GFXParticleEffectBase* b) { return particle_key(a) == particle_key(b); },
        [](const GFXParticleEffectBase* a, const GFXParticleEffectBase* b) { return a == b; });
}

size_t GFXORMBatchTable::ModelCount() const
{
    // Counts the entries of the groups only: highlights and particles are left out, and a twin
    // added twice counts twice.
    size_t n = 0;
    for (const auto& group : groups)
        for (const auto& list : group)
            n += list.size();
    return n;
}

void GFXORMFrameBatches::Reset(bool normal_mapping)
{
    aboveWater.Reset(normal_mapping);
    belowWater.Reset(normal_mapping);
    reflection.Reset(normal_mapping);
    animatedShadowCasters.clear();
    staticShadowCasters.clear();
    staticFogOfWar.clear();
    animatedFogOfWar.clear();
    next_ = 0;
}

void GFXORMFrameBatches::AddStaticShadowCaster(GFXModeledObject* twin)
{
    GFXORMBatchEntry e;
    e.base = twin->baseTexture;
    e.mesh = twin->mesh;
    e.twin = twin;
    e.order = next_++;
    staticShadowCasters.push_back(e);
}

void GFXORMFrameBatches::AddAnimatedShadowCaster(GFXModeledObject_Ani* twin)
{
    GFXORMBatchEntry e;
    e.base = twin->baseTexture;
    e.mesh = twin->mesh;
    e.animation = twin->animation;
    e.twin = twin;
    e.order = next_++;
    animatedShadowCasters.push_back(e);
}

void GFXORMFrameBatches::AddFogOfWar(GFXModeledObject* twin)
{
    // base is left null, so twins with different textures but the same mesh and animation share a
    // batch.
    GFXORMBatchEntry e;
    e.mesh = twin->mesh;
    e.animation = AnimationOf(twin);
    e.twin = twin;
    e.order = next_++;
    (twin->IsAnimated() ? animatedFogOfWar : staticFogOfWar).push_back(e);
}

void GFXORMFrameBatches::Settle()
{
    aboveWater.Settle();
    belowWater.Settle();
    reflection.Settle();
    // Each key must cover the fields that the list's add method fills in; otherwise entries equal
    // under SameBatch could end up apart and split one draw into several.
    SettleSet(animatedShadowCasters,
              [](const GFXORMBatchEntry& e) { return std::make_tuple(S(e.animation), S(e.base), S(e.mesh)); });
    SettleSet(staticShadowCasters, [](const GFXORMBatchEntry& e) { return std::make_tuple(S(e.base), S(e.mesh)); });
    SettleSet(staticFogOfWar, [](const GFXORMBatchEntry& e) { return S(e.mesh); });
    SettleSet(animatedFogOfWar, [](const GFXORMBatchEntry& e) { return std::make_tuple(S(e.animation), S(e.mesh)); });
}
