// Render twins: the render-side copy of one map object for one scene buffer.
// The simulation fills the twin of the buffer a step fills and links it into
// the render cell under the object; the main thread draws the other buffer.
// Twins are never deleted where they are dropped: QueueDelete hands them to
// their scene's pending-deletion set, which the main thread flushes after the
// step is joined.
//
// Each twin lives in one of the eight intrusive lists of its render cell, the
// list of its own kind; linking, unlinking and moving between cells allocate
// nothing. A twin unlinks itself when it is destroyed, and a cell that goes
// first unlinks its twins, so no list or twin is left pointing at freed memory. The twins hold counted resources (acquired before the old one is
// released) and the game's template as an opaque pointer; they need nothing
// else of the game or the renderer.
//
// Threads: a twin of the buffer being filled is written only by the step
// thread; the pending-deletion sets are guarded by one mutex.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <vector>

class GAnimation;
class GFXMapScene;
class GFXORMFrameBatches;
struct GBoundsRecord;
struct GFXCamera;
struct GFXFrameGather;
struct GFXPickRay;
struct GFXReflectionRegion;
struct GFXSelectionFrustum;
struct GFXSelectionSummary;
struct GFXShadowLight;
class GFXMapObjectBase;
class GMapObjectBaseTemplate;
class GMesh;
class GTexture;
struct GFXListBounds;

// The interpolated movement of a twin between two steps (twin_movement.h).
class GFXMapObjectMovement {
public:
    // Rewrites the parts of `world` the movement owns for the fraction
    // (0: the last step, 1: this one; no clamping); may write alpha.
    virtual void Interpolate(float fraction, const float scale[3], float world[3][4], float& alpha) const = 0;
    // Grows the list bounds so that the box is covered over the whole move.
    virtual void ExtendBounds(GFXListBounds& bounds, const float world[3][4], const float scale[3],
                              const float box_min[3], const float box_max[3]) const = 0;

protected:
    // Held by shared pointers made with their control block, which destroy the exact class.
    ~GFXMapObjectMovement() = default;
};

// The bounds of one list of a render cell: a box grown by points and the
// rectangle of the view circles of its twins.
struct GFXListBounds {
    float boxMin[3] = {0.0f, 0.0f, 0.0f};
    float boxMax[3] = {0.0f, 0.0f, 0.0f};
    float sphere[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // centre and radius
    float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};   // min x, min y, max x, max y

    // Box and rectangle empty (minimum the largest float, maximum the lowest).
    void Clear();
    // A point with a component that is not finite is ignored.
    void Grow(const float p[3]);
    void GrowRect(float x0, float y0, float x1, float y1);
    // `world` x the point.
    void GrowTransformed(const float world[3][4], const float p[3]);
    // The eight corners of the box turned by the 3 x 3 part of `world` and
    // placed at `position`.
    void GrowBox(const float world[3][4], const float position[3], const float box_min[3], const float box_max[3]);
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

// The eight twin lists of a render cell, in their order.
enum class GFXListKind : int {
    StaticModels,
    MaskedModels,
    AnimatedModels,
    AnimatedMaskedModels,
    ParticleEmitters,
    SphereIcons,
    Lights,
    Texts,
};
inline constexpr int gfx_list_kinds = 8;
// The four lists of model twins, in their order.
inline constexpr GFXListKind gfx_model_lists[4] = {GFXListKind::StaticModels, GFXListKind::MaskedModels,
                                                   GFXListKind::AnimatedModels, GFXListKind::AnimatedMaskedModels};

struct GFXTwinList {
    GFXMapObjectBase* head = nullptr;
    GFXMapObjectBase* tail = nullptr;
    GFXListBounds bounds;
};

// One 512-unit render cell of a scene (one map sector): its terrain summary,
// its bounds and the twins linked into it. Cells never move once made: twins
// keep pointers to them.
struct GFXMapSector : GFXTerrainSummary {
    GFXMapSector() = default;
    GFXMapSector(GFXMapScene* scene, int32_t column, int32_t row, int32_t index)
        : scene(scene), column(column), row(row), index(index)
    {
    }
    // Unlinks every twin still in its lists, leaving the twins alive.
    ~GFXMapSector();
    GFXMapSector(const GFXMapSector&) = delete;
    GFXMapSector& operator=(const GFXMapSector&) = delete;

    GFXTwinList& List(GFXListKind kind) { return lists[static_cast<int>(kind)]; }
    const GFXTwinList& List(GFXListKind kind) const { return lists[static_cast<int>(kind)]; }
    // The cell box reset to its square over the terrain range, everything else empty.
    void ResetBounds();
    // After the step's updates: the lists' boxes settled and gathered into the cell's.
    void UpdateBounds();
    // Main thread, once per frame while the tick flag is set: every shown
    // twin with a movement interpolated for the fraction, camera-facing
    // models turned about the vertical towards the camera.
    void Tick(float fraction);

