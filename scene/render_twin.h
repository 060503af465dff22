// Render twins: the render-side copy of one map object for one scene buffer.
// The simulation fills the twin of the buffer a step fills and links it into
// the render cell under the object; the main thread draws the other buffer.
// Twins are never deleted where they are dropped: QueueDelete hands them to
// their scene's pending-deletion set, which the main thread flushes after the
// step is joined.
//
// What is here is what the map objects need until the map view is built: the
// twin records with the fields the objects write, the two model kinds, the
// buffer pair with its get-or-create rules, hiding and deletion. Render cells
// keep only their members; the map view above the simulation draws and picks
// them. The twins hold counted resources and the game's template as an opaque
// pointer; they need nothing else of the game or the renderer.
//
// Threads: a twin of the buffer being filled is written only by the step
// thread; the pending-deletion sets are guarded by one mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class GAnimation;
class GFXMapScene;
class GMapObjectBaseTemplate;
class GMesh;
class GTexture;
class GFXMapObjectBase;

// The interpolated movement of a twin between two steps.
class GFXMapObjectMovement {
public:
    virtual ~GFXMapObjectMovement() = default;
};

// The drawing summary of one splatter layer within a render cell.
struct GFXTerrainLayerChunk {
    float BoxMin[3] = {0.0f, 0.0f, 0.0f};
    float BoxMax[3] = {0.0f, 0.0f, 0.0f};
    float Centre[3] = {0.0f, 0.0f, 0.0f};
    float Radius = 0.0f;
    uint8_t FirstQuad = 255, LastQuad = 0;
    uint8_t Flags = 0; // 0x1 present; 0x2 full weight on every vertex
};

// The terrain and water summary of one render cell, written by the map's
// terrain build and copied between the two scenes of a map.
struct GFXTerrainSummary {
    int32_t TerrainMin = 0, TerrainMax = 0;
    float WaterBoxMin[3] = {0.0f, 0.0f, 0.0f};
    float WaterBoxMax[3] = {0.0f, 0.0f, 0.0f};
    float WaterSphere[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // centre and radius
    float WaterHeight = -999.0f;
    uint8_t FirstWaterQuad = 255, LastWaterQuad = 0;
    uint8_t WaterFlags = 0; // 0x1 holds water; 0x2 all terrain under water
    GFXTerrainLayerChunk Layers[16];
};

// One 512-unit render cell of a scene (one map sector): its terrain summary
// and the twins linked into it. Cells never move once made: twins keep
// pointers to them.
struct GFXMapSector : GFXTerrainSummary {
    GFXMapSector() = default;
    GFXMapSector(GFXMapScene* scene, int32_t column, int32_t row) : scene(scene), column(column), row(row) {}
    GFXMapScene* scene = nullptr;
    int32_t column = 0, row = 0;
    std::vector<GFXMapObjectBase*> members; // in link order
};

// The one mutex of the pending-deletion sets of every scene.
std::mutex& gfx_twin_delete_mutex();

class GFXMapObjectBase {
public:
    static constexpr uint32_t NoFootprintPick = 0x1;
    static constexpr uint32_t NoShadow = 0x2;
    static constexpr uint32_t Hidden = 0x4;
    static constexpr uint32_t MeshPickOnly = 0x8;
    static constexpr uint32_t Selectable = 0x20;
    static constexpr uint32_t Targetable = 0x40;
    static constexpr uint32_t MapLevel1 = 0x80;
    static constexpr uint32_t RectFootprint = 0x100;
    static constexpr uint32_t CircleFootprint = 0x200;
    static constexpr uint32_t OnWalkMesh = 0x800;
    static constexpr uint32_t Creature = 0x1000;
    static constexpr uint32_t Corpse = 0x2000;
    static constexpr uint32_t NoReflection = 0x4000;
    static constexpr uint32_t FaceCamera = 0x8000;
    static constexpr uint32_t Highlightable = 0x10000;

    GFXMapObjectBase(uint32_t id, GMapObjectBaseTemplate* t, float draw_distance)
        : objectTemplate(t), id(id), subId(id), drawDistance(draw_distance)
    {
    }
    virtual ~GFXMapObjectBase();
    GFXMapObjectBase(const GFXMapObjectBase&) = delete;
    GFXMapObjectBase& operator=(const GFXMapObjectBase&) = delete;

    virtual void UnlinkFromSector();
    virtual void LinkToSector(GFXMapSector* cell);

    // Moves the twin into the cell of the scene under (x, y).
    void PlaceInSector(GFXMapScene* scene, float x, float y);
    // Not drawn until the next get-or-create: flag 4 set, movement dropped.
    void Hide();
    // Hands the twin to its scene's pending-deletion set; a twin that was
    // never placed was never seen by the main thread and goes at once.
    void QueueDelete();
    // The step's movement from the last step's position to this one's; equal
    // ends (NaN counts as different) drop the movement.
    void SetStraitMovement(const float from[3], const float to[3]);
    // The same with a turn; equal facings make it a straight movement.
    void SetStraitAndTurningMovement(const float from[3], const float to[3], const float from_forward[3],
                                     const float to_forward[3]);

