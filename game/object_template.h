// The templates of the map objects: named records filled by the object
// scripts that hold a kind's defaults and make its objects. Names are kept in
// the capitalised normal form; lookups normalise their argument first.
//
// Templates are made, changed and deleted on the main thread between steps;
// during a step only script assignments and the clearing of failing handlers
// touch them, on the step thread.
#pragma once

#include "script/handle_serials.h"
#include "script/object_ref.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class GAIMap;
class GAnimation;
class GMapObjectBase;
class GMesh;
class GSoundEffect;
class GTexture;
class LuaState;
struct gpath_mesh_real;

// Class bits of templates and search masks.
enum : uint32_t {
    MAPCLASS_UNIT = 0x1,
    MAPCLASS_PARTICLE = 0x2,
    MAPCLASS_PROJECTILE = 0x4,
    MAPCLASS_LIGHT = 0x8,
    MAPCLASS_MARKER = 0x10,
    MAPCLASS_BI = 0x100,
    MAPCLASS_BUILDING = 0x10000,
    MAPCLASS_CREATURE = 0x20000,
    MAPCLASS_CORPSE = 0x80000000u,
};

class GUnitObjectTemplate;
class GUnitBITemplate;
class GUnitCreatureTemplate;
class GBattalionTemplate;

// Pushes a handle of the type of that name; nil where the universe lacks the type.
int PushHandleOfType(LuaState* L, const char* type_name, uint64_t payload);

// The collision fields of a template: a circle (1) sets every extent to the
// radius; an extent makes a box (2) whose quick radius is its diagonal.
struct GCollisionShape {
    int32_t& shape;
    float& width;
    float& length;
    float& quick_radius;

    void SetRadius(float radius);
    void SetWidth(float width);
    void SetLength(float length);
};

// How many times any template's collision shape was set: the creature grid
// measures its footprints again when this moves.
uint32_t CollisionShapeChanges();

// 32-bit hash of a (normalised) template name.
uint32_t HashName(const std::string& name);
// The normal form of template names.
std::string NormalTemplateName(const std::string& name);

// Template handles carry the template's serial, never its address.
class GMapObjectBaseTemplate : public LuaSerialNamed<GMapObjectBaseTemplate> {
public:
    explicit GMapObjectBaseTemplate(const std::string& name);
    virtual ~GMapObjectBaseTemplate();
    GMapObjectBaseTemplate(const GMapObjectBaseTemplate&) = delete;
    GMapObjectBaseTemplate& operator=(const GMapObjectBaseTemplate&) = delete;

    virtual bool IsLight() const { return false; }
    virtual bool IsMarker() const { return false; }
    virtual bool IsParticle() const { return false; }
    virtual bool IsProjectile() const { return false; }
    virtual bool IsBI() const { return false; }
    virtual bool IsBuilding() const { return false; }
    virtual bool IsCreature() const { return false; }
    virtual bool IsUnit() const { return false; }
    virtual bool IsBattalion() const { return false; }
    virtual GUnitObjectTemplate* AsUnit() { return nullptr; }
    virtual const GUnitObjectTemplate* AsUnit() const { return nullptr; }
    virtual GUnitBITemplate* AsBI() { return nullptr; }
    virtual const GUnitBITemplate* AsBI() const { return nullptr; }
    virtual GUnitCreatureTemplate* AsCreature() { return nullptr; }
    virtual const GUnitCreatureTemplate* AsCreature() const { return nullptr; }
    virtual GBattalionTemplate* AsBattalion() { return nullptr; }
    virtual const GBattalionTemplate* AsBattalion() const { return nullptr; }
    virtual uint32_t GetClassMask() const = 0;
    // Pushes the template's handle (its serial); returns the values pushed.
    virtual int PushScriptValue(LuaState* L) = 0;
    // A new object of the kind, not yet linked, or null for kinds made elsewhere.
    virtual GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                                      const float forward[3], const float up[3], int32_t player) = 0;
    virtual void ResetScenarioState() { InstanceCount = 0; }

    std::string Name;
    uint32_t NameHash = 0;
    std::string SourceFile;
    int32_t InstanceCount = 0;
    int32_t ResourceUsers = 0;
    std::map<std::string, GSoundEffect*> Sounds;
    int32_t SubType = 1;
    uint8_t NoSaveDefault = 0;
    uint8_t DoNotShowInEditor = 0;
    uint8_t NoClipReflection = 0;
    CLuaObjectRef CustomProperties;
    CLuaObjectRef OnAssociateDestruction;
    int32_t RenderProfile = 0;
    std::string SearchCircleHackName;
    float MaxDrawDistance = 1000000.0f;
    uint8_t HasReflection = 1;
    uint8_t HideInFogofWar = 1;
};

// Resources of a unit kind, by key.
template <class R>
using GResourceMap = std::map<int32_t, R*>;

// The resource under a key, or null.
template <class R>
R* GResourceEntry(const GResourceMap<R>& resources, int32_t key)
{
    auto found = resources.find(key);
    return found == resources.end() ? nullptr : found->second;
}

class GUnitObjectTemplate : public GMapObjectBaseTemplate {
public:
    static constexpr int32_t circle_shape = 1;
    static constexpr int32_t box_shape = 2;