    // The frame's gathers (cell_gather.cpp), main thread: each returns
    // whether anything of the cell was gathered.
    bool GatherVisible(GFXFrameGather& frame);
    bool GatherReflection(GFXFrameGather& frame);
    bool GatherShadowCasters(GFXFrameGather& frame);

    // Interface searches: model twins of the player (-1: any) within the
    // circle (on it counts) whose template is one of `templates`.
    template <class Templates>
    void SearchCircle(int32_t player, const Templates& templates, std::vector<GFXMapObjectBase*>& out,
                      const float centre[2], float radius) const;
    // Model twins of the player whose Creature flag equals the mode (true
    // without a filter, else the filter's answer) inside the selection frustum.
    void SearchFrustum(int32_t player, const GFXSelectionFrustum& volume, const GMapObjectBaseTemplate* filter,
                       bool mode, std::vector<GFXMapObjectBase*>& out) const;
    // (x, y, view radius) of every shown model twin that has a view circle.
    template <class F>
    void ForEachViewCircle(F&& callback) const;
    // (x, y, dot radius, player) of the building and creature twins inside
    // the rectangle [min x, max x) x [min y, max y) whose player is shown.
    template <class F>
    void ForEachMinimapDot(const bool show[], const float rectangle[4], F&& callback) const;

    GFXMapScene* scene = nullptr;
    int32_t column = 0, row = 0, index = 0;
    float boxMin[3] = {0.0f, 0.0f, 0.0f};
    float boxMax[3] = {0.0f, 0.0f, 0.0f};
    float sphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GFXTwinList lists[gfx_list_kinds];
    bool tick = true;
};

// The one mutex of the pending-deletion sets of every scene.
std::mutex& gfx_twin_delete_mutex();

// The ID of twins that belong to a scene rather than a game object (the
// placement ghost, rally flags). No object gets it, and the scene's lookups,
// selection and timed highlights refuse it, so that these twins are never
// taken for one another or for a real object.
inline constexpr uint32_t gfx_scene_owned_id = 0xFFFFFFFFu;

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

    // The list of the cell this kind of twin lives in.
    virtual GFXListKind ListKind() const = 0;
    virtual void UnlinkFromSector();
    virtual void LinkToSector(GFXMapSector* cell);
    // Grows the bounds of the twin's list in its cell by the twin.
    virtual void UpdateSectorBounds() = 0;
    // True, with depth lowered, when the pick ray hits the twin nearer than depth.
    virtual bool RayHit(const GFXPickRay& ray, float& depth) { return false; }
    // The text by which the interface names the twin; "" for kinds without one.
    virtual void WriteReference(const GFXMapScene& scene, std::ostream& out) const;

    // Links the twin into the cell of the scene under (x, y), each axis
    // clamped to the grid; in the same cell it only grows the bounds.
    void PlaceInSector(GFXMapScene* scene, float x, float y);
    bool Linked() const { return sector && (prev || sector->List(ListKind()).head == this); }
    // Not drawn until the next get-or-create: Hidden set, movement dropped.
    void Hide();
    // Hands the twin to its scene's pending-deletion set; a twin that was
    // never placed was never seen by the main thread and goes at once. The
    // caller must not use the twin afterwards.
    void QueueDelete();

    // Movements (twin_movement.cpp). Equal ends (NaN counts as different)
    // drop the straight kinds; a movement of the exact class is reused.
    void SetStraitMovement(const float from[3], const float to[3]);
    void SetStraitAndTurningMovement(const float from[3], const float to[3], const float from_forward[3],
                                     const float to_forward[3]);
    void SetArcMovement(const float velocity[3], const float launch[3], int32_t steps_flown, float flight_steps,
                        float gravity);
    void SetChildMovement(GFXMapObjectBase* parent, int32_t bone, const float offset[3], const float forward[3],
                          const float up[3]);

    GFXMapObjectBase* next = nullptr; // towards the tail of the cell's list
    GFXMapObjectBase* prev = nullptr; // towards the head
    uint32_t flags = 0;
    std::shared_ptr<GFXMapObjectMovement> movement;
    GMapObjectBaseTemplate* objectTemplate = nullptr;
    uint32_t id = 0;
    uint32_t subId = 0;
    float drawDistance = 0.0f;
    GFXMapSector* sector = nullptr; // kept after unlinking
};