    uint32_t flags = 0;
    std::shared_ptr<GFXMapObjectMovement> movement;
    GMapObjectBaseTemplate* objectTemplate = nullptr;
    uint32_t id = 0;
    uint32_t subId = 0;
    float drawDistance = 0.0f;
    GFXMapSector* sector = nullptr; // kept after unlinking
    bool linked = false;
};

class GFXModeledObject : public GFXMapObjectBase {
public:
    GFXModeledObject(uint32_t id, GMapObjectBaseTemplate* t, float draw_distance);
    ~GFXModeledObject() override;

    virtual bool IsAnimated() const { return false; }
    virtual bool IsMasked() const { return false; }
    virtual void SetMesh(GMesh* m);
    virtual void SetAnimation(GAnimation* a, float time) {}
    virtual void SetMaskTexture(GTexture* t) {}
    virtual void SetAnimationEnd(float end) {}
    // Each setter takes a use of the new texture before it drops the old one.
    void SetBaseTexture(GTexture* t);
    void SetNormalTexture(GTexture* t);
    void SetOverlayTexture(GTexture* t);

    GMesh* mesh = nullptr;
    GTexture* baseTexture = nullptr;
    GTexture* normalTexture = nullptr;
    GTexture* overlayTexture = nullptr;
    float alpha = 1.0f;
    float alphaRate = 0.0f;
    float world[3][4] = {};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    int32_t player = 0;
    float waterLevel = 0.0f;
    float waterDepth = 1.0f;
    uint32_t waterColor = 0;
    float viewRadius = 0.0f;
    uint32_t battalionId = 0;
};

class GFXModeledObject_Ani : public GFXModeledObject {
public:
    GFXModeledObject_Ani(uint32_t id, GMapObjectBaseTemplate* t, float draw_distance);
    ~GFXModeledObject_Ani() override;

    bool IsAnimated() const override { return true; }
    void SetAnimation(GAnimation* a, float time) override;
    void SetAnimationEnd(float end) override { animationEnd = end; }

    GAnimation* animation = nullptr;
    float animationTime = 0.0f;
    float animationEnd = 1000000.0f;
};

// The player-colour masked kinds.
class GFXModeledObject_Mask : public GFXModeledObject {
public:
    using GFXModeledObject::GFXModeledObject;
    ~GFXModeledObject_Mask() override;
    bool IsMasked() const override { return true; }
    void SetMaskTexture(GTexture* t) override;

    GTexture* maskTexture = nullptr;
};

class GFXModeledObject_Ani_Mask : public GFXModeledObject_Ani {
public:
    using GFXModeledObject_Ani::GFXModeledObject_Ani;
    ~GFXModeledObject_Ani_Mask() override;
    bool IsMasked() const override { return true; }
    void SetMaskTexture(GTexture* t) override;

    GTexture* maskTexture = nullptr;
};

// A map object's twins, one per scene buffer; null where none exists.
template <class T>
struct GFXTwin {
    T* twins[2] = {nullptr, nullptr};

    T* operator[](int buffer) const { return twins[buffer & 1]; }
    // Makes the twin of the buffer without looking at the old one.
    T* Create(int buffer, uint32_t id, GMapObjectBaseTemplate* t, GMesh* mesh, float draw_distance);
    // Keeps the twin of the buffer unless it carries Creature or its kind no
    // longer matches the mesh (the old one is queued); clears Hidden.
    T* GetOrCreate(int buffer, uint32_t id, GMapObjectBaseTemplate* t, GMesh* mesh, float draw_distance);
    // The kind follows the mesh's animation and whether a mask is given; the
    // caller sets the mask texture itself.
    T* CreateMasked(int buffer, uint32_t id, GMapObjectBaseTemplate* t, GMesh* mesh, GTexture* mask,
                    float draw_distance);
    // Keeps the twin while its kind still matches (no Creature test); clears Hidden.
    T* GetOrCreateMasked(int buffer, uint32_t id, GMapObjectBaseTemplate* t, GMesh* mesh, GTexture* mask,
                         float draw_distance);
    // Queues both twins for deletion; the pointers stay (the owner is ending).
    void Release()
    {
        for (T* twin : twins)
            if (twin)
                twin->QueueDelete();
    }
};

template <>
GFXModeledObject* GFXTwin<GFXModeledObject>::Create(int buffer, uint32_t id, GMapObjectBaseTemplate* t, GMesh* mesh,
                                                    float draw_distance);
template <>
GFXModeledObject* GFXTwin<GFXModeledObject>::GetOrCreate(int buffer, uint32_t id, GMapObjectBaseTemplate* t,
                                                         GMesh* mesh, float draw_distance);
template <>
GFXModeledObject* GFXTwin<GFXModeledObject>::CreateMasked(int buffer, uint32_t id, GMapObjectBaseTemplate* t,
                                                          GMesh* mesh, GTexture* mask, float draw_distance);
template <>
GFXModeledObject* GFXTwin<GFXModeledObject>::GetOrCreateMasked(int buffer, uint32_t id, GMapObjectBaseTemplate* t,
                                                               GMesh* mesh, GTexture* mask, float draw_distance);
