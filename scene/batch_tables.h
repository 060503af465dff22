// The frame's batch tables of the map-object renderer: every visible model
// twin sorted by what a draw must bind (textures, mesh, animation), per view
// (above water, below water, reflection), plus the shadow casters, the fog of
// war twins, highlights, particles, sphere icons and texts of the frame.
//
// The tables are flat vectors of entries that the gathers append to and
// Settle sorts into reading order: by the key tuple of the permutation group
// (resources compared by serial, never by address, so that every run draws in
// the same order), then mesh, then animation, then the order the twins came
// in. A draw walks one run of equal keys as one instanced batch. Clearing keeps the vectors' room, so a scene that keeps
// its batches from frame to frame allocates nothing once they have grown.
//
// Threads: main thread only, filled and read within one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GAnimation;
class GFXModeledObject;
class GFXModeledObject_Ani;
class GFXModeledObject_Ani_Mask;
class GFXModeledObject_Mask;
class GFXParticleEffectBase;
class GFXSphereIcon;
class GFXTextObject;
class GMesh;
class GTexture;

inline constexpr int gfx_orm_groups = 8;
// The four maps of a group, in order.
enum class GFXORMPass : int { StaticOpaque, AnimatedOpaque, StaticTransparent, AnimatedTransparent };
inline constexpr int gfx_orm_passes = 4;

// One twin in a batch list with the keys it is drawn by. Keys that the
// twin's group does not use are null, so equal groups compare equal.
struct GFXORMBatchEntry {
    GTexture* base = nullptr;
    GTexture* mask = nullptr;
    GTexture* overlay = nullptr;
    GTexture* normal = nullptr;
    GMesh* mesh = nullptr;
    GAnimation* animation = nullptr;
    GFXModeledObject* twin = nullptr;
    uint32_t order = 0; // insertion order within its list
};

// True when two entries fall into the same draw (same textures, mesh, animation).
bool SameBatch(const GFXORMBatchEntry& a, const GFXORMBatchEntry& b);

// "NNN" .. "YYY": mask, overlay, normal.
const char* GFXORMGroupCode(int group);

class GFXORMBatchTable {
public:
    explicit GFXORMBatchTable(bool normal_mapping = true) : normalMapping(normal_mapping) {}

    // Empties every list (keeping its room) and takes the frame's flag.
    void Reset(bool normal_mapping);
    void AddStatic(GFXModeledObject* twin);
    void AddAnimated(GFXModeledObject_Ani* twin);
    void AddStaticMasked(GFXModeledObject_Mask* twin);
    void AddAnimatedMasked(GFXModeledObject_Ani_Mask* twin);
    // Into the static or the animated highlight list by the twin's kind.
    void AddHighlight(GFXModeledObject* twin);
    // Once per emitter however often it is added.
    void AddParticle(GFXParticleEffectBase* effect) { particles.push_back(effect); }
    // Sorts every list into reading order; the particle set drops repeats
    // and comes ordered by its emitters' texture, then by emitter.
    void Settle();

    // The group a twin of a masked kind or not goes to in this table.
    int GroupOf(const GFXModeledObject& twin, bool masked) const;
    // Opaque: alpha at least 1 and no alpha rate (a NaN in either is transparent).
    static bool Opaque(const GFXModeledObject& twin);

    size_t ModelCount() const;

    std::vector<GFXORMBatchEntry> groups[gfx_orm_groups][gfx_orm_passes];
    std::vector<GFXORMBatchEntry> staticHighlights;   // base, mesh
    std::vector<GFXORMBatchEntry> animatedHighlights; // base, mesh, animation
    std::vector<GFXParticleEffectBase*> particles;
    std::vector<GFXSphereIcon*> sphereIcons;
    std::vector<GFXTextObject*> texts;
    bool normalMapping = true;

private:
    void Add(GFXModeledObject* twin, bool masked, bool animated, GTexture* mask_texture, GAnimation* animation);
    uint32_t next_ = 0;
};

// The frame's container: three views and the shadow and fog-of-war lists.
class GFXORMFrameBatches {
public:
    explicit GFXORMFrameBatches(bool normal_mapping = true)
        : aboveWater(normal_mapping), belowWater(normal_mapping), reflection(normal_mapping)
    {
    }
    void Reset(bool normal_mapping);
    // Casters go once each: a static one by base texture, then mesh; an
    // animated one by animation, base texture, mesh; then by object id.
    void AddStaticShadowCaster(GFXModeledObject* twin);
    void AddAnimatedShadowCaster(GFXModeledObject_Ani* twin);
    // Fog-of-war twins: static by mesh, animated by animation, then mesh.
    void AddFogOfWar(GFXModeledObject* twin);
    void Settle();

    GFXORMBatchTable aboveWater;
    GFXORMBatchTable belowWater;
    GFXORMBatchTable reflection;
    std::vector<GFXORMBatchEntry> animatedShadowCasters;
    std::vector<GFXORMBatchEntry> staticShadowCasters;
    std::vector<GFXORMBatchEntry> staticFogOfWar;
    std::vector<GFXORMBatchEntry> animatedFogOfWar;

private:
    uint32_t next_ = 0;
};