// One light gathered for a model each frame.
struct GFXTwinLight {
    float weight = 0.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float range = 0.0f;
    float color[3] = {0.0f, 0.0f, 0.0f};
    float cap = 0.0f;
};

class GFXModeledObject : public GFXMapObjectBase {
public:
    GFXModeledObject(uint32_t id, GMapObjectBaseTemplate* t, float draw_distance);
    ~GFXModeledObject() override;

    GFXListKind ListKind() const override { return GFXListKind::StaticModels; }
    void UpdateSectorBounds() override;
    void WriteReference(const GFXMapScene& scene, std::ostream& out) const override;

    virtual bool IsAnimated() const { return false; }
    virtual bool IsMasked() const { return false; }
    // Static kinds draw "GeoSphere_Static" for a null or animated mesh.
    virtual void SetMesh(GMesh* m);
    virtual void SetAnimation(GAnimation* a, float time) {}
    virtual void SetMaskTexture(GTexture* t) {}
    virtual void SetAnimationEnd(float end) {}
    // max(scale) x the radius of the model's bounding sphere.
    virtual float BoundingRadius();
    // The model's box in model space: static bounds, or animated bounds.
    virtual void ModelBox(float box_min[3], float box_max[3]);
    // Each setter takes a use of the new texture before it drops the old one.
    void SetBaseTexture(GTexture* t);
    void SetNormalTexture(GTexture* t);
    void SetOverlayTexture(GTexture* t);
    // Moves along the mesh's level-of-detail chain by the distance from eye.
    void SelectLOD(const float eye[3]);
    // The bounds record the tests use: static, or animated under the animation.
    virtual const GBoundsRecord& ShapeBounds();

    // Visibility tests (twin_tests.cpp): the cheap ones first, draw distance,
    // sphere, then the shape's points. `above` and `below` say on which
    // sides of the water surface under the twin it reaches.
    bool TestMainView(const GFXCamera& camera, bool skip_frustum, const GFXMapScene& scene, bool& above,
                      bool& below);
    bool TestShadowCaster(const float eye[3], const GFXShadowLight& light);
    bool TestReflection(const float eye[3], const GFXReflectionRegion& region);
    // Picks.
    bool RayHit(const GFXPickRay& ray, float& depth) override;
    virtual bool PickTest(const GFXPickRay& ray, float ground_point[3], float radius, float& depth);
    bool FootprintHit(const GFXPickRay& ray, float ground_point[3], float radius, float& depth);
    bool TestTaskTarget(const GFXSelectionSummary& summary, const GFXPickRay& ray, float ground_point[3],
                        float& depth);
    bool TestFrustumSelect(const GFXSelectionFrustum& frustum, const GMapObjectBaseTemplate* object_template);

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
    GFXTwinLight lights[6];
    int32_t lightCount = 0;
    uint32_t battalionId = 0;
};

class GFXModeledObject_Ani : public GFXModeledObject {
public:
    GFXModeledObject_Ani(uint32_t id, GMapObjectBaseTemplate* t, float draw_distance);
    ~GFXModeledObject_Ani() override;

    GFXListKind ListKind() const override { return GFXListKind::AnimatedModels; }
    bool IsAnimated() const override { return true; }
    // Animated kinds draw "GeoSphere_Ani" for a null or static mesh.
    void SetMesh(GMesh* m) override;
    // A null animation is the default one; the time is stored in every case.
    void SetAnimation(GAnimation* a, float time) override;
    void SetAnimationEnd(float end) override { animationEnd = end; }
    void ModelBox(float box_min[3], float box_max[3]) override;
    const GBoundsRecord& ShapeBounds() override;

    GAnimation* animation = nullptr;
    float animationTime = 0.0f;
    float animationEnd = 1000000.0f;
};

// Marks the player-colour masked kinds; no fields of its own.
struct GFXModeledObject_MaskSub {};

class GFXModeledObject_Mask : public GFXModeledObject, public GFXModeledObject_MaskSub {
public:
    using GFXModeledObject::GFXModeledObject;
    ~GFXModeledObject_Mask() override;
    GFXListKind ListKind() const override { return GFXListKind::MaskedModels; }
    bool IsMasked() const override { return true; }
    // Null is the texture "White".
    void SetMaskTexture(GTexture* t) override;

    GTexture* maskTexture = nullptr;
};

class GFXModeledObject_Ani_Mask : public GFXModeledObject_Ani, public GFXModeledObject_MaskSub {
public:
    using GFXModeledObject_Ani::GFXModeledObject_Ani;
    ~GFXModeledObject_Ani_Mask() override;
    GFXListKind ListKind() const override { return GFXListKind::AnimatedMaskedModels; }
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