    using GMapObjectBaseTemplate::GMapObjectBaseTemplate;
    ~GUnitObjectTemplate() override;

    bool IsUnit() const override { return true; }
    GUnitObjectTemplate* AsUnit() override { return this; }
    const GUnitObjectTemplate* AsUnit() const override { return this; }
    uint32_t GetClassMask() const override { return MAPCLASS_UNIT; }
    int PushScriptValue(LuaState* L) override;
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t player) override;
    virtual float GetRadius() const;

    // One use of every graphics resource per live object; the first object
    // fixes the default keys.
    void AcquireResources();
    void ReleaseResources();
    // Links the meshes of each LodLinks entry into a level-of-detail chain.
    void LinkLodChains();

    // Setting the radius makes a circle; setting an extent makes a box.
    void SetCollisionRadius(float radius);
    void SetCollisionWidth(float width);
    void SetCollisionLength(float length);
    GCollisionShape Shape();

    GResourceMap<GMesh> Meshes;
    GResourceMap<GTexture> Textures;
    GResourceMap<GAnimation> Animations;
    std::shared_ptr<gpath_mesh_real> WalkMesh;
    int32_t DefaultMesh = -1, DefaultTexture = -1, DefaultNormalMap = -1, DefaultAnimation = -1,
            DefaultPlayerMask = -1, DefaultOverlay = -1;
    int32_t PortraitMesh = -1, PortraitTexture = -1, PortraitNormalMap = -1, PortraitAnimation = -1,
            PortraitPlayerMask = -1, PortraitOverlay = -1;
    struct lod_link {
        int32_t mesh = 0;
        int32_t lower = 0;
        float distance = 0.0f;
    };
    std::vector<lod_link> LodLinks;
    uint8_t FadeTop = 0, HasGravity = 1, Floats = 0, ForceGaia = 0, SlopeReaction = 0, WaterReaction = 0,
            RecordInstances = 0, ObstructsView = 0;
    float WalkMeshAdjustmentHack[2] = {0.0f, 0.0f};
    float CollisionOffset[2] = {0.0f, 0.0f};
    float CollisionRadius = 1.0f;
    float CollisionWidth = 1.0f;
    float CollisionLength = -1.0f;
    int32_t CollisionShape = circle_shape;
    float CollisionHeight = -1.0f;
    uint8_t HasCollision = 1, CastsShadow = 1, Selectable = 1, Targetable = 1;
    float DefaultScale[3] = {1.0f, 1.0f, 1.0f};
    uint8_t FacesCamera = 0, HighlightedWhenSelected = 1;
    uint32_t WalkMeshExcludeSubTypes = 0;
    CLuaObjectRef OnCreation, OnDestruction, OnHeartBeat, OnReload;
};

// A filter of templates by subtype and by name (normal form).
class GObjectFilter {
public:
    static constexpr uint8_t include = 0;
    static constexpr uint8_t exclude = 1;

    bool Matches(const GMapObjectBase* object) const;
    bool MatchesTemplate(const GMapObjectBaseTemplate* t) const;

    uint8_t Mode = include;
    std::set<int32_t> SubTypes;
    std::set<std::string> Names;
};

class GProjectileObjectTemplate : public GMapObjectBaseTemplate {
public:
    explicit GProjectileObjectTemplate(const std::string& name);

    bool IsProjectile() const override { return true; }
    uint32_t GetClassMask() const override { return MAPCLASS_PROJECTILE; }
    int PushScriptValue(LuaState* L) override;
    // Projectiles in flight come with their own kind.
    GMapObjectBase* NewObject(GAIMap*, uint32_t, float, float, uint32_t, float, const float[3], const float[3],
                              int32_t) override
    {
        return nullptr;
    }

    GMesh* Mesh = nullptr;
    GTexture* Texture = nullptr;
    GAnimation* Animation = nullptr;
    float Scale[3] = {1.0f, 1.0f, 1.0f};
    float Speed = 350.0f;
    float MinSpeed = 0.0f;
    float ArcSizeModifier = 0.0f;
    int32_t UseBiggerAngle = 0;
    float MinDistanceBeforeBiggerAngle = 0.0f;
    float Gravity = 70.0f;
    float MaxErrorFactor = 0.01f;
    float MaxAdjustAngle = 10.0f;
    GObjectFilter HittableAllied, HittableNeutral, HittableEnemy;
    CLuaObjectRef OnLaunch, OnHit;
};

// Lights, particle emitters and markers keep their templates beside their objects.
class GLightObjectTemplate;
class GParticleObjectTemplate;
class GMarkerObjectTemplate;

// Templates of child text objects: no map objects, no script value.
class GTextObjectTemplate : public GMapObjectBaseTemplate {
public:
    using GMapObjectBaseTemplate::GMapObjectBaseTemplate;

    uint32_t GetClassMask() const override { return 0; }
    int PushScriptValue(LuaState* L) override;
    GMapObjectBase* NewObject(GAIMap*, uint32_t, float, float, uint32_t, float, const float[3], const float[3],
                              int32_t) override
    {
        return nullptr;
    }
};
