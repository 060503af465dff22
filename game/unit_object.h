// The static-model unit: a placed object (tree, wall, building shell) that
// may block the path map with its footprint, place a walk mesh and fire its
// template's script events. Bare-interactive units build on it.
#pragma once

#include "game/modeled_object.h"
#include "pathfinding/path_mesh_quadtree.h"
#include "scene/render_twin.h"

#include <cstdint>
#include <memory>

class GUnitObject : public GModeledObject {
public:
    GUnitObject(GAIMap* map, GUnitObjectTemplate* t, uint32_t id, float x, float y, uint32_t level, float hover,
                const float forward[3], const float up[3]);
    ~GUnitObject() override;

    bool IsUnit() const override { return true; }
    GUnitObject* AsUnit() override { return this; }
    const GUnitObject* AsUnit() const override { return this; }
    void LinkToSector(GAIMapSector* sector) override;
    void UnlinkFromSector(GAIMapSector* sector) override;
    void MarkSectorChanged(GAIMapSector* sector) override;
    bool HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash) override;
    std::shared_ptr<gpath_mesh_instance> GetWalkMeshInstance() const override { return WalkMeshInstance; }
    void Rotate(const float axis[3], float angle) override;
    void SetOrientation(float spin, float lean, float lean_direction) override;
    int PushScriptValue(LuaState* L) override;
    void WriteSaveText(std::ostream& out, bool state) const override;
    bool IsWithinRadius2d(float x, float y, float radius) const override;
    void OnDestruction() override;
    void OnCreation(LuaState* L, bool fire) override;
    void PlaceGFXObjects(float x, float y, float z) override;
    void DumpState(std::ostream& out) override;
    GMapBounds GetBounds() const override
    {
        GMapBounds b;
        ExtendBounds(b);
        return b;
    }
    virtual uint64_t GetBlockingMask() const;

    // The template this kind is made from (null for kinds made without one).
    GUnitObjectTemplate* UnitTemplate() const { return Template ? Template->AsUnit() : nullptr; }
    float FootprintRadius() const;
    void ExtendBounds(GMapBounds& bounds) const;
    void SetScale(float x, float y, float z);
    void SetPathBlocking(bool on);
    void RefreshPathBlocking();
    void PlaceWalkMesh(bool on);
    void RefreshWalkMesh();
    // The walk mesh's object-to-world matrix: the scaled axes, the position
    // moved by WalkMeshAdjustmentHack along them; and its inverse.
    void WalkMeshPlacement(gpath_transform& placement, gpath_transform& inverse) const;
    // Animation events: a number or a FirstAni/LastAni table sets the
    // animation, a function is called.
    bool CallAnimationEvent(LuaState* L, const char* name, CLuaObjectRef& handler);
    // The same with an index (table element, second function argument).
    bool CallAnimationEvent(LuaState* L, const char* name, CLuaObjectRef& handler, int32_t index);
    // The same with a second object for a function handler.
    bool CallAnimationEvent(LuaState* L, const char* name, CLuaObjectRef& handler, GMapObjectBase* other);
    // Copies the object's drawing state into one render twin.
    void SyncGFXTwin(GFXModeledObject& twin) const;
    // SyncGFX of every child, oldest first.
    void SyncChildren(GFXMapScene* scene, int buffer, GAIMap* map, bool fade, GFXModeledObject* twin);
    // Plays the animation of that key from the start.
    void SetAnimationKey(int32_t key);
    // The object is the interface's placement preview.
    bool IsCursorObject = false;

    GFXTwin<GFXModeledObject> Twins;
    std::shared_ptr<gpath_mesh_instance> WalkMeshInstance;
    float Forward2d[2] = {1.0f, 0.0f};

protected:
    // Kinds under test, outside any scenario.
    GUnitObject() = default;
    // Fills, places or hides the twin of the buffer the step fills.
    virtual void UpdateTwin(int buffer);
    // Hides the twin of the buffer (its movement dropped) and the children's.
    void HideTwin(int buffer);

private:
    void UpdateForward2d();
    void MarkFootprintSquare();
    // Takes the instance out of the path map (and, on removal, tells the
    // sectors under it) and drops it.
    void RemoveWalkMeshInstance(bool tell_sectors);
    bool CallAnimationHandler(LuaState* L, const char* name, CLuaObjectRef& handler, const int32_t* index,
                              GMapObjectBase* other);
};
