// Markers: modelled objects that scripts use as named places, as revealers of
// the map for a player (View) and as path obstacles (HasCollision). A marker
// is drawn only while it reveals or while the debug setting DrawHiddenUnits is
// on; otherwise the step's scene lists it among its undrawn markers.
#pragma once

#include "game/modeled_object.h"
#include "game/object_template.h"
#include "scene/render_twin.h"

#include <cstdint>

class cpath_grid;
class gpathmap;

class GMarkerObjectTemplate : public GMapObjectBaseTemplate {
public:
    static constexpr int32_t disc_shape = 1;
    static constexpr int32_t rectangle_shape = 2;

    using GMapObjectBaseTemplate::GMapObjectBaseTemplate;
    ~GMarkerObjectTemplate() override;

    bool IsMarker() const override { return true; }
    uint32_t GetClassMask() const override { return MAPCLASS_MARKER; }
    int PushScriptValue(LuaState* L) override;
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t player) override;

    // A disc of that radius; an extent makes a rectangle.
    void SetCollisionRadius(float radius);
    void SetCollisionWidth(float width);
    void SetCollisionLength(float length);
    GCollisionShape Shape();

    GMesh* Mesh = nullptr;
    GTexture* Texture = nullptr;
    GAnimation* Animation = nullptr;
    uint8_t HasCollision = 0;
    float CollisionOffset[2] = {0.0f, 0.0f}; // along forward, along side
    float CollisionQuickRadius = 1.0f;
    float CollisionWidth = 1.0f;   // half-width
    float CollisionLength = -1.0f; // half-length
    int32_t CollisionShape = disc_shape;
    float CollisionHeight = -1.0f;
    float View = 0.0f;
    int32_t Player = -1;
    uint8_t NoPlayer = 0;
    float DefaultScale[3] = {1.0f, 1.0f, 1.0f};
};

// Where a colliding marker blocks paths, in world units: a disc, or a
// rectangle with its corners in order around it. Neither is below 8 units.
struct GMarkerFootprint {
    int32_t shape = GMarkerObjectTemplate::disc_shape;
    float centre[2] = {0.0f, 0.0f};
    float radius = 0.0f;
    float half_extents[2] = {0.0f, 0.0f}; // along forward, along side
    float corners[4][2] = {};
};

class GMarkerObject : public GModeledObject {
public:
    GMarkerObject(GAIMap* map, GMarkerObjectTemplate* t, uint32_t id, float x, float y, uint32_t level, float hover,
                  const float forward[3], const float up[3], int32_t player);
    ~GMarkerObject() override;

    bool IsMarker() const override { return true; }
    GMarkerObject* AsMarker() override { return this; }
    const GMarkerObject* AsMarker() const override { return this; }
    void LinkToSector(GAIMapSector* sector) override;
    void UnlinkFromSector(GAIMapSector* sector) override;
    void MarkSectorChanged(GAIMapSector* sector) override;
    bool HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash) override;
    int PushScriptValue(LuaState* L) override;
    void OnCreation(LuaState* L, bool fire) override;
    void OnDestruction() override;
    void DumpState(std::ostream& out) override;
    void PlaceGFXObjects(float x, float y, float z) override;
    GMapBounds GetBounds() const override;
    void WriteSaveText(std::ostream& out, bool state) const override;

    GMarkerObjectTemplate* MarkerTemplate() const;
    GMarkerFootprint Footprint() const;
    // Grows bounds by the footprint.
    void ExtendFootprintBounds(GMapBounds& bounds) const;
    // Blocks the footprint's cells (8 units) in the grid of the marker's level.
    virtual void RasteriseFootprint(gpathmap& paths);
    void RasteriseFootprint(cpath_grid& grid) const;

    GFXTwin<GFXModeledObject> Twins;
    float View = 0.0f;
    int32_t Player = 0;

protected:
    // Kinds under test, outside any scenario.
    GMarkerObject() = default;

    void FillTwin(int buffer, bool debug_view);
    void MarkCollisionSquare();
};
